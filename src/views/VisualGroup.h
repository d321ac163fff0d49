#pragma once

// A parameter view: one list of parameter rows of an inverter (its master
// view "All parameters", a parameter group, a property view, a monitor view)
// shown in a grid. This is the view's model: its entries in insertion order,
// the rows of the visible entries in grid order, its column ids and the
// dependency-ordered walk that applies values so that a parameter comes after
// those whose ChangeUS procedures change it. The grid that paints it lives in
// views/ui.

#include "common/InverterValue.h"
#include "common/PtrHashIndex.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/ParamViewSink.h"

#include <QList>

#include <algorithm>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TInvParam;
class TParamOwner;
class TTemplateViewLink;
struct TTemplateData;
class TIniLikeFileEngine;
class TParamGridModel;
class QItemSelectionModel;
class QObject;
class TGridControl;
class TSettings;
class TTroubleReport;
class TViewContext;

enum Enum_VGroupKind : quint8 {
    evgParamGroup = 0,
    evgTemplate = 1,
    evgMaster = 2,
    evgProperties = 3,
    evgMonitor = 4,
    evgMonitorLine = 5,
    evgPreview = 6,
};

// One entry (row) of a view.
struct TVGroupEntry {
    TInvParam* Param = nullptr; // nullptr for a template row
    TTemplateData* TemplateRow = nullptr;
    bool HasRow = false; // false for a parameter that is not visible
    qint32 StatusIcon = 0;
    qint32 SeenChangeCount = 0;
    bool Compared = false;
    bool Differs = false;
    bool WalkInProgress = false;
    bool WalkVisited = false;
    bool Greyed = false;
    bool SlotSelector = false;
    // The entry's place in its group's grid order, kept by the group so that
    // TVisualGroup::RowOf takes constant time; -1 while it has no row.
    qsizetype Row = -1;
};

// Colours of the cell marks.
enum Enum_MarkColour : quint8 {
    emcNone = 0,
    emcRed = 1,
    emcYellow = 2,
    emcMoneyGreen = 3, // RGB 192, 220, 192
    emcGray = 4,
    emcMark = 5, // RGB 255, 175, 127
};

// How one cell is painted, worked out when it is painted and never stored.
struct RCellMarks {
    Enum_MarkColour Fill = emcNone;  // the whole cell
    Enum_MarkColour Frame = emcNone; // an outline of width 1
    bool DefaultMark = false;        // the triangle at the bottom left
    bool SmallMark = false;          // the small triangle
    bool Highlight = false;          // a red outline of width 2 (the blinking row)
    bool GreyText = false;
    qint32 StatusIcon = -1; // icon index (28 unchanged, 29 changed); -1 none
};

// Where the rows of a view are on screen, published by its grid for the
// monitor's drawing thread, which must not touch widgets.
// The thread compares the entries and reads the parameters (which outlive
// their rows while the monitor's lock is held); it never reads an entry.
struct RGridGeometry {
    QList<const TVGroupEntry*> Rows;  // the rows on screen, top first
    QList<TInvParam*> Params;         // their parameters (nullptr for a template row)
    QList<QRect> RowRects;            // their rectangles in grid coordinates
    QSet<const TVGroupEntry*> Selected;
    const TVGroupEntry* Focused = nullptr;
    bool ActiveControl = false;
    int HeaderHeight = 0;             // the grid's header above the rows
    int TrendColumnWidth = 0;         // width of the trend column (55); 0 none
    // Compared element by element: QList's own comparison hands an empty
    // list's null data to memcmp.
    bool operator==(const RGridGeometry& o) const {
        auto same = [](const auto& a, const auto& b) { return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend()); };
        return same(Rows, o.Rows) && same(Params, o.Params) && same(RowRects, o.RowRects) && Selected == o.Selected &&
               Focused == o.Focused && ActiveControl == o.ActiveControl && HeaderHeight == o.HeaderHeight &&
               TrendColumnWidth == o.TrendColumnWidth;
    }
};

// The keys the grid hands to its view.
enum Enum_GridKey : quint8 {
    egkOther = 0,
    egkEnter,
    egkEscape,
    egkUp,
    egkDown,
    egkInsert,
    egkDelete,
    egkDigitOrMinus,
};

