// TfrmMain: the project tree. The code that changes the project never
// touches the tree: the tree follows the session's and the inverters'
// signals and synchronises itself (SyncProjectTree) on the next turn of the
// event loop, making the nodes of new objects, dropping those of objects
// gone and moving inverter nodes to their line's. Selecting a node shows its object's view
// and sets the active objects the commands act on.

#include "shell/ui/frmMain.h"
#include "shell/TestFn.h"
#include "shell/ui/ServiceWindows.h"
#include "ui_frmMain.h"

#include "common/CommonUtils.h"
#include "common/Settings.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/TViewNodeHandler.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "project/ParamFilters.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "shell/ui/TemplateNodes.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "common/MLConst.h"

#include <QDebug>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

constexpr int RoleKind = Qt::UserRole + 1;
constexpr int RoleObject = Qt::UserRole + 2;
constexpr int RoleImage = Qt::UserRole + 3;
const QString InverterMime = QStringLiteral("application/x-quorvel-tree-inverter");

constexpr int ImageSize = 16;
constexpr int NodeButtonWidth = 17;
constexpr int NodeButtonRoom = 15; // pixels of blanks in front of an inverter's name

// The tree's pictures, drawn once each: a folder for the project, a conveyor
// for a line, a drive cabinet for an inverter (with a green lamp while its
// drive answers), a table for the master view and a list for the others.
QPixmap DrawTreeImage(int index) {
    QPixmap pixmap(ImageSize, ImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor outline(60, 60, 60);
    switch (index) {
    case tiProject: {
        QPainterPath folder;
        folder.moveTo(1.5, 3.5);
        folder.lineTo(6.5, 3.5);
        folder.lineTo(8, 5.5);
        folder.lineTo(14.5, 5.5);
        folder.lineTo(14.5, 13.5);
        folder.lineTo(1.5, 13.5);
        folder.closeSubpath();
        p.setPen(outline);
        p.setBrush(QColor(240, 200, 80));
        p.drawPath(folder);
        p.setBrush(QColor(250, 220, 120));
        p.drawRect(QRectF(1.5, 7.5, 13, 6));
        break;
    }
    case tiLine:
        p.setPen(outline);
        p.setBrush(QColor(150, 150, 160));
        p.drawRoundedRect(QRectF(1.5, 5.5, 13, 4), 2, 2);
        p.setBrush(QColor(90, 90, 100));
        for (qreal x : {3.5, 8.0, 12.5})
            p.drawEllipse(QPointF(x, 12), 1.6, 1.6);
        break;
    case tiInverter:
    case tiReceiving:
        p.setPen(outline);
        p.setBrush(QColor(70, 110, 170));
        p.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 1.5, 1.5);
        p.setBrush(QColor(20, 30, 40));
        p.drawRect(QRectF(5.5, 3.5, 5, 3));
        p.setBrush(QColor(220, 220, 220));
        p.drawEllipse(QPointF(8, 10.5), 1.8, 1.8);
        if (index == tiReceiving) {
            p.setBrush(QColor(40, 210, 60));
            p.drawEllipse(QPointF(12.5, 12.5), 3, 3);
        }
        break;
    case tiMasterView:
    case tiView:
        p.setPen(outline);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        if (index == tiMasterView) {
            p.fillRect(QRectF(2, 3, 12, 3), QColor(90, 130, 200));
            p.drawLine(QPointF(6.5, 6), QPointF(6.5, 13.5));
        }
        for (qreal y : {6.5, 9.0, 11.5})
            p.drawLine(QPointF(index == tiMasterView ? 1.5 : 3.5, y), QPointF(index == tiMasterView ? 14.5 : 12.5, y));
        break;
    case tiTemplate: {
        // A sheet with a folded corner and a few value lines.
        QPainterPath sheet;
        sheet.moveTo(3.5, 1.5);
        sheet.lineTo(10, 1.5);
        sheet.lineTo(12.5, 4);
        sheet.lineTo(12.5, 14.5);
        sheet.lineTo(3.5, 14.5);
        sheet.closeSubpath();
        p.setPen(outline);
        p.setBrush(QColor(255, 250, 230));
        p.drawPath(sheet);
        p.drawLine(QPointF(10, 1.5), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(12.5, 4));
        p.setPen(QColor(200, 120, 30));
        for (qreal y : {7.0, 9.5, 12.0})
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
        break;
    }
    case tiNodeButton: {
        // An arrow pointing down, within the part the node button shows.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QPointF arrow[] = {{4, 5}, {12, 5}, {8, 11}};
        p.drawPolygon(arrow, 3);
        break;
    }
    default:
        break;
    }
    return pixmap;
}

const QIcon& TreeImage(int index) {
    static std::map<int, QIcon> images;
    auto found = images.find(index);
    if (found == images.end())
        found = images.emplace(index, QIcon(DrawTreeImage(index))).first;
    return found->second;
}

void SetImage(QStandardItem* item, int index) {
    item->setData(index, RoleImage);
    item->setIcon(TreeImage(index));
}

// The button's picture: the arrow's part of the arrow picture, on 10 x 10.
QIcon NodeButtonGlyph() {
    QPixmap glyph(10, 10);
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    p.drawPixmap(QRect(1, 2, 8, 6), TreeImage(tiNodeButton).pixmap(ImageSize, ImageSize), QRect(4, 5, 8, 6));
    return QIcon(glyph);
}

QStandardItem* MakeItem(const TTreeNode& object, const QString& text, int image) {
    const ETreeNodeKind kind = object.Kind();
    auto* item = new QStandardItem(text);
    item->setData(int(kind), RoleKind);
    item->setData(QVariant::fromValue(object), RoleObject);
    SetImage(item, image);
    item->setEditable(false);
    item->setDragEnabled(kind == ETreeNodeKind::Inverter);
    item->setDropEnabled(kind == ETreeNodeKind::Inverter || kind == ETreeNodeKind::Line);
    return item;
}

