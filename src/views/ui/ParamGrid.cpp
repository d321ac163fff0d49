/*
 * Shows the rows of a TVisualGroup in a tree view and passes keys, clicks and column changes on to
 * that view, which drives the grid back through methods such as StartEdit and RepaintGrid. Each
 * paint and each selection change publishes the visible rows' geometry to the view. Column widths
 * pass through m_ownWidths, the widths as given, while m_applyingWidths marks resizes made by the
 * code itself. ViewGone must run while the view's model and selection still live; it clears
 * m_view, which the event handlers check before they reach for the view.
 */
#include "views/ui/ParamGrid.h"

#include "common/Settings.h"
#include "drivemodel/InverterNotifier.h"
#include "views/ParamGridModel.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGridDelegate.h"
#include "views/ui/ParamGridHeader.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QHash>
#include <QMimeData>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>

namespace {

// Digits and the minus sign share one value, so 7 and - both give egkDigitOrMinus. keyPressEvent
// passes the raw key and its text along as well, so the view can still tell which one was typed.
Enum_GridKey GridKeyOf(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return egkEnter;
    case Qt::Key_Escape:
        return egkEscape;
    case Qt::Key_Up:
        return egkUp;
    case Qt::Key_Down:
        return egkDown;
    case Qt::Key_Insert:
        return egkInsert;
    case Qt::Key_Delete:
        return egkDelete;
    case Qt::Key_Minus:
        return egkDigitOrMinus;
    default:
        return e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9 ? egkDigitOrMinus : egkOther;
    }
}

// The row height of list editors: that of a drop-down list.
int EditorRowHeight() {
    // Measured once from a temporary combo box, so the first call needs a running QApplication,
    // and a style change later does not alter the height.
    static const int height = QComboBox().sizeHint().height();
    return height;
}

// The grids alive, by the number their drags name them with.
QHash<quint64, TParamGrid*>& LiveGrids() {
    static QHash<quint64, TParamGrid*> grids;
    return grids;
}

// Numbers start at 1 and are not reused within the process, so drag data left over from a
// destroyed grid cannot name a newer one.
quint64 NextDragId() {
    static quint64 next = 0;
    return ++next;
}

// "<process id>:<grid number>": a drag from another process names no grid here.
QByteArray DragName(quint64 id) {
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(id);
}

} // namespace

TParamGrid::TParamGrid(TVisualGroup& view, QWidget* parent)
    : QTreeView(parent), m_view(&view), m_delegate(new TParamGridDelegate(view, this)),
      m_header(new TParamGridHeader(view, this)), m_dragId(NextDragId()) {
    LiveGrids().insert(m_dragId, this);
    setHeader(m_header);
    setModel(view.Model());
    // setModel installs a selection model of its own, so the view's shared one has to be set after
    // it.
    setSelectionModel(view.SelectionModel());
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(false); // no focus rectangle over the marks
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(view.Kind == evgProperties ? QAbstractItemView::SingleSelection
                                                : QAbstractItemView::ExtendedSelection);
    // Clicks and keys do not open an editor by themselves; StartEdit does it by passing
    // AllEditTriggers, which forces the edit despite this setting.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (view.Kind == evgParamGroup || view.Kind == evgMaster) {
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
    }
    // viewportEvent needs mouse moves without a pressed button to highlight the help mark under
    // the pointer.
    setMouseTracking(true);
    m_header->setSortIndicatorShown(true);
    // Monitor rows are twice as high: a drop-down list 24 high gives rows of 48 there and 24
    // elsewhere.
    m_delegate->RowHeight = EditorRowHeight() * (view.Kind == evgMonitor ? 2 : 1);
    // The grid lines and the units follow their options while shown.
    if (TSettings* settings = view.Context().Settings()) {
        m_gridLines = settings->Flag(TOptionKey::ShowGridLines);
        connect(settings, &TSettings::changed, this, [this, settings](TOptionKey key) {
            if (key == TOptionKey::ShowGridLines)
                ApplyGridLines(settings->Flag(key));
            else if (key == TOptionKey::ShowUnits)
                viewport()->update();
            else if (key == TOptionKey::ReadOnlyMode)
                FollowReadOnlyMode();
        });
    }
    // The switches it paints with (compare marks, the monitor graph, the
    // debug hints) repaint it when they change.
    connect(&view.Context(), &TViewContext::SwitchesChanged, this, [this] {
        // ViewGone leaves the connection to the context in place, so this handler can run after
        // the view has gone and has to check for it.
        if (m_view)
            viewport()->update();
    });
    view.Grid = this;
    ApplyColumnWidths();
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        updateStretch();
        if (m_view)
            m_view->ColumnMoved();
    });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // A width the user gives; the stretched last column's follows the grid.
        if (!m_applyingWidths && column != m_stretched) {
            m_ownWidths[column] = size;
            // A column in front of the trend column may have changed, so the trend column is
            // fitted again. That resize runs under m_applyingWidths and therefore does not come
            // back into this branch.
            fitHistoryColumn();
        }
        if (m_frozen)
            updateFrozenColumns();
    });
    // A changed layout only needs the sort mark brought up to date, whereas a model reset may
    // bring other columns, so widths, order and resize modes are all applied again.
    connect(view.Model(), &QAbstractItemModel::layoutChanged, this, [this] { updateSortIndicator(); });
    connect(view.Model(), &QAbstractItemModel::modelReset, this, [this] { ApplyColumnWidths(); });
    connect(view.SelectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { publishGeometry(); });
    connect(view.SelectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { publishGeometry(); });
    // This handler uses m_view unchecked, which holds because ViewGone ends the delegate's
    // connections before it clears the pointer.
    connect(m_delegate, &TParamGridDelegate::EditorGone, this, [this] { m_view->EditDone(); });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusMoved(now); });
    updateSortIndicator();
    followInverter();
}