class TVisualGroup : public TParamViewSink {
public:
    // A view of a kind with the given columns (Enum_HeaderID values), bound to
    // an inverter (nullptr for project and production-line property views).
    // It starts hidden and named "Untitled". `context` answers what the view
    // asks of the program around it; it outlives the view, or lets the view
    // go of it as it goes.
    TVisualGroup(const QList<int>& headerIds, TParamOwner* inverter, Enum_VGroupKind kind,
                 TViewContext& context);
    ~TVisualGroup() override;
    TVisualGroup(const TVisualGroup&) = delete;
    TVisualGroup& operator=(const TVisualGroup&) = delete;

    Enum_VGroupKind Kind;
    QString Name;
    TParamOwner* Inverter; // cleared by the owner before the view is freed
    TTemplateViewLink* Template = nullptr; // the template of a template view
    bool BulkAdd = false;   // AddParam leaves the sorting to a final Resort
    bool PanelOrder = true; // identifiers sort in operating-panel group order
    bool MonitorActive = false;
    qint32 DiffCount = 0;
    qint32 SavedSortColumn = -1;
    bool Destroying = false;
    bool ActualColumnGreyed = false; // the inverter was off-line when painting began
    bool TemplateCompare = false;
    bool LeftButtonDown = false;
    // The open in-place edit: its row and column index; none / -1.
    TVGroupEntry* EditingEntry = nullptr;
    qint32 EditingColumn = -1;
    // --- Set by the parameter filter that made the view
    TVisualGroup* ParentView = nullptr; // the group one level up (subgroups)
    bool Hidden = false;                // not shown in the project tree
    bool AllParamsPosAfterThis = false; // of a filter group
    bool PlacedAfterFilterGroup = false; // of the master view
    bool PreferablyShowFirst = false;
    bool ActualSettingsView = false;     // columns of actual settings
    bool CollectsRemainingParams = false;
    QString FilterLetter; // the group letter it collected parameters of
    QString FilterCode;   // the two-letter group code it collected parameters of
    // --- Option-slot view: the fixed layout of the fieldbus card in a slot
    bool OptionSlotView = false;
    qint32 OptionSlot = 0;      // 1..3
    qint32 OptionCardKind = 0;  // 1 Modbus TCP/IP, 2 EtherCAT, 3 Profinet
    QString SlotCaption;        // the card's caption above the grid
    QString SlotHint;           // which settings start the drive over the bus
    // The row that blinks after FocusParam with highlight.
    TVGroupEntry* HighlightEntry = nullptr;
    qint32 HighlightElapsed = 0;
    qint32 HighlightRemaining = 0;
    bool HighlightRed = false;

    // What the view asks of the program around it, and whom it tells. Not
    // asked once the context has gone (HasContext false): the view only goes.
    TViewContext& Context() const;
    bool HasContext() const { return m_context != nullptr; }
    // Its context is going: the view lets go of it.
    void ContextGone() { m_context = nullptr; }

    // The item model of the rows in grid order and its selection (the
    // current index is the focused row).
    TParamGridModel* Model() const { return m_model.get(); }
    QItemSelectionModel* SelectionModel() const;
    // The grid that shows the view; nullptr while none does. Set by the grid.
    TGridControl* Grid = nullptr;

    // --- Entries -----------------------------------------------------------------
    // Adds an entry for the parameter, with a row when it is visible; nullptr
    // for nullptr or a parameter already present. A parameter group keeps the
    // order of its inverter's master view. Re-sorts unless BulkAdd is set
    // (also when nothing was added).
    TVGroupEntry* AddParam(TInvParam* param);
    // As AddParam, with a row only when `withRow` (a visible parameter's
    // row, or none for a parameter kept hidden in this view).
    TVGroupEntry* AddParam(TInvParam* param, bool withRow);
    void RemoveEntry(TVGroupEntry* entry);
    void Clear();
    qint32 Count() const { return qint32(m_entries.size()); }
    TVGroupEntry* FindEntry(const TInvParam* param) const;
    // The first row whose parameter's identifier matches loosely.
    TVGroupEntry* FindEntryByName(const QString& identifier) const;
    // Insertion index of the parameter; -1 when absent.
    qint32 IndexOfParam(const TInvParam* param) const;
    // The entries in insertion order.
    QList<TVGroupEntry*> Entries() const;

