#pragma once

// A parameter view: one list of parameter rows of an inverter (its master
// view "All parameters", a parameter group, a property view, a monitor view)
// shown in a grid. This is the view's model: its entries in insertion order,
// the rows of the visible entries in grid order, its column ids and the
// dependency-ordered walk that applies values so that a parameter comes after
// those whose ChangeUS procedures change it. The grid that paints it lives in
// views/ui. Operations whose behaviour has not been built yet raise EQvError
// "... is not available yet" instead of doing nothing.

#include "common/PtrHashIndex.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/ParamViewSink.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TInvParam;
class TParamOwner;
class TTemplate;
class TTemplateData;
class TIniLikeFileEngine;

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
};

class TVisualGroup : public TParamViewSink {
public:
    // A view of a kind with the given columns (Enum_HeaderID values), bound to
    // an inverter (nullptr for project and production-line property views).
    // It starts hidden and named "Untitled".
    TVisualGroup(const QList<int>& headerIds, TParamOwner* inverter, Enum_VGroupKind kind);
    ~TVisualGroup() override;
    TVisualGroup(const TVisualGroup&) = delete;
    TVisualGroup& operator=(const TVisualGroup&) = delete;

    Enum_VGroupKind Kind;
    QString Name;
    TParamOwner* Inverter; // cleared by the owner before the view is freed
    TTemplate* Template = nullptr;
    bool BulkAdd = false;   // AddParam leaves the sorting to a final Resort
    bool PanelOrder = true; // identifiers sort in operating-panel group order
    bool MonitorActive = false;
    qint32 DiffCount = 0;
    qint32 SavedSortColumn = -1;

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

    // Sorts the rows again by the sort column: by identifier when the view
    // has an identifier column, else in insertion order.
    void Resort();
    // The header id of the sort column; 0 when there is none.
    qint32 SortHeaderID() const;

    // --- Filled by a definition-file load -----------------------------------------
    void AddLoadedParam(TInvParam* param) override { AddParam(param); }
    void AddHiddenParam(TInvParam* param) override { AddParam(param, false); }
    void BeginBulkAdd() override { BulkAdd = true; }
    void EndBulkAdd() override {
        BulkAdd = false;
        Resort();
    }

    // --- Columns -------------------------------------------------------------------
    // The columns in order: a monitor view shows no default and user-setting
    // columns and the identifier with the inverter's name; a preview shows no
    // status column.
    void SetColumns(const QList<int>& headerIds);
    const QList<int>& Columns() const { return m_columns; }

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

    // --- Not available yet ------------------------------------------------------------
    TVGroupEntry* AddTemplateRow(TInvParam* param, const QString& identifier);
    void RemoveSelected();
    void Show(bool show);
    bool IsShown() const;
    void BringToFront();
    void InvalidateView();
    void RepaintChangedRows();
    void FocusParam(TInvParam* param, bool highlight);
    void HighlightTick(qint32 elapsedMs);
    void StopHighlight();
    void SelectParam(TInvParam* param);
    void SelectEntry(TVGroupEntry* entry);
    void ScrollToEntry(TVGroupEntry* entry);
    void UnselectAll();
    QList<TVGroupEntry*> SelectedEntries() const;
    TInvParam* FirstSelectedParam() const;
    TVGroupEntry* FocusedEntry() const;
    bool IsActiveControl() const;
    bool OwnsTree(const void* grid) const;
    void EndEdit();
    void AfterEdit();
    void SortByColumn(qint32 headerId);
    void SortDifferencesFirst();
    void SetCompareColumns(TVisualGroup* reference);
    void UpdateCompareHeader();
    QVariant GetColumnLayout() const;
    QRect GetLastRowRect(qint32 column) const;
    void SaveColumnWidths();

    // The master view of an inverter; nullptr when it has none.
    static TVisualGroup* MasterViewOf(const TParamOwner* inverter);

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
    // Sorts the rows by identifier (group order unless alphabetic).
    void sortRows(bool alphabetic);
    struct TSortItem {
        quint64 Key; // ParamSortKeyOf
        TVGroupEntry* Entry;
        qsizetype Index; // the row's place before sorting
        bool Exact;
    };
    // Sorts items whose keys do not all decide by themselves.
    static void sortItemsSlow(std::vector<TSortItem>& items, bool alphabetic);

    std::vector<std::unique_ptr<TVGroupEntry>> m_entries; // insertion order
    TPtrHashIndex<TVGroupEntry, TEntryKey> m_entryIndex;  // the entries with a parameter
    std::vector<std::unique_ptr<TInvParam>> m_properties; // made by AddProperty
    QList<TVGroupEntry*> m_rows;                          // grid order
    QList<int> m_columns;
    qsizetype m_walkFrom = 0; // first row the dependency walk may not have visited
};

// Calls the procedure with the data and each view of each inverter of the
// open project.
void ForEachParamGroup(const std::function<void(void* data, TVisualGroup* view)>& proc, void* data);