// Called once, from the constructor, so the grid follows the inverter the view has at that moment.
// A view without an inverter or notifier gets no repaints from here.
void TParamGrid::followInverter() {
    TInverterNotifier* notifier = m_view->Inverter ? m_view->Inverter->Notifier() : nullptr;
    if (!notifier)
        return;
    // A shown grid repaints the rows whose values changed; a hidden one
    // catches up when it is shown again.
    connect(notifier, &TInverterNotifier::ValuesChanged, this, [this] {
        if (m_view && isVisible())
            m_view->RepaintChangedRows();
    });
    // Which cells may be edited, and how the actual values look, follow the
    // on-line mode and the drive's run state: the cells are asked again.
    auto reclassify = [this] {
        if (m_view && isVisible())
            m_view->InvalidateView();
    };
    connect(notifier, &TInverterNotifier::OnLineModeChanged, this, reclassify);
    connect(notifier, &TInverterNotifier::RunStateChanged, this, reclassify);
}

void TParamGrid::ViewGone() {
    // Nothing of the grid reaches the view any more: its model and selection
    // are let go while they still live, the connections to them end, and the
    // grid shows nothing until its owner frees it.
    if (!m_view)
        return;
    if (m_view->Inverter)
        if (TInverterNotifier* notifier = m_view->Inverter->Notifier())
            disconnect(notifier, nullptr, this, nullptr);
    disconnect(m_view->Model(), nullptr, this, nullptr);
    disconnect(m_view->SelectionModel(), nullptr, this, nullptr);
    disconnect(m_delegate, nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
    // The published geometry holds pointers to the view's entries and parameters, so it is
    // replaced by an empty one while the view can still be reached.
    m_view->PublishGeometry({}, nullptr);
    if (m_view->Grid == this)
        m_view->Grid = nullptr;
    // Cleared before setModel(nullptr) and hide(), because both can trigger layout work in the
    // overrides below, which must find the view gone by then.
    m_view = nullptr;
    if (m_frozen) {
        m_frozen->hide();
        m_frozen->setModel(nullptr);
    }
    // Without a model the header has no sections and the delegate no cells
    // to ask the view about.
    setModel(nullptr);
    hide();
}

TParamGrid::~TParamGrid() {
    LiveGrids().remove(m_dragId);
    // QWidget's destructor, which runs after this one, moves the focus away
    // from the children and frees the open editor: the application's and the
    // delegate's signals must not reach the grid's part that is gone by then.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(m_delegate, nullptr, this, nullptr);
    if (!m_view)
        return;
    // The view may point to another grid by now; only a pointer to this one is cleared.
    if (m_view->Grid == this)
        m_view->Grid = nullptr;
    m_view->PublishGeometry({}, nullptr);
}

// The data carries only this grid's name, not the rows: the receiver finds the grid through
// DraggedGrid. Returns null for other kinds of view and for an empty selection; otherwise the
// caller owns the result.
QMimeData* TParamGrid::DragData() const {
    if (!m_view || !(m_view->Kind == evgParamGroup || m_view->Kind == evgMaster) ||
        m_view->SelectedEntries().isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(RowsMime), DragName(m_dragId));
    return data;
}

// Reverses DragName: in process 4321, "4321:7" splits into two parts, the first matches the
// process id and 7 is looked up among the live grids. Malformed data, a foreign process, a
// destroyed grid and a grid whose view has gone all give null.
TParamGrid* TParamGrid::DraggedGrid(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(RowsMime)))
        return nullptr;
    const QList<QByteArray> parts = data->data(QString::fromLatin1(RowsMime)).split(':');
    bool pidOk = false;
    bool idOk = false;
    if (parts.size() != 2 || parts[0].toLongLong(&pidOk) != QCoreApplication::applicationPid() || !pidOk)
        return nullptr;
    const quint64 id = parts[1].toULongLong(&idOk);
    TParamGrid* grid = idOk ? LiveGrids().value(id, nullptr) : nullptr;
    return grid && grid->m_view ? grid : nullptr;
}