// What the tree's helpers below ask of the window: the node of an object,
// the selection change they make while the tree's signals are held back,
// and where a dragged inverter may go. The window fills them in when it
// makes the tree's model.
struct TTreeCalls {
    std::function<QModelIndex(const TTreeNode&)> NodeOf;
    std::function<void(const QModelIndex&)> SelectionChanged;
    std::function<bool(const TInverter*, const QModelIndex&)> CanDropInverterOn;
    std::function<bool(TInverter*, const QModelIndex&)> DropInverterOnNode;
};

// Moving a node takes its row out of the model, and with it the selection
// when the selected node is the moved one or inside it. While nodes move the
// tree's selection changes are held back; afterwards the node of the object
// selected before is selected again, or, when that object has gone, the node
// that held it (the selection goes up, never over to a neighbour) with one
// selection change.
class TKeepSelection {
public:
    TKeepSelection(const TTreeCalls& window, QTreeView* tree)
        : m_window(window), m_tree(tree), m_object(TreeNodeObject(tree->currentIndex())),
          m_holder(tree->currentIndex().parent()), m_hold(tree->selectionModel()) {}
    ~TKeepSelection() {
        const QModelIndex node = m_object ? m_window.NodeOf(m_object) : QModelIndex();
        if (node.isValid()) {
            m_hold.unblock();
            if (node != m_tree->currentIndex())
                m_tree->setCurrentIndex(node);
            return;
        }
        if (m_object && m_holder.isValid())
            m_tree->setCurrentIndex(m_holder);
        m_hold.unblock();
        m_tree->viewport()->update();
        m_window.SelectionChanged(m_tree->currentIndex());
    }
    TKeepSelection(const TKeepSelection&) = delete;
    TKeepSelection& operator=(const TKeepSelection&) = delete;

private:
    const TTreeCalls& m_window;
    QTreeView* m_tree;
    const TTreeNode m_object;
    const QPersistentModelIndex m_holder;
    QSignalBlocker m_hold;
};

// Where the tree paints a node's text (right of its picture).
QRect NodeTextRect(QTreeView* tree, const QModelIndex& node) {
    const QRect rect = tree->visualRect(node);
    if (!rect.isValid() || rect.isEmpty())
        return {};
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = rect;
    option.text = node.data().toString();
    option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(ImageSize, ImageSize);
    option.icon = node.data(Qt::DecorationRole).value<QIcon>();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.decorationPosition = QStyleOptionViewItem::Left;
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
}

// The tree's model: inverter nodes can be dragged onto another inverter's
// node or onto a line's; the window moves them (the model does not). It
// keeps what the tree's helpers ask of the window.
class TProjectTreeModel final : public QStandardItemModel {
public:
    TProjectTreeModel(TQvSession& session, TTreeCalls calls, QObject* parent)
        : QStandardItemModel(parent), m_session(session), m_calls(std::move(calls)) {}
    const TTreeCalls& Calls() const { return m_calls; }
    QStringList mimeTypes() const override { return {InverterMime}; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.size() != 1 || TreeNodeKind(indexes.first()) != ETreeNodeKind::Inverter)
            return nullptr;
        auto* data = new QMimeData;
        // The inverter goes by its place in the collection, not its address.
        const TInverter* inv = TreeNodeObject(indexes.first()).As<TInverter>();
        if (!m_session.Inverters() || !m_session.Inverters()->Contains(inv))
            return nullptr;
        data->setData(InverterMime, QByteArray::number(m_session.Inverters()->IndexOf(inv)));
        return data;
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                         const QModelIndex& parent) const override {
        return data && data->hasFormat(InverterMime) && m_calls.CanDropInverterOn(draggedOf(data), parent);
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        m_calls.DropInverterOnNode(draggedOf(data), parent);
        return false; // moved by the window; the view removes nothing
    }

private:
    TInverter* draggedOf(const QMimeData* data) const {
        bool ok = false;
        const int index = data->data(InverterMime).toInt(&ok);
        if (!ok || !m_session.Inverters() || index < 0 || index >= m_session.Inverters()->Count())
            return nullptr;
        TInverter* inv = m_session.Inverters()->GetItem(index);
        return m_session.Inverters()->UserInverters().contains(inv) ? inv : nullptr;
    }
    TQvSession& m_session;
    const TTreeCalls m_calls;
};

// The calls of the tree's model (which the window made).
const TTreeCalls& TreeCallsOf(QStandardItemModel* model) {
    return static_cast<TProjectTreeModel*>(model)->Calls();
}

} // namespace

ETreeNodeKind TreeNodeKind(const QModelIndex& node) {
    return node.isValid() ? ETreeNodeKind(node.data(RoleKind).toInt()) : ETreeNodeKind::None;
}

TTreeNode TreeNodeObject(const QModelIndex& node) {
    return node.isValid() ? node.data(RoleObject).value<TTreeNode>() : TTreeNode();
}

int TreeNodeImage(const QModelIndex& node) {
    return node.isValid() ? node.data(RoleImage).toInt() : 0;
}

