// TVisualGroup: showing, selection, focus, the highlight, repaints, column
// widths and layout, and the geometry the grid publishes.

#include "views/VisualGroup.h"

#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "views/GridControl.h"
#include "views/HeaderColumn.h"
#include "views/ParamGridModel.h"
#include "views/ViewContext.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {

// Drives a group's grid from the data side: rows and columns live in m_rows and m_columns,
// selection and focus in the model's QItemSelectionModel, and the Grid widget may be missing, so
// the methods test it before use. Selecting, focusing and scrolling turn an entry into its row
// with RowOf and do nothing when it has none. Other threads do not touch the model or the widget;
// they read m_geometry, which PublishGeometry replaces under m_geometryLock. Column order and
// widths are turned into settings values and back, with defaults where nothing usable is stored.
constexpr qint32 HighlightMs = 6000;
constexpr qint32 HighlightRedMs = 180;
constexpr qint32 HighlightBlackMs = 50;

// Without an application object there is no thread to compare with, so the caller counts as the
// main thread and takes the direct path.
bool OnMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// --- Showing -------------------------------------------------------------------------

void TVisualGroup::Show(bool show) {
    // Compare mode of a template does not survive a show or a hide; templateCellMarks and
    // templateWeight read this flag.
    TemplateCompare = false;
    m_shown = show;
    // The card in the slot may have changed since the view was last shown.
    if (show && OptionSlotView)
        FillOptionSlotView();
    TViewHost* host = Context().Host();
    // A group without a grid, or with one that sits in the holder, is shown by the host. A grid
    // outside the holder is shown directly, with its column widths applied before it appears. With
    // neither host nor grid only m_shown changes.
    if (host && (!Grid || Grid->InViewHolder())) {
        host->ShowInHolder(this, show);
    } else if (Grid) {
        if (show)
            Grid->ApplyColumnWidths();
        Grid->ShowGrid(show);
    }
    // Runs last, because the refill of a slot view above replaces the rows. An entry that already
    // has the focus keeps it; otherwise the first row gets both focus and selection, as
    // SetFocusedEntry alone selects nothing.
    if (show && !FocusedEntry() && !m_rows.isEmpty()) {
        SetFocusedEntry(m_rows.first());
        SelectEntry(m_rows.first());
    }
}

void TVisualGroup::BringToFront() {
    if (Grid && m_shown) {
        Grid->BringGridToFront();
        Grid->RepaintGrid();
    }
}

// Compares addresses only and dereferences nothing. The null test keeps a null argument from
// matching a group that has no grid object yet.
bool TVisualGroup::OwnsTree(const void* grid) const {
    return grid && grid == static_cast<const void*>(m_gridObject.data());
}

// --- Selection and focus ---------------------------------------------------------------

QItemSelectionModel* TVisualGroup::SelectionModel() const {
    return m_model->Selection();
}

// Clears the selection but leaves the current index, so FocusedEntry still returns the same entry
// afterwards.
void TVisualGroup::UnselectAll() {
    SelectionModel()->clearSelection();
}

void TVisualGroup::SelectAll() {
    // With no rows or no columns the bottom right index below would be built from -1.
    if (m_rows.isEmpty() || m_columns.isEmpty())
        return;
    const QItemSelection all(m_model->index(0, 0),
                             m_model->index(int(m_rows.size() - 1), int(m_columns.size() - 1)));
    SelectionModel()->select(all, QItemSelectionModel::Select);
}