void TParamGrid::startDrag(Qt::DropActions) {
    // The rows are copied wherever they go; the grid keeps them.
    QMimeData* data = DragData();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag owns the data from here on, so it is not deleted in this method.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TParamGrid::SetRowHeight(int height) {
    m_delegate->RowHeight = height;
    // With uniform row heights the tree measures one row and reuses the result, so a repaint alone
    // would keep the old height.
    doItemsLayout();
    viewport()->update();
}

int TParamGrid::RowHeight() const { return m_delegate->RowHeight; }

QRect TParamGrid::CellRect(int row, int column) const {
    return visualRect(model()->index(row, column));
}

// --- TGridControl ----------------------------------------------------------------------

void TParamGrid::ShowGrid(bool show) {
    setVisible(show);
    if (show)
        raise();
}

void TParamGrid::BringGridToFront() {
    raise();
}

void TParamGrid::RepaintGrid() {
    // The slot's number, caption and hint are read from the view here, so a repaint request also
    // brings changed texts into the panels.
    layoutSlotPanels();
    viewport()->update();
}

void TParamGrid::showEvent(QShowEvent* e) {
    QTreeView::showEvent(e);
    layoutSlotPanels();
}

void TParamGrid::updateGeometries() {
    // The base class sets the viewport margins for the header alone, so the room for the slot
    // panels has to be made again after it.
    QTreeView::updateGeometries();
    layoutSlotPanels();
}

// Places a panel above the header and one below the rows when the view shows an option slot. The
// widgets are created together on first need, so m_slotTop stands for all of them in the null
// checks. A view without a slot only hides them.
void TParamGrid::layoutSlotPanels() {
    if (!m_view || !m_view->OptionSlotView) {
        if (m_slotTop) {
            m_slotTop->hide();
            m_slotBottom->hide();
        }
        return;
    }
    if (!m_slotTop) {
        m_slotTop = new QWidget(this);
        m_slotTop->setObjectName(QStringLiteral("pnlSlotTop"));
        m_slotLabel = new QLabel(m_slotTop);
        m_slotLabel->setObjectName(QStringLiteral("lbSlotNumber"));
        m_slotCaption = new QLabel(m_slotTop);
        m_slotCaption->setObjectName(QStringLiteral("lbSlotCaption"));
        m_slotBottom = new QWidget(this);
        m_slotBottom->setObjectName(QStringLiteral("pnlSlotBottom"));
        m_slotHint = new QLabel(m_slotBottom);
        m_slotHint->setObjectName(QStringLiteral("lbSlotHint"));
        m_slotHint->setWordWrap(true);
        m_slotHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    m_slotLabel->setText(QStringLiteral("Option Slot %1:").arg(m_view->OptionSlot));
    m_slotLabel->adjustSize();
    m_slotLabel->move(10, 10);
    m_slotCaption->setText(m_view->SlotCaption);
    m_slotCaption->adjustSize();
    m_slotCaption->move(m_slotLabel->geometry().right() + 1 + 20, 10);
    m_slotHint->setText(m_view->SlotHint);
    const int topHeight = m_slotCaption->geometry().bottom() + 1 + 8;
    constexpr int BottomHeight = 70;
    const int headerHeight = header()->isHidden() ? 0 : header()->sizeHint().height();
    const QMargins wanted(0, topHeight + headerHeight, 0, BottomHeight);
    // New margins resize the viewport and can lead back here through updateGeometries; setting
    // them only when they differ ends that cycle.
    if (viewportMargins() != wanted)
        setViewportMargins(wanted);
    const QRect rows = viewport()->geometry();
    // The header goes between the top panel and the rows. With a frame of 1, a panel of 34 and a
    // header of 20, the rows start at 55, the header at 35 and the panel fills 1 to 34.
    header()->setGeometry(rows.left(), rows.top() - headerHeight, rows.width(), headerHeight);
    const int frame = frameWidth();
    // As wide as the rows: the scroll bar beside them stays uncovered.
    const int panelWidth = std::max(0, rows.right() + 1 - frame);
    m_slotTop->setGeometry(frame, frame, panelWidth, topHeight);
    m_slotBottom->setGeometry(frame, rows.bottom() + 1, panelWidth, BottomHeight);
    m_slotHint->setGeometry(10, 10, std::max(0, m_slotBottom->width() - 20), 50);
    m_slotTop->show();
    m_slotBottom->show();
}

void TParamGrid::ScrollToRow(int row) {
    if (row >= 0 && model()->columnCount() > 0)
        scrollTo(model()->index(row, 0));
}

void TParamGrid::ScrollToTop() {
    scrollToTop();
}

// Focus in a child counts too, so the grid still has the focus while its cell editor is being
// typed in.
bool TParamGrid::GridHasFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void TParamGrid::FocusGrid() {
    setFocus(Qt::OtherFocusReason);
}

void TParamGrid::SetGridEnabled(bool enabled) {
    setEnabled(enabled);
}

// Returns true only if the delegate really made an editor. An invalid cell or an editor already
// open is refused. NoUpdate moves the current cell without touching the selected rows.
bool TParamGrid::StartEdit(int row, int column) {
    const QModelIndex index = model()->index(row, column);
    if (!index.isValid() || m_delegate->Editor())
        return false;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return edit(index, QAbstractItemView::AllEditTriggers, nullptr) && m_delegate->Editor();
}

void TParamGrid::CloseEdit(bool commit) {
    m_delegate->FinishEditor(commit);
}

void TParamGrid::FollowReadOnlyMode() {
    // An open editor is closed only if its cell can no longer be edited under the new mode;
    // otherwise the user goes on typing.
    if (m_view && m_delegate->Editor() && m_view->EditingEntry && m_view->EditingColumn >= 0 &&
        !m_view->IsCellEditable(m_view->EditingEntry, m_view->ColumnHeaderID(m_view->EditingColumn)))
        m_view->EndEdit();
    viewport()->update();
}

// Replays a key press into the open editor, so that the key which started the edit can also become
// its first input. An editable drop-down list takes text in its inner line edit, so the event goes
// there; other editors receive it themselves.
void TParamGrid::ForwardKeyToEditor(int key, const QString& text) {
    QWidget* editor = m_delegate->Editor();
    if (!editor)
        return;
    editor->setFocus(Qt::OtherFocusReason);
    QWidget* target = editor;
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->lineEdit())
        target = combo->lineEdit();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

// A last column given 100 and stretched to 340 on screen reports 100 here, so the stretched size
// is not taken for the user's choice.
int TParamGrid::GridColumnWidth(int column) const {
    // The last column stretches to the grid's right edge; its width as the
    // user left it is the one it was given.
    if (m_header->stretchLastSection() && m_header->visualIndex(column) == m_header->count() - 1)
        return m_ownWidths.value(column, m_header->sectionSize(column));
    return m_header->sectionSize(column);
}

// Moves the stretching to whichever column is now last. If column 2 was last and the user drags it
// to the front of 0 and 1, column 2 gets its own width back and column 1 is stretched instead.
void TParamGrid::updateStretch() {
    // The monitor's trend column keeps its fixed width even when it is last.
    const int last = m_header->count() > 0 ? m_header->logicalIndex(m_header->count() - 1) : -1;
    const int stretched = m_view && last >= 0 && m_view->ColumnHeaderID(last) != ehiDrawHistory
                              ? last
                              : -1;
    if (stretched == m_stretched && m_header->stretchLastSection() == (stretched >= 0))
        return;
    // The resizes below must not be recorded as widths given by the user, which the sectionResized
    // handler would otherwise do.
    m_applyingWidths = true;
    m_header->setStretchLastSection(false);
    // A column that stops being last gets back the width it was given.
    if (m_stretched >= 0 && m_stretched < m_header->count())
        m_header->resizeSection(m_stretched,
                                m_ownWidths.value(m_stretched, m_header->sectionSize(m_stretched)));
    m_stretched = stretched;
    m_header->setStretchLastSection(stretched >= 0);
    m_applyingWidths = false;
}

// Logical column numbers from left to right: with column 2 dragged to the front of three, the
// result is 2, 0, 1.
QList<int> TParamGrid::DisplayOrder() const {
    QList<int> order;
    for (int visual = 0; visual < m_header->count(); ++visual)
        order.append(m_header->logicalIndex(visual));
    return order;
}

void TParamGrid::ApplyColumnWidths() {
    if (!m_view)
        return;
    {
        // The view's column order is the order shown: a column the user
        // dragged is in its new place in the view's columns already.
        const QSignalBlocker block(m_header);
        // Columns left of the current one are already in place. From the visual order 2, 0, 1 the
        // first step gives 0, 2, 1 and the second 0, 1, 2.
        for (int logical = 0; logical < m_header->count(); ++logical)
            if (m_header->visualIndex(logical) != logical)
                m_header->moveSection(m_header->visualIndex(logical), logical);
    }
    m_applyingWidths = true;
    m_header->setStretchLastSection(false);
    m_stretched = -1;
    m_ownWidths.clear();
    int firstCopy = -1;
    for (int c = 0; c < m_view->Columns().size(); ++c) {
        const int id = m_view->ColumnHeaderID(c);
        // A compared copy is as wide as its own column, and wide enough for
        // its longer caption; the separator is narrow and keeps its width.
        int width = m_view->CompareCopyWidth(id);
        // Zero means the column is not a compared copy and uses its stored width. A copy 80 wide
        // whose caption needs 95 becomes 95.
        if (width == 0)
            width = m_view->StoredColumnWidth(id);
        else if (id != ehiSeparator)
            width = qMax(width, m_header->CaptionWidth(c));
        if (id == ehiSeparator && firstCopy < 0)
            firstCopy = c;
        if (m_view->Kind == evgPreview && (id == ehiOFFLineEdit || id == ehiActualValue))
            width = 170;
        m_header->resizeSection(c, width);
        m_ownWidths[c] = width;
        // Fixed only stops the user from dragging the edge; resizeSection still works from code,
        // which fitHistoryColumn relies on.
        m_header->setSectionResizeMode(c, id == ehiDrawHistory || id == ehiSeparator
                                              ? QHeaderView::Fixed
                                              : QHeaderView::Interactive);
    }
    m_applyingWidths = false;
    // Runs after the loop because stretching needs the final column order and the widths in
    // m_ownWidths. The trend column is fitted after that, once the widths of the columns before it
    // are settled.
    updateStretch();
    fitHistoryColumn();
    m_header->setSectionsMovable(m_view->ColumnsMovable());
    updateSortIndicator();
    // Compared copies that come (they are appended at the right) are
    // scrolled into sight once the grid has laid them out.
    if (firstCopy >= 0 && !m_showedCopies)
        QMetaObject::invokeMethod(this, [this] { showComparedCopies(); }, Qt::QueuedConnection);
    // Remembered so that the grid scrolls to the copies only when they appear, and a later model
    // reset leaves the user's scroll position alone.
    m_showedCopies = firstCopy >= 0;
    if (m_frozen)
        updateFrozenColumns();
}

// A horizontal move decides whether the frozen columns are needed at all; a vertical one matters
// only once their view exists.
void TParamGrid::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    if (dx != 0 || m_frozen)
        updateFrozenColumns();
}

// Keeps the leading identifier and name columns in sight while a comparison is scrolled to the
// right. They are shown by a second tree view laid over the left edge, created on first need and
// hidden when the separator is missing or the grid is scrolled fully left. The run of frozen
// columns ends at the first column of another kind.
void TParamGrid::updateFrozenColumns() {
    int frozenWidth = 0;
    QList<int> frozen;
    int separator = -1;
    if (m_view && m_view->FindColumn(ehiSeparator, separator) && horizontalScrollBar()->value() > 0)
        for (int visual = 0; visual < m_header->count(); ++visual) {
            const int logical = m_header->logicalIndex(visual);
            const int id = m_view->ColumnHeaderID(logical);
            if (id != ehiIdentifier && id != ehiIdentifier2 && id != ehiName)
                break;
            frozen << logical;
            frozenWidth += m_header->sectionSize(logical);
        }
    // Only while the frozen columns leave room for the scrolled ones.
    if (frozen.isEmpty() || frozenWidth > viewport()->width() / 2) {
        // In a viewport 600 wide, frozen columns totalling 300 are still shown and 301 hides them.
        if (m_frozen)
            m_frozen->hide();
        return;
    }
    if (!m_frozen) {
        m_frozen = new QTreeView(this);
        m_frozen->setObjectName(QStringLiteral("frozenColumns"));
        // Sharing the model, the selection and the delegate makes the overlay show the same rows,
        // marks and cell painting as the grid beneath it.
        m_frozen->setModel(model());
        m_frozen->setSelectionModel(selectionModel());
        m_frozen->setItemDelegate(m_delegate);
        m_frozen->setRootIsDecorated(false);
        m_frozen->setUniformRowHeights(true);
        m_frozen->setItemsExpandable(false);
        m_frozen->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setFrameShape(QFrame::NoFrame);
        m_frozen->setFocusPolicy(Qt::NoFocus);
        // Mouse events pass through to the grid underneath, which handles clicks, selection and
        // help marks for these columns as well.
        m_frozen->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_frozen->header()->setSectionsMovable(false);
        m_frozen->header()->setStretchLastSection(false);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(),
                &QScrollBar::setValue);
    }
    for (int c = 0; c < m_header->count(); ++c) {
        m_frozen->setColumnHidden(c, !frozen.contains(c));
        if (frozen.contains(c))
            m_frozen->header()->resizeSection(c, m_header->sectionSize(c));
    }
    m_frozen->header()->setFixedHeight(m_header->height());
    const QRect area = viewport()->geometry();
    // The overlay starts at the header's top, so its own header covers the scrolled one and the
    // rows below line up.
    m_frozen->setGeometry(area.left(), m_header->geometry().top(), frozenWidth,
                          area.bottom() - m_header->geometry().top() + 1);
    // The connection above passes on later changes only, so the current position is copied here.
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
    m_frozen->show();
    m_frozen->raise();
    m_frozen->viewport()->update();
}

