#pragma once

// What a window controller (a part of the program that adds windows,
// actions and menu items to the main window) may ask of the main window.
// A controller gets the session for everything the program knows and does,
// and this host for the window's own services: where its actions and menu
// items go, the view area and the tree, the modal runner, the busy cursor.
// It never sees the main window's class, so a controller can be made and
// tested with a host of its own.
//
// It also answers what the inverters ask of the window that shows them
// (TInverterHost: bring their views forward, select a parameter, rebuild
// their nodes, open the password prompt or the auto-tuning assistant,
// refresh the compare display).

#include "inverter/InverterHost.h"
#include "shell/ui/TreeNode.h"

#include <QModelIndex>

#include <functional>

class QAction;
class QDialog;
class QMainWindow;
class QMenu;
class QString;
class TfrmAbout;
class TfrmTemplate;
class TInvParam;
class TMainOperation;
class TMsgDefaultWindows;
class TVisualGroup;
class TWizardWindows;

class TMainHost : public TInverterHost {
public:
    // --- The window and its menus
    // The window itself: the parent of the controllers' windows and actions
    // and of the controllers (found again there by their Of), whose status
    // bar, central area and drop events they share.
    virtual QMainWindow* HostWindow() const = 0;
    // A menu of the menu bar by object name ("mnuFile", "mnuEdit", "mnuView",
    // "mnuProject", "mnuCommunication", "mnuOperate", "mnuWizards",
    // "mnuHelp"), made in its place when missing; nullptr for other names.
    virtual QMenu* MainMenu(const QString& name) = 0;
    // An action of the window by object name; nullptr when none.
    virtual QAction* MainAction(const QString& name) const = 0;
    // The action states again by the project's and the active objects' state.
    virtual void UpdateMainActions() = 0;
    // The same with the parts of the window that follow them (the tree, the
    // view caption, the control-bar window, a pending trouble report).
    virtual void mainActionsUpdate() = 0;

    // --- Dialogs
    // Shows the dialog modally and answers its result: its own event loop
    // in the program, the tests' script in tests.
    virtual int RunModal(QDialog* dialog) = 0;
    // How RunModal shows a dialog (empty: its own event loop); the self
    // test puts its own in front while it runs.
    using TModalRunner = std::function<int(QDialog*)>;
    virtual TModalRunner& DialogRunner() = 0;
    // The busy cursor while a long command runs (nested).
    virtual void PushBusyCursor() = 0;
    virtual void PopBusyCursor() = 0;

    // --- The view area and the project tree
    // The view shown in the view area; nullptr when none.
    virtual TVisualGroup* ActiveGroup() const = 0;
    // The tree's node of the object; invalid when the tree shows none.
    virtual QModelIndex NodeOf(const TTreeNode& object) const = 0;
    // Selects the object's node (a view comes to the front; an inverter's
    // `param` is focused in its property view); false when it has none.
    virtual bool SelectTreeObject(const TTreeNode& object, TInvParam* param = nullptr) = 0;
    // The filter choice menu of an inverter node's button.
    virtual QMenu* AvailableFiltersMenu() = 0;

    // --- Windows the main window owns
    // The template window, made on first use.
    virtual TfrmTemplate* TemplateWindow() = 0;
    // The About box (it shows the remote update's panel), made on first use.
    virtual TfrmAbout* AboutWindow() = 0;
    // The wizard result preview and the window's lock while a wizard runs.
    virtual TWizardWindows& WizardWindows() const = 0;
    // The control bars' windows (made at the first show; nullptr before).
    virtual TMainOperation* MainOperation() const = 0;
    // The shared message windows the window's prompt shows; a controller
    // makes its own questions of that kind there too.
    virtual TMsgDefaultWindows& MsgDefaultWindows() = 0;

    // --- Commands that ask the user, as the user gives them
    // The user's Open (nothing when the user keeps the open project).
    virtual bool OpenProject(const QString& fileName) = 0;
    // "New Project", "Add Inverter..." and the conversion of the active
    // inverter to another model, whatever the action states say (the self
    // test gives them in its own order).
    virtual void acNewProjectExecute() = 0;
    virtual void acAddInverterExecute() = 0;
    virtual void acDirectInvConvExecute() = 0;
    // The caption again (a language was loaded).
    virtual void UpdateCaption() = 0;

protected:
    ~TMainHost() override = default;
};