    // The rows in grid order; entries without a row are never reached.
    TVGroupEntry* FirstEntry() const;
    TVGroupEntry* NextEntry(const TVGroupEntry* entry) const;
    QList<TInvParam*> VisibleParams() const;
    // The rows in grid order.
    qsizetype RowCount() const { return m_rows.size(); }
    TVGroupEntry* RowEntry(qsizetype row) const {
        return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
    }
    qsizetype RowOf(const TVGroupEntry* entry) const;

    // --- Sorting ---------------------------------------------------------------------
    // Sorts the rows again by the sort column (ascending; property views
    // keep insertion order; ties by identifier in the panel-order flag's
    // group order).
    void Resort();
    // The header id of the sort column; 0 when there is none.
    qint32 SortHeaderID() const;
    // The sort comparison: negative when `a` comes first, 0 when the column
    // does not decide.
    int CompareEntries(const TVGroupEntry* a, const TVGroupEntry* b, int headerId) const;
    // Makes the column of the header id the sort column and sorts (nothing
    // when the view has no such column).
    void SortByColumn(qint32 headerId);
    void SortDifferencesFirst();
    // A click on the header of column index `column` at x within the header
    // (the column's left edge and width given): a compare glyph toggles the
    // column's comparison, a sortable column becomes the sort column.
    void HeaderClick(int column, int x, int columnLeft, int columnWidth);
    // The compare glyph of a column (51 included, 52 excluded, 0 none).
    int CompareGlyph(int headerId) const { return m_compareGlyphs.value(headerId, 0); }
    void SetCompareGlyph(int headerId, int glyph);
    // Whether the compare glyph's area contains x (header coordinates).
    static bool InCompareGlyph(int x, int columnLeft, int columnWidth);

    // --- Filled by a definition-file load -----------------------------------------
    void AddLoadedParam(TInvParam* param) override { AddParam(param); }
    void AddHiddenParam(TInvParam* param) override { AddParam(param, false); }
    // A load adds its rows to the grid's model at its end, all at once.
    void BeginBulkAdd() override {
        BulkAdd = true;
        m_deferRows = true;
    }
    void EndBulkAdd() override;

    // --- Columns -------------------------------------------------------------------
    // The columns in order: a monitor view shows no default and user-setting
    // columns and the identifier with the inverter's name; a preview shows no
    // status column.
    void SetColumns(const QList<int>& headerIds);
    const QList<int>& Columns() const { return m_columns; }
    // The header id of a column index; `def` outside the columns.
    int ColumnHeaderID(int column, int def = -1) const {
        return column >= 0 && column < m_columns.size() ? m_columns[column] : def;
    }
    bool FindColumn(int headerId, int& column) const;
    // The width of the view's column of the id (the grid's, else the
    // stored one); 0 when the view has no such column.
    qint32 ColumnWidth(int headerId) const;
    // The width stored for the column kind (settings entry 100 + id) in the
    // context's settings.
    qint32 StoredColumnWidth(int headerId) const;
    void StoreColumnWidth(int headerId);
    void SaveColumnWidths();
    // The columns in display order as [id, 100, id, 100, ...].
    QVariant GetColumnLayout() const;
    // Columns may be dragged to another place (parameter groups and master).
    bool ColumnsMovable() const { return Kind == evgParamGroup || Kind == evgMaster; }
    // The user dragged a column: the layout is stored and applied to every
    // parameter view through the deferred-call queue.
    void ColumnMoved();
    void AddOrRemoveColumn(bool remove, int headerId);
    // The column the keys and the double click edit: User setting, else
    // Value, else Template Setting; -1 when none.
    int EditColumn() const;

    // --- Painting and hints --------------------------------------------------------------
    // Before each paint: the actual column greyed while the inverter is off-line.
    void BeforePaint();
    RCellMarks CellMarks(const TVGroupEntry* entry, int headerId, bool selected) const;
    bool ShowsDefaultMark(const TInvParam* param) const;
    // The hint of a cell: `textPart` (the cell's text when it does not fit
    // the cell, else empty; the grid decides) followed by the identifier
    // lines, the out-of-range text and the debug lines.
    QString CellHint(const TVGroupEntry* entry, int headerId, QString textPart) const;
    // The cell's text (the item model's display text).
    QString CellText(const TVGroupEntry* entry, int headerId) const;