// Gives the trend column the space left by the columns before it, less 30, but not less than its
// stored width. With 300 before it and 200 stored, a viewport of 900 gives 570, while one of 400
// leaves 70 and so gives 200.
void TParamGrid::fitHistoryColumn() {
    int column = -1;
    if (!m_view || m_view->Kind != evgMonitorLine || !m_view->FindColumn(ehiDrawHistory, column))
        return;
    int before = 0;
    for (int visual = 0; visual < m_header->visualIndex(column); ++visual)
        before += m_header->sectionSize(m_header->logicalIndex(visual));
    const int width =
        std::max(m_view->StoredColumnWidth(ehiDrawHistory), viewport()->width() - before - 30);
    if (m_header->sectionSize(column) == width)
        return;
    m_applyingWidths = true;
    m_header->resizeSection(column, width);
    m_ownWidths[column] = width;
    m_applyingWidths = false;
}

void TParamGrid::resizeEvent(QResizeEvent* e) {
    QTreeView::resizeEvent(e);
    fitHistoryColumn();
    if (m_frozen)
        updateFrozenColumns();
}

// Runs from the event queue, so the view or the separator may be gone by now. With the separator
// at 400 and the columns ending at 1000, a viewport of 700 scrolls to 300, one of 500 to 400 and
// one of 1200 to 0.
void TParamGrid::showComparedCopies() {
    if (!m_view)
        return;
    int separator = -1;
    if (!m_view->FindColumn(ehiSeparator, separator))
        return;
    const int last = m_header->logicalIndex(m_header->count() - 1);
    const int end = m_header->sectionPosition(last) + m_header->sectionSize(last);
    // As far as the copies' right end needs, the separator at most at the left.
    const int x = qMax(0, qMin(m_header->sectionPosition(separator), end - viewport()->width()));
    horizontalScrollBar()->setValue(x);
}

