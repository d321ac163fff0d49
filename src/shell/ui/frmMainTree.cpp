// TfrmMain: the project tree. The code that changes the project never
// touches the tree: the housekeeping tick synchronises it (SyncProjectTree),
// making the nodes of new objects, dropping those of objects gone and moving
// inverter nodes to their line's. Selecting a node shows its object's view
// and sets the active objects the commands act on.

#include "shell/ui/frmMain.h"
#include "ui_frmMain.h"

#include "common/QvError.h"
#include "common/TViewNodeHandler.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "project/ParamFilters.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "views/VisualGroup.h"

#include <QItemSelectionModel>
#include <QMimeData>
#include <QStandardItemModel>

namespace {

constexpr int RoleKind = Qt::UserRole + 1;
constexpr int RoleObject = Qt::UserRole + 2;
const QString InverterMime = QStringLiteral("application/x-quorvel-tree-inverter");

QStandardItem* MakeItem(ETreeNodeKind kind, const void* object, const QString& text) {
    auto* item = new QStandardItem(text);
    item->setData(int(kind), RoleKind);
    item->setData(QVariant::fromValue(quintptr(object)), RoleObject);
    item->setEditable(false);
    item->setDragEnabled(kind == ETreeNodeKind::Inverter);
    item->setDropEnabled(kind == ETreeNodeKind::Inverter || kind == ETreeNodeKind::Line);
    return item;
}

// The tree's model: inverter nodes can be dragged onto another inverter's
// node or onto a line's; the window moves them (the model does not).
class TProjectTreeModel final : public QStandardItemModel {
public:
    explicit TProjectTreeModel(TfrmMain* window) : QStandardItemModel(window), m_window(window) {}
    QStringList mimeTypes() const override { return {InverterMime}; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.size() != 1 || TreeNodeKind(indexes.first()) != ETreeNodeKind::Inverter)
            return nullptr;
        auto* data = new QMimeData;
        data->setData(InverterMime, QByteArray::number(quintptr(TreeNodeObject(indexes.first()))));
        return data;
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                         const QModelIndex& parent) const override {
        return data && data->hasFormat(InverterMime) && m_window->CanDropInverterOn(draggedOf(data), parent);
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        m_window->DropInverterOnNode(draggedOf(data), parent);
        return false; // moved by the window; the view removes nothing
    }

private:
    TInverter* draggedOf(const QMimeData* data) const {
        const quintptr value = data->data(InverterMime).toULongLong();
        for (TInverter* inv : m_window->Inverters ? m_window->Inverters->UserInverters() : QList<TInverter*>())
            if (quintptr(inv) == value)
                return inv;
        return nullptr;
    }
    TfrmMain* m_window;
};

} // namespace

ETreeNodeKind TreeNodeKind(const QModelIndex& node) {
    return node.isValid() ? ETreeNodeKind(node.data(RoleKind).toInt()) : ETreeNodeKind::None;
}

void* TreeNodeObject(const QModelIndex& node) {
    return node.isValid() ? reinterpret_cast<void*>(node.data(RoleObject).value<quintptr>()) : nullptr;
}

QStandardItemModel* TfrmMain::TreeModel() {
    if (!m_treeModel) {
        m_treeModel = new TProjectTreeModel(this);
        QTreeView* tree = ui->tvView;
        tree->setModel(m_treeModel);
        tree->setIndentation(19);
        tree->setDragDropMode(QAbstractItemView::InternalMove);
        tree->setDragEnabled(true);
        tree->setAcceptDrops(true);
        tree->setDropIndicatorShown(true);
        tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) { tvViewChange(current); });
        connect(m_treeModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
            tvViewEdited(item->index(), item->text());
        });
        // The project file keeps whether each inverter's node was expanded.
        ProjectServices().NodeExpanded = [this](const TInverter* inv) {
            return inv->TreeNode && inv->TreeNode->Node.isValid() && ui->tvView->isExpanded(inv->TreeNode->Node);
        };
    }
    return m_treeModel;
}