// Adds the whole row to the selection without clearing what is selected already; a caller that
// wants just this row calls UnselectAll first, as FocusParam does.
void TVisualGroup::SelectEntry(TVGroupEntry* entry) {
    const qsizetype row = RowOf(entry);
    if (row < 0 || m_columns.isEmpty())
        return;
    SelectionModel()->select(m_model->index(int(row), 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TVisualGroup::SelectParam(TInvParam* param) {
    SelectEntry(FindEntry(param));
}

bool TVisualGroup::IsEntrySelected(const TVGroupEntry* entry) const {
    if (!entry)
        return false;
    // The selection model belongs to the main thread. Other threads get the answer from the last
    // published geometry, which can lag behind the live selection.
    if (!OnMainThread()) {
        QMutexLocker lock(&m_geometryLock);
        return m_geometry.Selected.contains(entry);
    }
    const qsizetype row = RowOf(entry);
    return row >= 0 && SelectionModel()->isRowSelected(int(row), QModelIndex());
}

// Walks m_rows, so the list comes in display order and not in the order of selecting. A row counts
// when the selection covers the whole row, which is how SelectEntry marks it.
QList<TVGroupEntry*> TVisualGroup::SelectedEntries() const {
    QList<TVGroupEntry*> list;
    const QItemSelectionModel* selection = SelectionModel();
    for (qsizetype r = 0; r < m_rows.size(); ++r)
        if (selection->isRowSelected(int(r), QModelIndex()))
            list.append(m_rows[r]);
    return list;
}

TVGroupEntry* TVisualGroup::FirstSelectedEntry() const {
    const QItemSelectionModel* selection = SelectionModel();
    for (qsizetype r = 0; r < m_rows.size(); ++r)
        if (selection->isRowSelected(int(r), QModelIndex()))
            return m_rows[r];
    return nullptr;
}

TInvParam* TVisualGroup::FirstSelectedParam() const {
    const TVGroupEntry* e = FirstSelectedEntry();
    return e ? e->Param : nullptr;
}

TVGroupEntry* TVisualGroup::FocusedEntry() const {
    const QModelIndex current = SelectionModel()->currentIndex();
    return current.isValid() ? RowEntry(current.row()) : nullptr;
}

void TVisualGroup::SetFocusedEntry(TVGroupEntry* entry) {
    const qsizetype row = RowOf(entry);
    if (row < 0 || m_columns.isEmpty())
        return;
    // Keeps the column the user was in and falls back to the first one when nothing is current.
    // NoUpdate moves the focus without changing the selection.
    const QModelIndex current = SelectionModel()->currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    SelectionModel()->setCurrentIndex(m_model->index(int(row), column),
                                      QItemSelectionModel::NoUpdate);
}

void TVisualGroup::ScrollToEntry(TVGroupEntry* entry) {
    const qsizetype row = RowOf(entry);
    if (row >= 0 && Grid)
        Grid->ScrollToRow(int(row));
}

void TVisualGroup::RemoveSelected() {
    // Takes the full list before the first removal, because removing an entry while walking the
    // rows could shift the rows still to be tested.
    const QList<TVGroupEntry*> selected = SelectedEntries();
    for (TVGroupEntry* e : selected)
        RemoveEntry(e);
}

// --- Highlight -----------------------------------------------------------------------

void TVisualGroup::FocusParam(TInvParam* param, bool highlight) {
    TVGroupEntry* e = FindEntry(param);
    if (!m_shown || !e || RowOf(e) < 0)
        return;
    // The old selection has to go first, since SelectEntry only adds rows.
    UnselectAll();
    if (Grid)
        Grid->FocusGrid();
    ScrollToEntry(e);
    SetFocusedEntry(e);
    SelectEntry(e);
    if (highlight) {
        // HighlightTick does the rest. Starting with HighlightRed set makes CellMarks frame the
        // row at the next paint instead of after a first dark phase.
        HighlightEntry = e;
        HighlightRemaining = HighlightMs;
        HighlightElapsed = 0;
        HighlightRed = true;
        InvalidateView();
    }
}

void TVisualGroup::HighlightTick(qint32 elapsedMs) {
    if (HighlightRemaining <= 0)
        return;
    HighlightRemaining -= elapsedMs;
    // Ends when the time is used up (also exactly), so that no row stays
    // framed when the ticks add up to the highlight's time.
    if (HighlightRemaining <= 0) {
        StopHighlight();
        return;
    }
    if (!HighlightEntry)
        return;
    // The limits are strict and the overshoot is dropped, so the blink depends on the tick length.
    // With ticks of 60 ms red passes 60, 120 and 180 and flips at 240, while black flips at the
    // first 60, which is over 50.
    HighlightElapsed += elapsedMs;
    const bool change = HighlightRed ? HighlightElapsed > HighlightRedMs
                                     : HighlightElapsed > HighlightBlackMs;
    if (change) {
        HighlightRed = !HighlightRed;
        HighlightElapsed = 0;
        const qsizetype row = RowOf(HighlightEntry);
        if (row >= 0)
            m_model->RowsChanged(int(row), int(row));
    }
}

void TVisualGroup::StopHighlight() {
    // Looked up before HighlightEntry is cleared, because the row still needs one change notice to
    // be repainted without its frame.
    const qsizetype row = RowOf(HighlightEntry);
    HighlightEntry = nullptr;
    HighlightRemaining = 0;
    HighlightElapsed = 0;
    HighlightRed = false;
    if (row >= 0)
        m_model->RowsChanged(int(row), int(row));
}

// --- Repaints and the geometry for other threads ------------------------------------

void TVisualGroup::InvalidateView() {
    if (OnMainThread()) {
        if (Grid)
            Grid->RepaintGrid();
        return;
    }
    // The monitor's drawing thread: the grid repaints on its own thread.
    QMutexLocker lock(&m_geometryLock);
    // The lock keeps PublishGeometry from swapping m_gridObject during this call. RepaintGrid is
    // found by its name at run time, so renaming it there without changing this string still
    // compiles but no longer repaints.
    if (m_gridObject)
        QMetaObject::invokeMethod(m_gridObject.data(), "RepaintGrid", Qt::QueuedConnection);
}

// Compares each parameter's ChangeCount with the count last seen by its entry. The seen count is
// updated also for entries without a row, so a change is reported at most once.
void TVisualGroup::RepaintChangedRows() {
    QList<int> changed;
    for (const auto& e : m_entries) {
        if (!e->Param || e->Param->ChangeCount == e->SeenChangeCount)
            continue;
        e->SeenChangeCount = e->Param->ChangeCount;
        const qsizetype row = RowOf(e.get());
        if (row >= 0)
            changed.append(int(row));
    }
    // m_entries need not be in row order, and the run search below needs ascending rows. Rows 7,
    // 3, 2, 4 become 2, 3, 4, 7 and give two notices, 2 to 4 and 7 to 7.
    std::sort(changed.begin(), changed.end());
    // One notice per run of neighbouring rows.
    for (qsizetype i = 0; i < changed.size();) {
        qsizetype j = i;
        while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1)
            ++j;
        m_model->RowsChanged(changed[i], changed[j]);
        i = j + 1;
    }
}

// Stores the new geometry and grid object together under the lock. The comparison has to come
// before the move, which empties the argument. The listener hears of changed geometry only; a new
// grid object with equal geometry is stored silently.
void TVisualGroup::PublishGeometry(RGridGeometry geometry, QObject* grid) {
    bool changed = false;
    std::function<void()> listener;
    {
        QMutexLocker lock(&m_geometryLock);
        changed = !(m_geometry == geometry);
        m_geometry = std::move(geometry);
        m_gridObject = grid;
        listener = m_geometryListener;
    }
    // Told outside the lock: the listener may read the geometry.
    if (changed && listener)
        listener();
}

void TVisualGroup::SetGeometryListener(std::function<void()> listener) {
    QMutexLocker lock(&m_geometryLock);
    m_geometryListener = std::move(listener);
}

// Returns a copy made under the lock, so the caller can work through it while the grid publishes a
// newer one.
RGridGeometry TVisualGroup::GeometrySnapshot() const {
    QMutexLocker lock(&m_geometryLock);
    return m_geometry;
}

QRect TVisualGroup::GetEntryRect(const TVGroupEntry* entry) const {
    QMutexLocker lock(&m_geometryLock);
    // Rows and RowRects run in parallel, so one index serves both. An entry that was not in the
    // published rows gets an empty rectangle.
    const qsizetype i = m_geometry.Rows.indexOf(entry);
    return i >= 0 ? m_geometry.RowRects[i] : QRect();
}

bool TVisualGroup::IsActiveControl() const {
    if (OnMainThread() && Grid)
        return Grid->GridHasFocus();
    QMutexLocker lock(&m_geometryLock);
    return m_geometry.ActiveControl;
}

QRect TVisualGroup::GetLastRowRect(qint32 column) const {
    QMutexLocker lock(&m_geometryLock);
    // The published rows must end with the group's last row. If they end earlier, or with a row
    // that is no longer the last, there is no valid rectangle and an empty one is returned.
    if (m_rows.isEmpty() || m_geometry.Rows.isEmpty() || m_geometry.Rows.last() != m_rows.last())
        return {};
    QRect r = m_geometry.RowRects.last();
    if (Grid && column >= 0 && column < m_columns.size()) {
        // Adds up the widths of the columns displayed before this one. With displayed widths 80,
        // 120 and 60 the third column starts at 200 and is 60 wide. The width is set after the
        // left edge, because setLeft keeps the right edge and so changes the width.
        int left = 0;
        for (int c : Grid->DisplayOrder()) {
            if (c == column)
                break;
            left += Grid->GridColumnWidth(c);
        }
        r.setLeft(left);
        r.setWidth(Grid->GridColumnWidth(column));
    }
    return r;
}

// --- Columns -------------------------------------------------------------------------

qint32 TVisualGroup::StoredColumnWidth(int headerId) const {
    const TSettings* settings = Context().Settings();
    if (const auto key = ColumnWidthKey(headerId); settings && key)
        if (const qint32 width = settings->Int(*key); width > 0)
            return width;
    return DefaultColumnWidth(headerId);
}

qint32 TVisualGroup::ColumnWidth(int headerId) const {
    int column = -1;
    if (!FindColumn(headerId, column))
        return 0;
    // The value columns of a preview have a fixed width, whatever the grid or the settings say.
    if (Kind == evgPreview && (headerId == ehiOFFLineEdit || headerId == ehiActualValue))
        return 170;
    return Grid ? Grid->GridColumnWidth(column) : StoredColumnWidth(headerId);
}

// Writes only what the grid really shows: a column that is not in this view, or has no width key,
// leaves the stored width as it was. SaveColumnWidths relies on this when it passes ids the view
// may not have.
void TVisualGroup::StoreColumnWidth(int headerId) {
    int column = -1;
    TSettings* settings = Context().Settings();
    const auto key = ColumnWidthKey(headerId);
    if (!settings || !key || !Grid || !FindColumn(headerId, column))
        return;
    settings->SetOption(*key, Grid->GridColumnWidth(column));
}

void TVisualGroup::SaveColumnWidths() {
    for (int id : {ehiIdentifier, ehiName, ehiIdentifier2, ehiDescription, ehiRange, ehiRange2,
                   ehiDefault, ehiOFFLineEdit, ehiActualValue, ehiStatus, ehiGenProperty,
                   ehiGenValue, ehiIOAREA, ehiRTE, ehiActionProcess, ehiUnit, ehiFunction,
                   ehiOFFLineEdit2})
        StoreColumnWidth(id);
}

// Writes pairs of header id and a nonzero number, the form MakeColumnOrder reads, in the order the
// user sees. Without a grid the order of m_columns stands in.
QVariant TVisualGroup::GetColumnLayout() const {
    QVariantList layout;
    QList<int> order;
    if (Grid) {
        order = Grid->DisplayOrder();
    } else {
        for (int c = 0; c < m_columns.size(); ++c)
            order.append(c);
    }
    for (int c : order) {
        layout.append(ColumnHeaderID(c, 0));
        layout.append(100);
    }
    return layout;
}

void TVisualGroup::ColumnMoved() {
    EndEdit();
    if (!Context().FollowsColumnMoves())
        return;
    // The notice goes through QueueProc instead of being sent from here. CallGuard goes with it
    // because the lambda holds this group's pointer.
    Context().Services().QueueProc(
        nullptr, [this](QObject*) { Context().TellColumnsMoved(this); }, CallGuard());
}

void TVisualGroup::AddOrRemoveColumn(bool remove, int headerId) {
    QList<int> ids = m_columns;
    const qsizetype at = ids.indexOf(headerId);
    if (remove) {
        if (at < 0)
            return;
        ids.removeAt(at);
    } else {
        ids.append(headerId);
    }
    // The sort column is kept as an index, which shifts when columns change, so it is carried over
    // by header id. Sorted by the third column, removing the first turns index 2 into 1; removing
    // the sorted column itself leaves -1.
    const int sortId = SortHeaderID();
    m_model->BeginReset();
    m_columns = ids;
    m_sortColumn = int(m_columns.indexOf(sortId));
    m_model->EndReset();
    if (Grid)
        Grid->ApplyColumnWidths();
}

int TVisualGroup::EditColumn() const {
    // The order is a priority: the first of these columns the view has is the one to edit.
    for (int id : {ehiOFFLineEdit, ehiGenValue, ehiTemplateSetting}) {
        int column = -1;
        if (FindColumn(id, column))
            return column;
    }
    return -1;
}

// Reads a flat list of pairs, id and shown flag, where zero hides the column. The values 5, 100,
// 7, 0, 9 give just id 5: 7 is hidden and 9 has no partner. A value that is no list, an unset one
// included, throws EQvError, which StoredColumnOrder catches. List items that are not numbers
// become 0.
QList<int> MakeColumnOrder(const QVariant& stored, bool actualSettingMode) {
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != qMetaTypeId<QList<int>>()
        && stored.typeId() != qMetaTypeId<QList<qint32>>())
        throw EQvError(QStringLiteral("Order array error"));
    QList<int> values;
    if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : stored.toList())
            values.append(v.toInt());
    } else {
        values = stored.value<QList<int>>();
    }
    QList<int> ids;
    bool actualTaken = false;
    for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
        if (values[i + 1] == 0)
            continue;
        int id = values[i];
        // In this mode the actual setting takes the place of the user setting, the ranges change
        // to their matching columns, and the default column is left out.
        if (actualSettingMode) {
            if (id == ehiDefault)
                continue;
            if (id == ehiOFFLineEdit)
                id = ehiActualValue;
            else if (id == ehiRange)
                id = ehiRange2;
            else if (id == ehiRangeLow)
                id = ehiRangeLowAS;
            else if (id == ehiRangeHigh)
                id = ehiRangeHighAS;
        }
        // The actual setting shows once, also where the user setting became it.
        if (id == ehiActualValue) {
            if (actualTaken)
                continue;
            actualTaken = true;
        }
        ids.append(id);
    }
    return ids;
}

QList<int> MinimalColumnOrder() {
    return {ehiIdentifier, ehiIdentifier};
}

QList<int> StoredColumnOrder(const TSettings* settings, bool actualSettingMode,
                             TTroubleReport* report) {
    if (!settings)
        return MinimalColumnOrder();
    try {
        return MakeColumnOrder(settings->Option(TOptionKey::ViewColumns), actualSettingMode);
    } catch (const EQvError& e) {
        // A layout that is no list (a hand-edited or foreign configuration)
        // would fail every view made from it: the default layout stands in.
        if (report)
            report->AddLine(e.message() + QStringLiteral(": the stored column layout (setting ")
                            + QString::number(OptionSpec(TOptionKey::ViewColumns).Id)
                            + QStringLiteral(") is no list; the default layout is used"));
    }
    // The default goes through the same parser and can throw as well; the minimal order is the
    // last resort, so this function does not pass on an EQvError.
    try {
        return MakeColumnOrder(settings->Default(TOptionKey::ViewColumns), actualSettingMode);
    } catch (const EQvError&) {
        return MinimalColumnOrder();
    }
}