    // --- Selection, focus, geometry ---------------------------------------------------
    // The grid publishes its geometry after painting and selection changes;
    // any thread may read it.
    void PublishGeometry(RGridGeometry geometry, QObject* grid);
    // A copy of the published geometry (any thread).
    RGridGeometry GeometrySnapshot() const;
    // Called on the publishing thread when a published geometry differs
    // from the one before (the monitor's drawing thread waits for it while
    // it has nothing to draw); empty: none.
    void SetGeometryListener(std::function<void()> listener);
    // The monitor's latest picture of the trend column, which the grid
    // copies into the cells of column 55 (main thread only).
    void SetTrendImage(const QImage& image) { m_trendImage = image; }
    const QImage& TrendImage() const { return m_trendImage; }
    QRect GetEntryRect(const TVGroupEntry* entry) const;
    bool IsEntrySelected(const TVGroupEntry* entry) const;
    bool IsActiveControl() const;
    // Repaints the view's grid; callable from any thread.
    void InvalidateView();
    // Repaints the rows whose parameter's change counter moved since they
    // were last repainted; the item model reports only those rows changed.
    void RepaintChangedRows();

    // --- Editing -----------------------------------------------------------------------
    bool IsCellEditable(const TVGroupEntry* entry, int headerId) const;
    // A key in the grid (with Qt's key code and text for a digit or minus,
    // which goes on into the editor it opens); true when the view took it.
    bool GridKey(Enum_GridKey key, int qtKey = 0, const QString& text = QString());
    // Cancels an open in-place edit (the typed value is not taken).
    void EndEdit();
    // Completes an edit that the editor ended (queued by the editor).
    void AfterEdit();
    // Starts the edit of the focused row's edit column (queued by a double click).
    void EditFocusedRow();
    // A left press in the grid, a click on a cell, a double click.
    void MousePressed(bool left);
    void ColumnClicked(int column);
    void DoubleClicked();
    // Editor bookkeeping: an edit was opened / is over.
    void EditStarted(TVGroupEntry* entry, int column);
    void EditDone();

    // --- Dependency walk -------------------------------------------------------------
    void ResetDependencyWalk();
    // Yields in `entry` the next unvisited entry whose parameter comes after
    // the parameters whose ChangeUS procedures include it; false once every
    // entry was visited. Callers reset the walk and call with depth 0 and no
    // identifier until the answer is false.
    bool NextInDependencyOrder(qint32 depth, bool& unknown, TVGroupEntry*& entry,
                               const QString& identifier = QString());

    // --- Properties and saved sections ---------------------------------------------------
    // Creates a text property (display kind String, access ReadWrite, saved
    // with its owner) owned by the view, bound to the view's inverter, and
    // adds it.
    TInvParam* AddProperty(const QString& identifier, const QString& caption);
    // One line "identifier=value" per entry whose parameter is an inverter
    // property or a stored property with access ReadWrite or Readonly: the
    // text of a String parameter, else the actual setting.
    void WritePropertyValues(TIniLikeFileEngine& engine);
    // "All parameters name" and one [customizeparameter] section per entry,
    // in insertion order. The drive's password and protection parameters are
    // left out.
    void WriteCustomizeSections(TIniLikeFileEngine& engine);
    // The reader of the property lines: sets the first entry whose parameter
    // identifier in lower case equals the (lower-case) key, under a flow of
    // eecReadFileSetsValue and without ChangeUS runs; false when none does.
    bool SetPropertyFromText(const QString& key, const QString& value);

    // --- Showing, selection and focus ----------------------------------------------------
    void Show(bool show);
    bool IsShown() const { return m_shown; }
    void BringToFront();
    void RemoveSelected();
    void FocusParam(TInvParam* param, bool highlight);
    void HighlightTick(qint32 elapsedMs);
    void StopHighlight();
    void SelectParam(TInvParam* param);
    void SelectEntry(TVGroupEntry* entry);
    void ScrollToEntry(TVGroupEntry* entry);
    void UnselectAll();
    void SelectAll();
    QList<TVGroupEntry*> SelectedEntries() const;
    TInvParam* FirstSelectedParam() const;
    TVGroupEntry* FirstSelectedEntry() const;
    TVGroupEntry* FocusedEntry() const;
    void SetFocusedEntry(TVGroupEntry* entry);
    bool OwnsTree(const void* grid) const;
    QRect GetLastRowRect(qint32 column) const;