void TParamGrid::ApplyGridLines(bool on) {
    m_gridLines = on;
    viewport()->update();
}

// --- Events ----------------------------------------------------------------------------

void TParamGrid::keyPressEvent(QKeyEvent* e) {
    if (!m_view) {
        QTreeView::keyPressEvent(e);
        return;
    }
    // The view gets each key first; a key it takes does not reach the tree's own navigation.
    if (m_view->GridKey(GridKeyOf(e), e->key(), e->text())) {
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

void TParamGrid::mousePressEvent(QMouseEvent* e) {
    if (!m_view) {
        QTreeView::mousePressEvent(e);
        return;
    }
    // A click on a name's help mark opens the parameter's help page.
    if (e->button() == Qt::LeftButton) {
        // Returns before MousePressed and the base class, so opening the help neither changes the
        // selection nor sets m_pressOnCell for the release.
        if (TInvParam* param = HelpMarkAt(e->position().toPoint()); param && m_view && m_view->Context().Host()) {
            e->accept();
            m_view->Context().Host()->ShowParamHelp(param);
            return;
        }
    }
    // The view hears of the press before the base class changes the current cell and the
    // selection.
    m_view->MousePressed(e->button() == Qt::LeftButton);
    m_pressOnCell = indexAt(e->position().toPoint()).isValid();
    QTreeView::mousePressEvent(e);
}

const TInvParam* TParamGrid::HotHelp() const { return m_delegate->HotHelp; }

// Rebuilds the style option for the cell under the pointer, so that the delegate can work out
// where its help mark lies. Gives null outside the mark and for rows without an entry or
// parameter.
TInvParam* TParamGrid::HelpMarkAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (!m_view || !index.isValid())
        return nullptr;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (!m_delegate->HelpMarkRect(option, index).contains(pos))
        return nullptr;
    const TVGroupEntry* entry = static_cast<const TParamGridModel*>(model())->EntryAt(index);
    return entry ? entry->Param : nullptr;
}

void TParamGrid::mouseReleaseEvent(QMouseEvent* e) {
    QTreeView::mouseReleaseEvent(e);
    if (!m_view)
        return;
    const QModelIndex index = indexAt(e->position().toPoint());
    // Both press and release must be on a cell, though not the same one; the column under the
    // release is the one reported.
    if (e->button() == Qt::LeftButton && m_pressOnCell && index.isValid())
        m_view->ColumnClicked(index.column());
    m_pressOnCell = false;
}

void TParamGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_view) {
        QTreeView::mouseDoubleClickEvent(e);
        return;
    }
    QTreeView::mouseDoubleClickEvent(e);
    // Checked again because the base class emits signals, and a slot may have ended the view
    // meanwhile.
    if (m_view)
        m_view->DoubleClicked();
}

