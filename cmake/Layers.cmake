# The layers of the program, bottom first. Each entry is
#   "<library>|<folders under src/>"
# Every library links only the libraries above it in this list and finds
# headers only in the include roots of its own and those libraries' folders
# (qv_include_root in cmake/Quorvel.cmake). The layer check
# (cmake/CheckLayers.cmake) fails when a file in a folder includes a header
# from a folder of a later entry in any form, "../x/X.h" included, and
# cmake/LayerLinks.cmake stops the configuration when a layer links a widget
# module. Folders sharing an entry build into one library and may include
# each other.
set(QV_LAYERS
  "quorvel_common|common platform"
  "quorvel_params|drivemodel"
  "quorvel_comm|comm"
  "quorvel_views|views"
  "quorvel_inverter|inverter"
  "quorvel_project|project"
  "quorvel_operation|operation"
  "quorvel_wizards|wizards"
  "quorvel_opcserver|opcserver"
  "quorvel_shell|shell"
  "quorvel_gswizard|gswizard"
)
# Folders at the top that may include every layer (main() of the programs).
set(QV_LAYER_TOP_FOLDERS app)
# Qt modules of windows and widgets: only ui/ folders (quorvel_gui) and the
# top folders include or link them.
set(QV_WIDGET_MODULES Widgets PrintSupport Charts)