QStandardItemModel* TfrmMain::TreeModel() {
    if (!m_treeModel) {
        TTreeCalls calls;
        calls.NodeOf = [this](const TTreeNode& object) { return NodeOf(object); };
        calls.SelectionChanged = [this](const QModelIndex& node) { tvViewChange(node); };
        calls.CanDropInverterOn = [this](const TInverter* inverter, const QModelIndex& target) {
            return CanDropInverterOn(inverter, target);
        };
        calls.DropInverterOnNode = [this](TInverter* inverter, const QModelIndex& target) {
            return DropInverterOnNode(inverter, target);
        };
        m_treeModel = new TProjectTreeModel(*m_session, std::move(calls), this);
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
            if (!m_treeSyncing)
                tvViewEdited(item->index(), item->text());
        });
        // The node buttons follow their nodes.
        connect(tree, &QTreeView::expanded, this, [this] { QueueAlignNodeButtons(); });
        connect(tree, &QTreeView::collapsed, this, [this] { QueueAlignNodeButtons(); });
        connect(m_treeModel, &QStandardItemModel::rowsInserted, this, [this] { QueueAlignNodeButtons(); });
        connect(m_treeModel, &QStandardItemModel::rowsMoved, this, [this] { QueueAlignNodeButtons(); });
        connect(m_treeModel, &QStandardItemModel::rowsRemoved, this, [this] { QueueAlignNodeButtons(); });
        for (QScrollBar* bar : {tree->horizontalScrollBar(), tree->verticalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, [this] { QueueAlignNodeButtons(); });
        FollowSessionInTree();
        // The project file keeps whether each inverter's node is expanded.
        auto keepNodeState = [this](const QModelIndex& node, bool expanded) {
            const TTreeNode object = TreeNodeObject(node);
            TQVProject* project = m_session->Project();
            if (project && object.Kind() == ETreeNodeKind::Inverter && m_session->Inverters() &&
                m_session->Inverters()->Contains(object.As<TInverter>()))
                project->NodeStates[object.As<TInverter>()] = expanded ? 1 : 0;
        };
        connect(tree, &QTreeView::expanded, this, [keepNodeState](const QModelIndex& node) { keepNodeState(node, true); });
        connect(tree, &QTreeView::collapsed, this,
                [keepNodeState](const QModelIndex& node) { keepNodeState(node, false); });
    }
    return m_treeModel;
}

QModelIndex TfrmMain::NodeOf(const TTreeNode& object) const {
    if (!m_treeModel || object.IsNull())
        return {};
    // Depth first, in tree order; the tree is small.
    QList<QModelIndex> pending{QModelIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        for (int r = 0, n = m_treeModel->rowCount(parent); r < n; ++r) {
            const QModelIndex child = m_treeModel->index(r, 0, parent);
            if (TreeNodeObject(child) == object)
                return child;
            if (m_treeModel->hasChildren(child))
                pending.append(child);
        }
    }
    return {};
}

TInverter* TfrmMain::InverterOfView(const TVisualGroup* view) const {
    if (!view || !m_session->Inverters())
        return nullptr;
    for (TInverter* inv : m_session->Inverters()->UserInverters())
        for (const auto& group : inv->Groups)
            if (group.get() == view)
                return inv;
    return nullptr;
}

// --- Synchronisation ------------------------------------------------------------------------

void TfrmMain::FollowSessionInTree() {
    TQvSession* session = m_session;
    const auto sync = [this] { QueueTreeSync(); };
    connect(&session->Projects(), &TProjectWorkflow::projectOpened, this, sync);
    connect(&session->Projects(), &TProjectWorkflow::projectSaved, this, sync); // the project's name may change
    connect(&session->Projects(), &TProjectWorkflow::inverterAdded, this, sync);
    connect(&session->Projects(), &TProjectWorkflow::lineAdded, this, sync);
    // Nodes of objects going are dropped on the next turn, when the
    // selection moves on to a node whose object is still there.
    connect(&session->Projects(), &TProjectWorkflow::lineRemoving, this, sync);
    connect(&session->Projects(), &TProjectWorkflow::inverterRemoving, this, sync);
    // The nodes of a project being replaced name objects about to go: the
    // next synchronisation builds the tree anew, unless the project stays.
    connect(&session->Projects(), &TProjectWorkflow::projectClosing, this, [this] { m_treeProjectGone = true; });
    connect(&session->Projects(), &TProjectWorkflow::projectKept, this, [this] {
        m_treeProjectGone = false;
        QueueTreeSync();
    });
    connect(&session->Projects(), &TProjectWorkflow::projectClosed, this, [this] { SyncProjectTree(0); });
}

void TfrmMain::QueueTreeSync() {
    if (m_treeSyncQueued)
        return;
    m_treeSyncQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_treeSyncQueued = false;
            if (Closing())
                return;
            try {
                SyncProjectTree(0);
            } catch (const EQvError& e) {
                m_services.DebugTrace(e.message());
            }
        },
        Qt::QueuedConnection);
}

bool TfrmMain::ShowProductionLines() const {
    return m_session->Settings() && m_session->Settings()->Flag(TOptionKey::UseProductionLine);
}

void TfrmMain::TurnBackReceivingImages(qint32 elapsedMs) {
    if (!m_treeModel || !m_session->Project() || !m_session->Inverters())
        return;
    // Only the nodes lit now count down; the count goes with the picture.
    std::vector<const TInverter*> lit;
    for (const auto& entry : m_rxImageLeft)
        lit.push_back(entry.first);
    for (const TInverter* inv : lit) {
        if (!m_session->Inverters()->Contains(inv)) {
            m_rxImageLeft.erase(inv);
            continue;
        }
        if (!inv->TreeNode || !inv->TreeNode->Node.isValid())
            continue;
        QStandardItem* item = m_treeModel->itemFromIndex(inv->TreeNode->Node);
        if (item && TreeNodeImage(item->index()) != tiInverter && ReceivingImageRunsOut(inv, elapsedMs))
            SetImage(item, tiInverter);
    }
}

bool TfrmMain::ReceivingImageRunsOut(const TInverter* inverter, qint32 elapsedMs) {
    const auto left = m_rxImageLeft.find(inverter);
    if (left == m_rxImageLeft.end())
        return true;
    if (left->second > 0 && !CountdownStep(left->second, elapsedMs))
        return false;
    m_rxImageLeft.erase(left);
    return true;
}

void TfrmMain::RefreshInverterNode(TInverter* inverter) {
    if (!m_treeModel || !m_session->Inverters() || !m_session->Inverters()->Contains(inverter))
        return;
    QStandardItem* item = m_treeModel->itemFromIndex(NodeOf(inverter));
    if (!item)
        return;
    const QScopedValueRollback<bool> syncing(m_treeSyncing, true);
    inverter->NodeRelabel = true;
    SyncInverterNode(item, inverter, 0);
    SyncViewNodes(item, inverter);
    FollowLostTreeSelection();
}