void TParamGrid::wheelEvent(QWheelEvent* e) {
    // While a drop-down list is open the wheel belongs to the list.
    if (qobject_cast<QComboBox*>(m_delegate->Editor())) {
        e->ignore();
        return;
    }
    QTreeView::wheelEvent(e);
}

void TParamGrid::paintEvent(QPaintEvent* e) {
    if (!m_view) {
        QTreeView::paintEvent(e);
        return;
    }
    m_view->BeforePaint();
    QTreeView::paintEvent(e);
    // Published after painting, so the view gets the positions of the rows as they were just
    // drawn.
    publishGeometry();
    // The frozen columns' marks change with the grid's.
    if (m_frozen && m_frozen->isVisible())
        m_frozen->viewport()->update();
}

void TParamGrid::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QTreeView::drawRow(painter, option, index);
    if (!m_gridLines)
        return;
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    const QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    for (int c = 0; c < m_header->count(); ++c) {
        // The line takes the section's last pixel: a column at 100 that is 80 wide gets it at x =
        // 179.
        const int x = m_header->sectionViewportPosition(c) + m_header->sectionSize(c) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}

void TParamGrid::SetHotHelp(const TInvParam* param) {
    // Mouse moves arrive constantly; without this test each one would repaint the whole viewport.
    if (m_delegate->HotHelp == param)
        return;
    m_delegate->HotHelp = param;
    // The hand over a help mark, the arrow elsewhere.
    if (param)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    viewport()->update();
}

