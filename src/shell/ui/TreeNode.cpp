/*
 * Turns the kind of a project tree node into a fixed name and writes a node to a debug stream as
 * that name with its object's address in brackets. The stream operator takes the name from the
 * same table, so a new kind needs both a name and a case here.
 */
#include "shell/ui/TreeNode.h"

#include <QDebug>

namespace {

constexpr const char* KindNames[] = {"None",    "Project",  "Line",    "Inverter",
                                     "View",    "Program",  "Template", "Unloaded"};
// This checks only how many names there are; their order must follow the enum by hand.
static_assert(std::size(KindNames) == std::size_t(ETreeNodeKind::Count));

} // namespace

const char* TreeNodeKindName(ETreeNodeKind kind) {
    const auto index = std::size_t(kind);
    // Count itself, 8 with eight names, gives "?".
    return index < std::size(KindNames) ? KindNames[index] : "?";
}

QDebug operator<<(QDebug debug, const TTreeNode& node) {
    // Puts the caller's spacing back after nospace.
    const QDebugStateSaver saver(debug);
    debug.nospace() << TreeNodeKindName(node.Kind()) << '(';
    // Every alternative is a pointer (or none): the address is what tells
    // two nodes apart.
    switch (node.Kind()) {
    case ETreeNodeKind::Project:
        debug << static_cast<const void*>(node.As<TQVProject>());
        break;
    case ETreeNodeKind::Line:
        debug << static_cast<const void*>(node.As<TProductionLine>());
        break;
    case ETreeNodeKind::Inverter:
        debug << static_cast<const void*>(node.As<TInverter>());
        break;
    case ETreeNodeKind::View:
        debug << static_cast<const void*>(node.As<TVisualGroup>());
        break;
    case ETreeNodeKind::Program:
        debug << static_cast<const void*>(node.As<TTViewNodeHandler>());
        break;
    case ETreeNodeKind::Template:
        debug << static_cast<const void*>(node.As<TTemplate>());
        break;
    case ETreeNodeKind::Unloaded:
        debug << static_cast<const void*>(node.As<TUnloadedInverter>());
        break;
    case ETreeNodeKind::None:
    case ETreeNodeKind::Count:
        break;
    }
    return debug << ')';
}