void TfrmMain::SelectInTree(TInverter* inverter, TInvParam* param) {
    SelectTreeObject(inverter, param);
}

void TfrmMain::RefreshTreeNodes(TInverter* inverter) {
    RefreshInverterNode(inverter);
}

void TfrmMain::RemoveTreeNode(QStandardItem* parent, int row) {
    QTreeView* tree = ui->tvView;
    const QModelIndex gone = parent->child(row)->index();
    bool holdsSelection = false;
    for (QModelIndex node = tree->currentIndex(); node.isValid() && !holdsSelection; node = node.parent())
        holdsSelection = node == gone;
    if (!holdsSelection) {
        parent->removeRow(row);
        return;
    }
    // The selection model would move the selection to a neighbouring row,
    // once for each row removed, and each move would make that node's
    // objects the active ones: the selection goes to the parent instead,
    // and the window follows it once, when the nodes are in order again.
    {
        const QSignalBlocker hold(tree->selectionModel());
        parent->removeRow(row);
        tree->setCurrentIndex(parent->index());
    }
    tree->viewport()->update();
    m_treeSelectionLost = true;
}

void TfrmMain::FollowLostTreeSelection() {
    if (!m_treeSelectionLost)
        return;
    m_treeSelectionLost = false;
    tvViewChange(ui->tvView->currentIndex());
}