bool TParamGrid::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::MouseMove)
        SetHotHelp(HelpMarkAt(static_cast<QMouseEvent*>(e)->position().toPoint()));
    else if (e->type() == QEvent::Leave)
        SetHotHelp(nullptr);
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        const QString hint = index.isValid() ? CellHintAt(index.row(), index.column()) : QString();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport());
        // Tool tips are settled here, so the base class does not look for one in the model.
        return true;
    }
    return QTreeView::viewportEvent(e);
}

QString TParamGrid::CellHintAt(int row, int column) const {
    if (!m_view)
        return {};
    const TVGroupEntry* entry = m_view->RowEntry(row);
    if (!entry)
        return {};
    const int id = m_view->ColumnHeaderID(column);
    QString text = m_view->CellText(entry, id);
    // The text is dropped when it fits its cell and stays inside the grid.
    const int textWidth = fontMetrics().horizontalAdvance(text);
    const int left = m_header->sectionViewportPosition(column);
    // A text 90 wide in a column of 120 starting at 200, with a viewport of 400, is dropped: 120
    // >= 110 and 330 <= 400. In a column of 100 it is kept. CellHint is asked in both cases.
    if (GridColumnWidth(column) >= textWidth + 20 && left + textWidth + 40 <= viewport()->width())
        text.clear();
    return m_view->CellHint(entry, id, text);
}