    // --- Template views -----------------------------------------------------------------
    // Appends an entry with a grid row for a row of the view's template (its
    // parameter is the row's); nullptr for nullptr or a row already shown.
    // No re-sort.
    TVGroupEntry* AddTemplateRow(TTemplateData* row);
    // The entry of a template row; nullptr when none.
    TVGroupEntry* FindTemplateRow(const TTemplateData* row) const;
    // Marks the rows whose template value differs from the inverter's user
    // setting (compare on), or clears the marks (off); answers how many differ.
    qint32 MarkTemplateDifferences(bool on);

    // --- Option slots -------------------------------------------------------------------
    // Turns the view into the option-slot view of slot n (once).
    void MakeOptionSlotView(qint32 slot);
    // Rebuilds the rows from the card now in the slot (run at every show).
    void FillOptionSlotView();
    // Greys the address set the card does not use, from the selector's user setting.
    void GreyUnusedAddressSet();

    // --- Compare mode ---------------------------------------------------------------------
    // Removes the compared copies (separator 54, columns 73..75); with a
    // source appends the separator and a copy (id + 70) of each own column
    // 3..5 before it, in their order.
    void SetCompareColumns(TVisualGroup* source);
    // The glyphs of the value columns in compare mode (51 taking part, 52
    // not) for a master view or parameter group, none otherwise; then the
    // differences.
    void UpdateCompareHeader();
    // Recomputes the entries' compared and differs marks and DiffCount:
    // the values of the columns taking part, each scaled by its parameter's
    // decimal places, against the first set one. A template view compares
    // its rows with the inverter's user settings while TemplateCompare is on.
    void UpdateDifferences();
    // The value a column contributes (3..5 the entry's own, 73..75 the
    // compare source's entry of the same identifier, also given back);
    // false when unset.
    bool CompareValueOf(int headerId, const TVGroupEntry* entry, RInverterValue& value,
                        const TVGroupEntry*& sourceEntry) const;
    // A glyph was clicked: the column joins or leaves the compared columns.
    void ToggleComparedColumn(int headerId);
    // "Compare: %d differences" or "Compare: no differences" (logged).
    void ReportDifferences() const;
    // The caption naming both views while compared with a source; empty
    // otherwise.
    QString CompareCaption() const;
    // The width of a compared copy (that of its own column) or the
    // separator; 0 for other columns.
    qint32 CompareCopyWidth(int headerId) const;

    // Watches the view for calls queued on the deferred-call queue.
    TCallGuard CallGuard() const { return TCallGuard(std::weak_ptr<const int>(m_token)); }

    // The master view of an inverter among the live views of a context;
    // nullptr when it has none there.
    static TVisualGroup* MasterViewOf(const TViewContext& context, const TParamOwner* inverter);

private:
    // Finds the entry of a parameter without walking the entries (a load
    // adds thousands of parameters, each looked up first).
    struct TEntryKey {
        static size_t HashKey(const TInvParam* param);
        static size_t HashItem(const TVGroupEntry* entry) { return HashKey(entry->Param); }
        static bool Equal(const TVGroupEntry* entry, const TInvParam* param) {
            return entry->Param == param;
        }
    };
    void rebuildEntryIndex();
    // One step of the dependency walk at an unvisited row: the first
    // unvisited row its ChangeUS dependencies lead to, else the row itself
    // (then marked visited).
    TVGroupEntry* walkEntry(qint32 depth, bool& unknown, TVGroupEntry* e);
    // Sorts the rows by identifier (group order unless alphabetic).
    void sortRows(bool alphabetic);
    // Gives the rows from `from` on their place in the grid order.
    void renumberRows(qsizetype from = 0);
    // Sorts the rows by a column of weights, texts or values.
    void sortRowsBy(int headerId);
    // The item model reports the new order, keeping selection and focus.
    // Drops an entry that goes from the edit, highlight and geometry.
    void forgetEntry(const TVGroupEntry* entry);
    RCellMarks templateCellMarks(const TVGroupEntry* entry, int headerId, bool selected,
                                 RCellMarks marks) const;
    // The weight of a template row for sorting by its value column.
    int templateWeight(const TVGroupEntry* e) const;
    // The colour weight of a row for sorting by column 2..5 or 56.
    int colourWeight(const TVGroupEntry* e, int headerId, bool withOther) const;
    bool isLocked() const;
    struct TSortItem {
        quint64 Key; // ParamSortKeyOf
        TVGroupEntry* Entry;
        qsizetype Index; // the row's place before sorting
        bool Exact;
    };
    // Sorts items by their keys alone, equal keys keeping their order.
    static void sortItemsByKey(std::vector<TSortItem>& items);
    // Sorts items whose keys do not all decide by themselves.
    static void sortItemsSlow(std::vector<TSortItem>& items, bool alphabetic);