void TfrmMain::SyncProjectTree(qint32 elapsedMs) {
    QStandardItemModel* model = TreeModel();
    if (!m_session->Project() || !m_session->Inverters()) {
        m_treeProjectGone = false;
        if (model->rowCount() > 0)
            model->clear();
        for (auto& [inverter, button] : m_nodeButtons)
            delete button.data();
        m_nodeButtons.clear();
        return;
    }
    // Texts set here are no renames.
    const QScopedValueRollback<bool> syncing(m_treeSyncing, true);
    const QList<TInverter*> inverters = m_session->Inverters()->UserInverters();
    QList<TUnloadedInverter*> unloaded;
    for (const auto& u : m_session->Project()->Unloaded)
        unloaded.append(u.get());
    int created = 0;
    bool selected = false;

    // The project's node (a project replaced by another gets a new one).
    QStandardItem* root = model->item(0);
    if (root && (m_treeProjectGone || TreeNodeObject(root->index()) != m_session->Project())) {
        model->clear();
        root = nullptr;
    }
    m_treeProjectGone = false;
    if (!root) {
        root = MakeItem(m_session->Project(), m_session->Project()->Name(), tiProject);
        model->appendRow(root);
        ++created;
        // An empty project asks for its first inverter a moment after its
        // node appears, unless it is the one made at start-up.
        if (!m_session->Project()->HasInverters() && !m_session->TestFn().Running)
            m_session->Project()->EmptyCountdownMs = m_session->Project()->EmptyCountdownMs == -1 ? 0 : EmptyProjectDelayMs;
    }
    m_session->Project()->TreeNode->Node = root->index();
    if (root->text() != m_session->Project()->Name())
        root->setText(m_session->Project()->Name());

    // Nodes of objects gone: lines no longer in the project, inverters no
    // longer in the collection, views no longer of their inverter.
    for (int i = 0; i < root->rowCount();) {
        QStandardItem* child = root->child(i);
        const TTreeNode object = TreeNodeObject(child->index());
        const ETreeNodeKind kind = object.Kind();
        const bool lineGone = kind == ETreeNodeKind::Line &&
                              (!ShowProductionLines() || !m_session->Project()->Lines.contains(object.As<TProductionLine>()));
        if (lineGone) {
            // Its inverters (still in the project) go up to the project's
            // node as its last children, line after line.
            TKeepSelection keep(TreeCallsOf(TreeModel()), ui->tvView);
            while (child->rowCount() > 0) {
                const bool open = ui->tvView->isExpanded(child->child(0)->index());
                root->appendRow(child->takeRow(0));
                if (open)
                    ui->tvView->expand(root->child(root->rowCount() - 1)->index());
            }
            root->removeRow(i);
            continue;
        }
        if ((kind == ETreeNodeKind::Inverter && !inverters.contains(object.As<TInverter>())) ||
            (kind == ETreeNodeKind::Unloaded && !unloaded.contains(object.As<TUnloadedInverter>()))) {
            RemoveTreeNode(root, i);
            continue;
        }
        ++i;
    }
    for (TProductionLine* line : m_session->Project()->Lines) {
        const QModelIndex node = NodeOf(line);
        if (!node.isValid())
            continue;
        QStandardItem* item = model->itemFromIndex(node);
        for (int i = item->rowCount() - 1; i >= 0; --i) {
            const TTreeNode object = TreeNodeObject(item->child(i)->index());
            if (!inverters.contains(object.As<TInverter>()) &&
                !unloaded.contains(object.As<TUnloadedInverter>()))
                RemoveTreeNode(item, i);
        }
    }

    // Lines, when they are shown.
    if (ShowProductionLines()) {
        for (TProductionLine* line : m_session->Project()->Lines) {
            QModelIndex node = NodeOf(line);
            if (!node.isValid()) {
                auto* item = MakeItem(line, line->Name(), tiLine);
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
        if (ShowProductionLines() && inv->ProductionLine) {
            const QModelIndex lineNode = NodeOf(inv->ProductionLine);
            if (lineNode.isValid())
                parent = model->itemFromIndex(lineNode);
        }
        QModelIndex node = NodeOf(inv);
        QStandardItem* item = node.isValid() ? model->itemFromIndex(node) : nullptr;
        if (!item) {
            item = MakeItem(inv, inv->GetDisplayName(), tiInverter);
            parent->appendRow(item);
            const auto state = m_session->Project()->NodeStates.find(inv);
            if (inv->SelectNodeOnCreate || state == m_session->Project()->NodeStates.end() || state->second != 0)
                ui->tvView->expand(item->index());
            ++created;
            if (inv->SelectNodeOnCreate) {
                // Added by the user just now: its node is the one selected.
                inv->SelectNodeOnCreate = false;
                ui->tvView->setCurrentIndex(item->index());
                selected = true;
            } else if (!selected && created <= 3 && !RestoreSelectionPending) {
                ui->tvView->setCurrentIndex(item->index());
                selected = true;
            }
        } else if (item->parent() != parent) {
            // Its line changed, or lines were switched on or off.
            TKeepSelection keep(TreeCallsOf(TreeModel()), ui->tvView);
            QStandardItem* from = item->parent() ? item->parent() : model->invisibleRootItem();
            const bool expanded = ui->tvView->isExpanded(item->index());
            const QList<QStandardItem*> row = from->takeRow(item->row());
            parent->appendRow(row);
            if (expanded)
                ui->tvView->expand(item->index());
        }
        inv->TreeNode->Node = item->index();
        SyncInverterNode(item, inv, elapsedMs);
        SyncViewNodes(item, inv);
    }
    // Inverter sections the file held but no inverter was made of: shown
    // under their line, greyed, with why they are not loaded.
    for (TUnloadedInverter* u : unloaded) {
        QStandardItem* parent = root;
        if (ShowProductionLines() && u->Line) {
            const QModelIndex lineNode = NodeOf(u->Line);
            if (lineNode.isValid())
                parent = model->itemFromIndex(lineNode);
        }
        const QModelIndex node = NodeOf(u);
        QStandardItem* item = node.isValid() ? model->itemFromIndex(node) : nullptr;
        if (!item) {
            const QString text = QStringLiteral("%1 (not loaded: %2)")
                                     .arg(u->Name.isEmpty() ? QStringLiteral("?") : u->Name, u->Reason);
            item = MakeItem(u, text, tiInverter);
            item->setForeground(ui->tvView->palette().brush(QPalette::Disabled, QPalette::Text));
            item->setToolTip(text);
            parent->appendRow(item);
        } else if (item->parent() != parent) {
            TKeepSelection keep(TreeCallsOf(TreeModel()), ui->tvView);
            QStandardItem* from = item->parent() ? item->parent() : model->invisibleRootItem();
            parent->appendRow(from->takeRow(item->row()));
        }
    }
    // The buttons and receiving pictures of inverters gone go with them.
    std::erase_if(m_rxImageLeft, [&inverters](const auto& lit) {
        return !inverters.contains(const_cast<TInverter*>(lit.first));
    });
    for (auto it = m_nodeButtons.begin(); it != m_nodeButtons.end();) {
        if (inverters.contains(const_cast<TInverter*>(it->first))) {
            ++it;
            continue;
        }
        delete it->second.data();
        it = m_nodeButtons.erase(it);
    }
    m_services.QueueProc(this, [this](QObject*) { WatchTreeScroll(); }, TCallGuard(this));

    if (!m_firstNodeExpanded && root) {
        ui->tvView->expand(root->index());
        m_firstNodeExpanded = true;
    }
    if (!ui->tvView->currentIndex().isValid() && root)
        ui->tvView->setCurrentIndex(root->index());
    FollowLostTreeSelection();

    if (RestoreSelectionPending && m_session->Operation().ScriptStep() == 0) {
        RestoreSelectionPending = false;
        RestoreTreeSelection();
    }
}

void TfrmMain::SyncViewNodes(QStandardItem* item, TInverter* inv) {
    // An inverter's nodes, in this order: its views (a filter may hide its
    // empty groups and the master view), the templates stored with it, and
    // its sequence program's node (drives with the feature).
    struct RChild {
        TTreeNode Object;
        QString Text;
        int Image;
        bool Editable;
    };
    QList<RChild> wanted;
    for (const auto& group : inv->Groups)
        if (group->Kind != evgMonitorLine && !group->Hidden)
            wanted.append({group.get(), group->Name, group.get() == inv->MasterGroup ? tiMasterView : tiView,
                           group->Kind == evgParamGroup}); // only a parameter group may be renamed
    for (TTemplate* templ : inv->Templates)
        if (templ)
            wanted.append({templ, GetTemplateCaption(templ), tiTemplate, false});
    TTViewNodeHandler* program = TServiceWindows::ProgramNodeOf(inv);
    if (program)
        wanted.append({program, GetMLText(mlVexoTitle), tiView, false});
    const auto isWanted = [&wanted](const TTreeNode& object) {
        return std::any_of(wanted.begin(), wanted.end(), [&object](const RChild& c) { return c.Object == object; });
    };
    for (int i = item->rowCount() - 1; i >= 0; --i)
        if (!isWanted(TreeNodeObject(item->child(i)->index())))
            RemoveTreeNode(item, i);
    for (int i = 0; i < wanted.size(); ++i) {
        const RChild& c = wanted[i];
        QStandardItem* child = item->child(i);
        if (!child || TreeNodeObject(child->index()) != c.Object) {
            // A node further down (its object moved up) moves here; a new
            // object gets a new node.
            int found = -1;
            for (int r = i + 1; r < item->rowCount() && found < 0; ++r)
                if (TreeNodeObject(item->child(r)->index()) == c.Object)
                    found = r;
            if (found >= 0) {
                TKeepSelection keep(TreeCallsOf(TreeModel()), ui->tvView);
                item->insertRow(i, item->takeRow(found));
                child = item->child(i);
            } else {
                child = MakeItem(c.Object, c.Text, c.Image);
                child->setEditable(c.Editable);
                item->insertRow(i, child);
            }
        }
        if (child->text() != c.Text)
            child->setText(c.Text);
    }
    if (program)
        program->Node = item->child(int(wanted.size()) - 1)->index();
}

void TfrmMain::SyncInverterNode(QStandardItem* item, TInverter* inv, qint32 elapsedMs) {
    QTreeView* tree = ui->tvView;
    QPointer<QWidget>& button = m_nodeButtons[inv];
    if (!button) {
        // The small button inside the node; the node's text leaves room for it.
        auto* made = new QToolButton(tree->viewport());
        made->setObjectName(QStringLiteral("NodeButton"));
        made->setAutoRaise(true);
        made->setFocusPolicy(Qt::NoFocus);
        made->setIcon(NodeButtonGlyph());
        made->setIconSize(QSize(10, 10));
        made->setFixedWidth(NodeButtonWidth);
        connect(made, &QToolButton::clicked, this, [this, inv] { InverterNodeButtonClick(inv); });
        // Its caption and views follow it; its node goes after it.
        for (auto signal : {&TInverterNotifier::Renamed, &TInverterNotifier::ConnectionChanged})
            connect(inv->Notifier(), signal, made, [this, inv] { RefreshInverterNode(inv); });
        connect(inv->Notifier(), &TInverterNotifier::Destroying, made, [this] { QueueTreeSync(); });
        // Its views (a filter activated, a group added or deleted) show in the tree.
        connect(inv->Notifier(), &TInverterNotifier::ViewsChanged, made, [this] {
            QueueTreeSync();
            QueueAlignNodeButtons();
        });
        button = made;
        inv->NodeRelabel = true;
        QueueAlignNodeButtons();
    }
    const int blank = qMax(1, tree->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    const QString text = QString(NodeButtonRoom / blank + 2, QLatin1Char(' ')) + inv->GetDisplayName();
    // The name (or the label it shows) may change without telling the tree.
    if (inv->NodeRelabel || item->text() != text) {
        inv->NodeRelabel = false;
        item->setText(text);
    }
    // The receiving picture goes back once its time has run out.
    if (TreeNodeImage(item->index()) != tiInverter && ReceivingImageRunsOut(inv, elapsedMs))
        SetImage(item, tiInverter);
}

void TfrmMain::ActivateRxLed(TInverter* inverter) {
    if (!inverter || !inverter->TreeNode || !inverter->TreeNode->Node.isValid() || !m_treeModel)
        return;
    m_rxImageLeft[inverter] = RxImageMs;
    QStandardItem* item = m_treeModel->itemFromIndex(inverter->TreeNode->Node);
    if (item && TreeNodeImage(item->index()) != tiReceiving)
        SetImage(item, tiReceiving);
}

// --- Node buttons ---------------------------------------------------------------------------

QWidget* TfrmMain::NodeButtonOf(const TInverter* inverter) const {
    const auto found = m_nodeButtons.find(inverter);
    return found == m_nodeButtons.end() ? nullptr : found->second.data();
}

QMenu* TfrmMain::AvailableFiltersMenu() {
    if (!m_availableFilters) {
        m_availableFilters = new QMenu(this);
        m_availableFilters->setObjectName(QStringLiteral("pmAvailableFilters"));
    }
    return m_availableFilters;
}

void TfrmMain::InverterNodeButtonClick(TInverter* inverter) {
    if (!inverter || !m_session->Inverters() || !m_session->Inverters()->Contains(inverter) || !SelectTreeObject(inverter))
        return;
    const QRect text = NodeTextRect(ui->tvView, NodeOf(inverter));
    QMenu* menu = AvailableFiltersMenu();
    // The parameter filters fill the menu; without them there is nothing to choose.
    if (!menu->isEmpty())
        menu->popup(ui->tvView->viewport()->mapToGlobal(QPoint(text.left() + 10, text.bottom())));
}

void TfrmMain::QueueAlignNodeButtons() {
    if (m_alignRequests >= 2)
        return;
    if (m_services.QueueProc(this, [this](QObject*) { AlignNodeButtons(); }, TCallGuard(this)))
        ++m_alignRequests;
}

void TfrmMain::AlignNodeButtons() {
    m_alignRequests = 0;
    QTreeView* tree = ui->tvView;
    for (auto& [inverter, button] : m_nodeButtons) {
        if (!button)
            continue;
        const QModelIndex node = NodeOf(inverter);
        const QRect text = node.isValid() ? NodeTextRect(tree, node) : QRect();
        // A node inside a closed one is not shown, and neither is its button.
        if (!text.isValid() || !tree->viewport()->rect().intersects(text)) {
            button->hide();
            continue;
        }
        const QRect place(text.left() + 2, text.top() + 1, NodeButtonWidth, text.height() - 1);
        if (button->geometry() != place)
            button->setGeometry(place);
        button->show();
        button->update();
    }
    tree->viewport()->update();
}

void TfrmMain::WatchTreeScroll() {
    QTreeView* tree = ui->tvView;
    const int now[4] = {tree->width(), tree->height(), tree->horizontalScrollBar()->value(),
                        tree->verticalScrollBar()->value()};
    if (std::equal(std::begin(now), std::end(now), std::begin(m_treeScroll)))
        return;
    std::copy(std::begin(now), std::end(now), std::begin(m_treeScroll));
    QueueAlignNodeButtons();
}

// --- The on-line monitor strip ---------------------------------------------------------------

QWidget* TfrmMain::OnLineMonitorStrip() {
    if (!m_onLineMonitor) {
        // Below the view area (the view holder and its button), the two
        // parted by a splitter.
        QWidget* area = ui->pnViewArea;
        auto* splitter = new QSplitter(Qt::Vertical);
        splitter->setObjectName(QStringLiteral("splitterOnLineMonitor"));
        splitter->setChildrenCollapsible(false);
        // The layout hands back the area's old item: ours to free.
        delete ui->pnlMainLayout->replaceWidget(area, splitter);
        splitter->addWidget(area);
        m_onLineMonitor = new QWidget;
        m_onLineMonitor->setObjectName(QStringLiteral("pnOnLineMonitor"));
        auto* layout = new QVBoxLayout(m_onLineMonitor);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* caption = new QLabel(m_onLineMonitor);
        caption->setObjectName(QStringLiteral("lbOnLineMonitor"));
        layout->addWidget(caption);
        auto* grids = new QStackedWidget(m_onLineMonitor);
        grids->setObjectName(QStringLiteral("pnOnLineMonitorGrids"));
        layout->addWidget(grids, 1);
        splitter->addWidget(m_onLineMonitor);
        splitter->setStretchFactor(0, 1);
        m_onLineMonitor->hide();
    }
    return m_onLineMonitor;
}

void TfrmMain::AdjustOnLineMonitorVisible(int) {
    TInverter* inv = ActiveInverter();
    SetConvertCaption(inv && inv->Roles.Label ? inv->Roles.Label->GetValueText() : QString());
    QWidget* strip = OnLineMonitorStrip();
    auto* grids = strip->findChild<QStackedWidget*>(QStringLiteral("pnOnLineMonitorGrids"));
    // Only the active inverter's monitor line counts as shown.
    if (m_session->Inverters())
        for (TInverter* other : m_session->Inverters()->UserInverters())
            if (other != inv && other->MonitorLineGroup)
                other->MonitorLineGroup->MonitorActive = false;
    TVisualGroup* line = inv ? inv->MonitorLineGroup.get() : nullptr;
    if (!inv || inv->OnLineModeValue() == eolmOffLine || !line) {
        if (line)
            line->MonitorActive = false;
        KeepOnLineMonitorHeight();
        strip->hide();
        m_onLineMonitorOf = nullptr;
    } else {
        strip->setUpdatesEnabled(false);
        strip->findChild<QLabel*>(QStringLiteral("lbOnLineMonitor"))
            ->setText(QLatin1Char(' ') + GetMLText(mlOnLineMonCaption) + QLatin1Char(' ') + inv->GetCaption());
        auto* grid = dynamic_cast<TParamGrid*>(line->Grid);
        if (!grid) {
            grid = new TParamGrid(*line, grids);
            grids->addWidget(grid);
        }
        grids->setCurrentWidget(grid);
        line->Show(true);
        line->MonitorActive = true;
        const bool appears = strip->isHidden() || m_onLineMonitorOf != inv;
        strip->show();
        strip->setUpdatesEnabled(true);
        m_onLineMonitorOf = inv;
        // The strip takes its remembered height, the view above at least a
        // third of the room.
        auto* splitter = qobject_cast<QSplitter*>(strip->parentWidget());
        if (appears && splitter && splitter->count() == 2) {
            const int total = splitter->height();
            const int height = qMin(m_onLineMonitorHeight, total * 2 / 3);
            if (total > 0 && height > 0)
                splitter->setSizes({total - height, height});
        }
    }
    UpdateMainActions();
}

void TfrmMain::KeepOnLineMonitorHeight() {
    if (m_onLineMonitor && !m_onLineMonitor->isHidden() && m_onLineMonitor->height() > 0)
        m_onLineMonitorHeight = m_onLineMonitor->height();
}

void TfrmMain::FollowOnLineMonitor() {
    TInverter* inv = ActiveInverter();
    const bool wanted = inv && inv->OnLineModeValue() != eolmOffLine && inv->MonitorLineGroup;
    const bool shown = m_onLineMonitor && !m_onLineMonitor->isHidden();
    if (wanted != shown || (wanted && m_onLineMonitorOf != inv))
        AdjustOnLineMonitorVisible();
}

TInverter* TfrmMain::FirstInverterInTree() const {
    if (!m_session->Project() || !m_session->Inverters())
        return nullptr;
    const QList<TInverter*> ordered = m_session->Project()->InvertersInTreeOrder();
    for (TInverter* inv : ordered)
        if (inv->TreeNode && inv->TreeNode->Node.isValid())
            return inv;
    return nullptr;
}

// --- Selection ------------------------------------------------------------------------------

void TfrmMain::tvViewChange(const QModelIndex& node) {
    if (!node.isValid() || !m_session->Project())
        return;
    TInverter* inverter = nullptr;
    TProductionLine* line = nullptr;
    TVisualGroup* view = nullptr;
    TTemplate* templ = nullptr;
    bool program = false;
    // Only objects still there are followed (a node may outlive its object
    // until the tree hears of it).
    const TTreeNode object = TreeNodeObject(node);
    switch (object.Kind()) {
    case ETreeNodeKind::Project:
        view = m_session->Project()->PropertyGroup.get();
        break;
    case ETreeNodeKind::Line:
        if (m_session->Project()->Lines.contains(object.As<TProductionLine>())) {
            line = object.As<TProductionLine>();
            view = line->PropertyGroup.get();
        }
        break;
    case ETreeNodeKind::Inverter:
        if (m_session->Inverters() && m_session->Inverters()->Contains(object.As<TInverter>())) {
            inverter = object.As<TInverter>();
            view = inverter->PropertyGroup.get();
        }
        break;
    case ETreeNodeKind::View:
        inverter = InverterOfView(object.As<TVisualGroup>());
        if (inverter)
            view = object.As<TVisualGroup>();
        break;
    case ETreeNodeKind::Program:
        if (auto* owner = static_cast<TInverter*>(object.As<TTViewNodeHandler>()->Owner());
            m_session->Inverters() && m_session->Inverters()->Contains(owner)) {
            inverter = owner;
            program = true;
        }
        break;
    case ETreeNodeKind::Template:
        // A template stored with an inverter of the project (bound to it):
        // that inverter is the active one.
        if (m_session->Inverters())
            for (TInverter* inv : m_session->Inverters()->UserInverters())
                if (inv->Templates.contains(object.As<TTemplate>())) {
                    templ = object.As<TTemplate>();
                    inverter = inv;
                    break;
                }
        break;
    case ETreeNodeKind::Unloaded:
        // Nothing to show but why it is not loaded; its line is the active one.
        if (const auto* u = object.As<TUnloadedInverter>(); std::any_of(
                m_session->Project()->Unloaded.begin(), m_session->Project()->Unloaded.end(),
                [u](const auto& kept) { return kept.get() == u; })) {
            line = u->Line;
            m_services.ShowStatusMsg(node.data(Qt::DisplayRole).toString());
        }
        break;
    case ETreeNodeKind::None:
    case ETreeNodeKind::Count:
        break;
    }
    if (inverter)
        line = inverter->ProductionLine;
    m_activeLine = line;
    // The commands, the F-keys and the control bar follow (the session's
    // activeInverterChanged).
    SelectInverter(inverter);
    SelectGroup(view);
    // The template frame shows the active template, or goes.
    if (TTemplateNodes* templates = TTemplateNodes::Of(*this))
        templates->NodeSelected(templ, node.data(Qt::DisplayRole).toString(), !ClosingDeselect);
    if (program && !ClosingDeselect)
        TServiceWindows::ShowProgramFrame(*ui->pnVisualGroupHolder, *ui->lbViewCaption, inverter,
                                          node.data(Qt::DisplayRole).toString());
    AdjustOnLineMonitorVisible();

    // The selection kept with the project; while the tree of a project just
    // read is being built, the selection its file saved waits to be restored.
    if (RestoreSelectionPending) {
        UpdateMainActions();
        return;
    }
    int viewIndex = 0;
    if (inverter && view)
        for (size_t i = 0; i < inverter->Groups.size(); ++i)
            if (inverter->Groups[i].get() == view)
                viewIndex = int(i) + 1;
    m_session->Project()->FocusPosition =
        PackFocusPosition(viewIndex, line ? int(m_session->Project()->Lines.indexOf(line)) + 1 : 0,
                          inverter ? m_session->Inverters()->IndexOf(inverter) + 1 : 0);
    UpdateMainActions();
}

bool TfrmMain::SelectTreeObject(const TTreeNode& object, TInvParam* param) {
    if (object.IsNull())
        return false;
    SyncProjectTree(HousekeepingInterval);
    const QModelIndex node = NodeOf(object);
    if (!node.isValid())
        return false;
    if (ui->tvView->currentIndex() != node)
        ui->tvView->setCurrentIndex(node);
    else
        tvViewChange(node); // shown again, in case something else was shown meanwhile
    switch (TreeNodeKind(node)) {
    case ETreeNodeKind::View:
        TreeNodeObject(node).As<TVisualGroup>()->BringToFront();
        break;
    case ETreeNodeKind::Inverter:
        if (auto* inv = TreeNodeObject(node).As<TInverter>(); param && inv->PropertyGroup)
            inv->PropertyGroup->FocusParam(param, false);
        break;
    default:
        break;
    }
    return true;
}

void TfrmMain::FocusInverter(TInverter* inverter) {
    if (!inverter || !IsUserInverter(inverter) || !m_session->Inverters() || !m_session->Inverters()->Contains(inverter))
        return;
    const TVisualGroup* shown = ActiveGroup();
    if (inverter == ActiveInverter() && shown && InverterOfView(shown) == inverter &&
        (shown->Kind == evgParamGroup || shown->Kind == evgMaster))
        return;
    if (inverter->MasterGroup)
        SelectTreeObject(inverter->MasterGroup);
}

void TfrmMain::InstallTreeHooks() {
    TreeModel(); // from now on the tree follows the session
}

void TfrmMain::RestoreTreeSelection() {
    if (!m_session->Project() || !m_session->Inverters())
        return;
    int viewIndex = 0, lineIndex = 0, inverterIndex = 0;
    UnpackFocusPosition(m_session->Project()->FocusPosition, viewIndex, lineIndex, inverterIndex);
    TInverter* inverter = inverterIndex >= 1 && inverterIndex <= m_session->Inverters()->Count()
                              ? m_session->Inverters()->GetItem(inverterIndex - 1)
                              : nullptr;
    TTreeNode target = m_session->Project();
    if (lineIndex >= 1 && lineIndex <= m_session->Project()->Lines.size())
        target = m_session->Project()->Lines[lineIndex - 1];
    if (inverter && IsUserInverter(inverter)) {
        target = inverter;
        if (viewIndex >= 1 && viewIndex <= int(inverter->Groups.size()))
            target = inverter->Groups[size_t(viewIndex - 1)].get();
    }
    if (!SelectTreeObject(target))
        SelectTreeObject(m_session->Project());
}

// --- Renaming and dragging ------------------------------------------------------------------

void TfrmMain::tvViewEdited(const QModelIndex& node, const QString& text) {
    if (TreeNodeKind(node) != ETreeNodeKind::View)
        return;
    TVisualGroup* view = TreeNodeObject(node).As<TVisualGroup>();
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
    if (m_session->Project())
        m_session->Project()->SetModified(true);
    if (ActiveGroup() == view)
        SelectGroup(view); // the caption strip shows the new name
}

bool TfrmMain::CanDropInverterOn(const TInverter* inverter, const QModelIndex& target) const {
    if (!inverter || !m_session->Project())
        return false;
    const ETreeNodeKind kind = TreeNodeKind(target);
    return (kind == ETreeNodeKind::Inverter && TreeNodeObject(target) != inverter) ||
           (kind == ETreeNodeKind::Line &&
            m_session->Project()->Lines.contains(TreeNodeObject(target).As<TProductionLine>()));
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
    TKeepSelection keep(TreeCallsOf(TreeModel()), ui->tvView);
    if (TreeNodeKind(target) == ETreeNodeKind::Line) {
        inverter->ProductionLine = TreeNodeObject(target).As<TProductionLine>();
        const QList<QStandardItem*> row = from->takeRow(item->row());
        targetItem->insertRow(0, row);
    } else {
        TInverter* other = TreeNodeObject(target).As<TInverter>();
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
    m_session->Project()->SetModified(true);
    QueueAlignNodeButtons();
    return true;
}