QModelIndex TfrmMain::NodeOf(const void* object) const {
    if (!m_treeModel || !object)
        return {};
    const QModelIndexList found =
        m_treeModel->match(m_treeModel->index(0, 0), RoleObject, QVariant::fromValue(quintptr(object)), 1,
                           Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

TInverter* TfrmMain::InverterOfView(const TVisualGroup* view) const {
    if (!view || !Inverters)
        return nullptr;
    for (TInverter* inv : Inverters->UserInverters())
        for (const auto& group : inv->Groups)
            if (group.get() == view)
                return inv;
    return nullptr;
}

// --- Synchronisation ------------------------------------------------------------------------

void TfrmMain::SyncProjectTree(qint32) {
    QStandardItemModel* model = TreeModel();
    if (!Project || !Inverters) {
        if (model->rowCount() > 0)
            model->clear();
        return;
    }
    QSignalBlocker noEdits(model); // texts set here are no renames
    const QList<TInverter*> inverters = Inverters->UserInverters();
    int created = 0;
    bool selected = false;

    // The project's node (a project replaced by another gets a new one).
    QStandardItem* root = model->item(0);
    if (root && TreeNodeObject(root->index()) != Project.get()) {
        model->clear();
        root = nullptr;
    }
    if (!root) {
        root = MakeItem(ETreeNodeKind::Project, Project.get(), Project->Name());
        model->appendRow(root);
        ++created;
    }
    Project->TreeNode->Node = root->index();
    if (root->text() != Project->Name())
        root->setText(Project->Name());

    // Nodes of objects gone: lines no longer in the project, inverters no
    // longer in the collection, views no longer of their inverter.
    for (int i = root->rowCount() - 1; i >= 0; --i) {
        QStandardItem* child = root->child(i);
        const void* object = TreeNodeObject(child->index());
        const ETreeNodeKind kind = TreeNodeKind(child->index());
        const bool lineGone = kind == ETreeNodeKind::Line &&
                              (!ShowProductionLines || !Project->Lines.contains(static_cast<const TProductionLine*>(object)));
        if (lineGone) {
            // Its inverters (still in the project) go up to the project's node.
            while (child->rowCount() > 0)
                root->appendRow(child->takeRow(0));
            root->removeRow(i);
            continue;
        }
        if (kind == ETreeNodeKind::Inverter && !inverters.contains(static_cast<TInverter*>(const_cast<void*>(object))))
            root->removeRow(i);
    }
    for (TProductionLine* line : Project->Lines) {
        const QModelIndex node = NodeOf(line);
        if (!node.isValid())
            continue;
        QStandardItem* item = model->itemFromIndex(node);
        for (int i = item->rowCount() - 1; i >= 0; --i)
            if (!inverters.contains(static_cast<TInverter*>(TreeNodeObject(item->child(i)->index()))))
                item->removeRow(i);
    }

    // Lines, when they are shown.
    if (ShowProductionLines) {
        for (TProductionLine* line : Project->Lines) {
            QModelIndex node = NodeOf(line);
            if (!node.isValid()) {
                auto* item = MakeItem(ETreeNodeKind::Line, line, line->Name());
                root->appendRow(item);
                ui->tvView->expand(root->index());
                if (++created < 3 && !ui->tvView->currentIndex().isValid())
                    ui->tvView->setCurrentIndex(item->index());
                node = item->index();
            } else if (node.data().toString() != line->Name()) {
                model->itemFromIndex(node)->setText(line->Name());
            }
            line->TreeNode->Node = node;
        }
    }

    // Inverters under their line (or the project), each with its views.
    for (TInverter* inv : inverters) {
        QStandardItem* parent = root;
        if (ShowProductionLines && inv->ProductionLine) {
            const QModelIndex lineNode = NodeOf(inv->ProductionLine);
            if (lineNode.isValid())
                parent = model->itemFromIndex(lineNode);
        }
        QModelIndex node = NodeOf(inv);
        QStandardItem* item = node.isValid() ? model->itemFromIndex(node) : nullptr;
        if (!item) {
            item = MakeItem(ETreeNodeKind::Inverter, inv, inv->GetDisplayName());
            parent->appendRow(item);
            const auto state = Project->NodeStates.find(inv);
            if (state == Project->NodeStates.end() || state->second != 0)
                ui->tvView->expand(item->index());
            ++created;
            if (!selected && created <= 3 && !RestoreSelectionPending) {
                ui->tvView->setCurrentIndex(item->index());
                selected = true;
            }
        } else if (item->parent() != parent) {
            // Its line changed, or lines were switched on or off.
            QStandardItem* from = item->parent() ? item->parent() : model->invisibleRootItem();
            const bool expanded = ui->tvView->isExpanded(item->index());
            const QList<QStandardItem*> row = from->takeRow(item->row());
            parent->appendRow(row);
            if (expanded)
                ui->tvView->expand(item->index());
        }
        if (item->text() != inv->GetDisplayName())
            item->setText(inv->GetDisplayName());
        inv->TreeNode->Node = item->index();
        SyncViewNodes(item, inv);
    }

    if (!m_firstNodeExpanded && root) {
        ui->tvView->expand(root->index());
        m_firstNodeExpanded = true;
    }
    if (!ui->tvView->currentIndex().isValid() && root)
        ui->tvView->setCurrentIndex(root->index());

    const auto& scriptStep = Operation().Hooks.ScriptStep;
    if (RestoreSelectionPending && (!scriptStep || scriptStep() == 0)) {
        RestoreSelectionPending = false;
        RestoreTreeSelection();
    }
}

void TfrmMain::SyncViewNodes(QStandardItem* item, TInverter* inv) {
    QList<TVisualGroup*> views;
    for (const auto& group : inv->Groups)
        if (group->Kind != evgMonitorLine)
            views << group.get();
    for (int i = item->rowCount() - 1; i >= 0; --i)
        if (!views.contains(static_cast<TVisualGroup*>(TreeNodeObject(item->child(i)->index()))))
            item->removeRow(i);
    for (int i = 0; i < views.size(); ++i) {
        TVisualGroup* view = views[i];
        QStandardItem* child = item->child(i);
        if (!child || TreeNodeObject(child->index()) != view) {
            child = MakeItem(ETreeNodeKind::View, view, view->Name);
            // Only a parameter group may be renamed.
            child->setEditable(view->Kind == evgParamGroup);
            item->insertRow(i, child);
        } else if (child->text() != view->Name) {
            child->setText(view->Name);
        }
    }
}

// --- Selection ------------------------------------------------------------------------------

void TfrmMain::tvViewChange(const QModelIndex& node) {
    if (!node.isValid() || !Project)
        return;
    TInverter* inverter = nullptr;
    TProductionLine* line = nullptr;
    TVisualGroup* view = nullptr;
    void* object = TreeNodeObject(node);
    switch (TreeNodeKind(node)) {
    case ETreeNodeKind::Project:
        view = Project->PropertyGroup.get();
        break;
    case ETreeNodeKind::Line:
        if (Project->Lines.contains(static_cast<TProductionLine*>(object))) {
            line = static_cast<TProductionLine*>(object);
            view = line->PropertyGroup.get();
        }
        break;
    case ETreeNodeKind::Inverter:
        if (Inverters && Inverters->Contains(object)) {
            inverter = static_cast<TInverter*>(object);
            view = inverter->PropertyGroup.get();
        }
        break;
    case ETreeNodeKind::View:
        inverter = InverterOfView(static_cast<TVisualGroup*>(object));
        if (inverter)
            view = static_cast<TVisualGroup*>(object);
        break;
    case ETreeNodeKind::None:
        break;
    }
    if (inverter)
        line = inverter->ProductionLine;
    ActiveLine = line;
    // The commands, the F-keys and the control bar follow (ActiveInverterChanged).
    SelectInverter(inverter);
    SelectGroup(view);

    // The selection kept with the project.
    int viewIndex = 0;
    if (inverter && view)
        for (size_t i = 0; i < inverter->Groups.size(); ++i)
            if (inverter->Groups[i].get() == view)
                viewIndex = int(i) + 1;
    Project->FocusPosition =
        PackFocusPosition(viewIndex, line ? int(Project->Lines.indexOf(line)) + 1 : 0,
                          inverter ? Inverters->IndexOf(inverter) + 1 : 0);
    UpdateMainActions();
}

bool TfrmMain::SelectTreeObject(const void* object) {
    if (!object)
        return false;
    SyncProjectTree(HousekeepingInterval);
    const QModelIndex node = NodeOf(object);
    if (!node.isValid())
        return false;
    ui->tvView->setCurrentIndex(node);
    return true;
}

void TfrmMain::RestoreTreeSelection() {
    if (!Project || !Inverters)
        return;
    int viewIndex = 0, lineIndex = 0, inverterIndex = 0;
    UnpackFocusPosition(Project->FocusPosition, viewIndex, lineIndex, inverterIndex);
    TInverter* inverter = inverterIndex >= 1 && inverterIndex <= Inverters->Count()
                              ? Inverters->GetItem(inverterIndex - 1)
                              : nullptr;
    const void* target = Project.get();
    if (lineIndex >= 1 && lineIndex <= Project->Lines.size())
        target = Project->Lines[lineIndex - 1];
    if (inverter && IsUserInverter(inverter)) {
        target = inverter;
        if (viewIndex >= 1 && viewIndex <= int(inverter->Groups.size()))
            target = inverter->Groups[size_t(viewIndex - 1)].get();
    }
    if (!SelectTreeObject(target))
        SelectTreeObject(Project.get());
}

// --- Renaming and dragging ------------------------------------------------------------------

void TfrmMain::tvViewEdited(const QModelIndex& node, const QString& text) {
    if (TreeNodeKind(node) != ETreeNodeKind::View)
        return;
    auto* view = static_cast<TVisualGroup*>(TreeNodeObject(node));
    TInverter* inverter = InverterOfView(view);
    if (!inverter || view->Kind != evgParamGroup || view->Name == text)
        return;
    view->Name = text;
    try {
        MarkParamFilterUserDefined(inverter);
    } catch (const EQvError& e) {
        // Without parameter filters there is nothing to mark.
        m_services.DebugTrace(e.message());
    }
    if (Project)
        Project->SetModified(true);
    if (ActiveGroup() == view)
        SelectGroup(view); // the caption strip shows the new name
}

bool TfrmMain::CanDropInverterOn(const TInverter* inverter, const QModelIndex& target) const {
    if (!inverter || !Project)
        return false;
    const ETreeNodeKind kind = TreeNodeKind(target);
    return (kind == ETreeNodeKind::Inverter && TreeNodeObject(target) != inverter) ||
           (kind == ETreeNodeKind::Line &&
            Project->Lines.contains(static_cast<TProductionLine*>(TreeNodeObject(target))));
}

bool TfrmMain::DropInverterOnNode(TInverter* inverter, const QModelIndex& target) {
    if (!CanDropInverterOn(inverter, target) || !m_treeModel)
        return false;
    const QModelIndex source = NodeOf(inverter);
    QStandardItem* item = m_treeModel->itemFromIndex(source);
    QStandardItem* targetItem = m_treeModel->itemFromIndex(target);
    if (!item || !targetItem)
        return false;
    auto position = [](QModelIndex i) {
        QList<int> path;
        for (; i.isValid(); i = i.parent())
            path.prepend(i.row());
        return path;
    };
    const bool expanded = ui->tvView->isExpanded(source);
    QStandardItem* from = item->parent() ? item->parent() : m_treeModel->invisibleRootItem();
    if (TreeNodeKind(target) == ETreeNodeKind::Line) {
        inverter->ProductionLine = static_cast<TProductionLine*>(TreeNodeObject(target));
        const QList<QStandardItem*> row = from->takeRow(item->row());
        targetItem->insertRow(0, row);
    } else {
        auto* other = static_cast<TInverter*>(TreeNodeObject(target));
        inverter->ProductionLine = other->ProductionLine;
        // Dragged up: in front of the target; dragged down: behind it.
        const bool inFront = position(source) >= position(target);
        const QList<QStandardItem*> row = from->takeRow(item->row());
        QStandardItem* parent = targetItem->parent() ? targetItem->parent() : m_treeModel->invisibleRootItem();
        parent->insertRow(targetItem->row() + (inFront ? 0 : 1), row);
    }
    inverter->TreeNode->Node = item->index();
    if (expanded)
        ui->tvView->expand(item->index());
    Project->SetModified(true);
    return true;
}