    std::vector<std::unique_ptr<TVGroupEntry>> m_entries; // insertion order
    TPtrHashIndex<TVGroupEntry, TEntryKey> m_entryIndex;  // the entries with a parameter
    std::vector<std::unique_ptr<TInvParam>> m_properties; // made by AddProperty
    QList<TVGroupEntry*> m_rows;                          // grid order
    // While a load adds parameters, their rows wait (Row -1) and reach the
    // rows and the model together at its end.
    bool m_deferRows = false;
    qsizetype m_deferredRows = 0;
    QList<int> m_columns;
    qsizetype m_walkFrom = 0; // first row the dependency walk may not have visited
    int m_sortColumn = -1;    // column index of the sort column; -1 none
    bool m_shown = false;
    QHash<int, int> m_compareGlyphs;
    // Grows whenever entries come or go, so that the compare source's entries
    // found for this view's entries are looked up again only then.
    quint64 m_entryGeneration = 0;
    struct TCompareLookup {
        const TVisualGroup* Source = nullptr;
        quint64 SourceGeneration = 0;
        quint64 OwnGeneration = 0;
        QHash<const TVGroupEntry*, const TVGroupEntry*> Entries;
    };
    // A cache, so that a const lookup (a cell's text) may fill it.
    mutable TCompareLookup m_compareLookup;
    // The compare source's entry of the same identifier, from the lookup.
    const TVGroupEntry* sourceEntryOf(const TVisualGroup* source, const TVGroupEntry* entry) const;
    TViewContext* m_context = nullptr;
    std::unique_ptr<TParamGridModel> m_model;
    // The grid's geometry for the monitor's drawing thread.
    mutable QMutex m_geometryLock;
    RGridGeometry m_geometry;
    QPointer<QObject> m_gridObject;
    std::function<void()> m_geometryListener;
    QImage m_trendImage;
    bool m_inEndEdit = false;
    std::shared_ptr<const int> m_token = std::make_shared<const int>(0);
};

// The stored column layout (pairs of header id and visible flag) as the ids
// of the visible pairs, in order. The actual-setting mode maps 3 to nothing,
// 4 to 5, 2 to 24, 18 to 22 and 19 to 23; column 5 is taken once. Raises
// EQvError "Order array error" when the stored value is no array.
QList<int> MakeColumnOrder(const QVariant& stored, bool actualSettingMode);
// The identifier column twice: the columns of a view whose list gives none.
QList<int> MinimalColumnOrder();
// The columns of the stored layout (setting 242) of the settings; a stored
// value that is no list gives the setting's default layout and a line in
// `report` (nullptr: the line is not kept). Without settings:
// MinimalColumnOrder.
QList<int> StoredColumnOrder(const TSettings* settings, bool actualSettingMode,
                             TTroubleReport* report);

// Whether the value column takes part in comparisons.
bool IsComparedHeaderID(const TViewContext& context, int headerId);
// The view's entries marked as differing, in insertion order; empty while
// compare mode is off.
QList<TVGroupEntry*> DifferingEntries(const TVisualGroup* view);

// The drive's password row, which opens the password prompt instead of an editor.
bool IsPasswordRow(const TInvParam* param);

// Calls the procedure with the data and each master view and parameter group
// of an inverter among the live views of the context.
void ForEachParamGroup(const TViewContext& context,
                       const std::function<void(void* data, TVisualGroup* view)>& proc, void* data);