// --- Geometry, focus, sort glyphs ---------------------------------------------------------

void TParamGrid::publishGeometry() {
    // Collects the rows in sight with their entries, parameters and rectangles, plus selection,
    // focus and header height, and hands them to the view. Called after painting and when the
    // selection or the current row changes.
    if (!m_view)
        return;
    RGridGeometry g;
    const int rows = model()->rowCount();
    if (rows > 0 && model()->columnCount() > 0) {
        const QModelIndex top = indexAt(QPoint(1, 1));
        // Starts at the topmost visible row, or at row 0 if no row lies there, and stops at the
        // first row below the viewport, so long lists cost no more than what is shown.
        for (int r = top.isValid() ? top.row() : 0; r < rows; ++r) {
            const QRect rect = visualRect(model()->index(r, 0));
            if (rect.top() > viewport()->height())
                break;
            const TVGroupEntry* entry = m_view->RowEntry(r);
            // The three lists grow together, so one position means the same row in each; a row
            // without an entry adds nulls rather than being skipped.
            g.Rows.append(entry);
            g.Params.append(entry ? entry->Param : nullptr);
            g.RowRects.append(QRect(0, rect.top(), viewport()->width(), rect.height()));
        }
    }
    for (TVGroupEntry* e : m_view->SelectedEntries())
        g.Selected.insert(e);
    g.Focused = m_view->FocusedEntry();
    g.ActiveControl = GridHasFocus();
    g.HeaderHeight = header()->isHidden() ? 0 : header()->height();
    int trendColumn = -1;
    if (m_view->FindColumn(ehiDrawHistory, trendColumn))
        g.TrendColumnWidth = GridColumnWidth(trendColumn);
    m_view->PublishGeometry(std::move(g), this);
}

void TParamGrid::focusMoved(QWidget* now) {
    if (!m_view)
        return;
    // Leaving the grid cancels an open edit.
    if (m_delegate->Editor() && (!now || (now != this && !isAncestorOf(now))))
        m_view->EndEdit();
}

void TParamGrid::updateSortIndicator() {
    if (!m_view)
        return;
    const int id = m_view->SortHeaderID();
    int column = -1;
    // The range test depends on the order of the header ids. A sort by one of these columns shows
    // no arrow, except in a template view.
    const bool colourSort = m_view->Kind != evgTemplate && id >= ehiRange && id <= ehiActualValue;
    // FindColumn comes first because it also fills in column, which the indicator needs below.
    if (!m_view->FindColumn(id, column) || colourSort || m_view->Kind == evgProperties) {
        m_header->setSortIndicatorShown(false);
        return;
    }
    m_header->setSortIndicatorShown(true);
    m_header->setSortIndicator(column, Qt::AscendingOrder);
}
