/*
 * Holds the entries of one parameter or template view and keeps its grid rows in step with them.
 * m_entries owns the entries in their base order, m_entryIndex finds them by parameter, and m_rows
 * lists those with a row in display order. Rows are changed between a Begin and an End call on the
 * model, and Resort rebuilds them from the entries. The same data feeds the dependency walk, which
 * hands out rows in the order their scripts need, and the saving of property and customize
 * sections. Entry pointers handed out die with RemoveEntry, Clear or the view.
 */
#include "views/VisualGroup.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "common/MainServices.h"
#include "views/GridControl.h"
#include "views/ParamGridModel.h"
#include "views/TemplateData.h"
#include "views/ViewContext.h"
#include "views/GridControl.h"

#include <algorithm>
#include <array>

namespace {

// A program-wide count, so that no two states of any views' entries share
// a generation (a view made where a freed one was included).
quint64 NextEntryGeneration() {
    static quint64 generation = 0;
    // The first number handed out is 1.
    return ++generation;
}

} // namespace

TVisualGroup::TVisualGroup(const QList<int>& headerIds, TParamOwner* inverter, Enum_VGroupKind kind,
                           TViewContext& context)
    : Kind(kind), Name(GetMLText(MLTemplateUntitled)), Inverter(inverter), m_context(&context),
      m_model(std::make_unique<TParamGridModel>(*this)) {
    // SetColumns brackets its work in a model reset, so the model must exist by then. The view
    // joins the live views last, when its columns are ready.
    m_entryGeneration = NextEntryGeneration();
    SetColumns(headerIds);
    Context().AddLiveView(this);
}

TVisualGroup::~TVisualGroup() {
    Destroying = true;
    // The view leaves the live list before its end is announced, so whoever answers the signal by
    // going through LiveViews does not meet it again. The tests allow for a view that no longer
    // has a context.
    if (m_context) {
        m_context->RemoveLiveView(this);
        m_context->TellViewDestroyed(this);
    }
    // A grid that outlives its view lets go of it now.
    if (Grid)
        Grid->ViewGone();
    // The setter emits ActiveGroupChanged with nullptr, so followers drop the pointer before the
    // object is gone. The compare source below is handled alike.
    if (m_context && m_context->ActiveGroup() == this)
        m_context->SetActiveGroup(nullptr);
    if (m_context && m_context->CompareGroup() == this)
        m_context->SetCompareGroup(nullptr);
    m_token.reset();
}

// The context must still be there: the assertion is checked only in builds with assertions on, and
// otherwise a null pointer would be dereferenced.
TViewContext& TVisualGroup::Context() const {
    Q_ASSERT(m_context);
    return *m_context;
}

// Returns the first match in the order the views joined. Without an inverter there is no match, so
// views that have none are not taken for each other's master.
TVisualGroup* TVisualGroup::MasterViewOf(const TViewContext& context, const TParamOwner* inverter) {
    if (!inverter)
        return nullptr;
    for (TVisualGroup* view : context.LiveViews())
        if (view->Kind == evgMaster && view->Inverter == inverter)
            return view;
    return nullptr;
}

// --- Entries -----------------------------------------------------------------------

TVGroupEntry* TVisualGroup::AddParam(TInvParam* param) {
    // A null parameter passes on false and is dealt with by the other overload.
    return AddParam(param, param && param->Desc().Visible);
}

// Adds at most one entry per parameter and returns null for a null parameter or one already
// present. Outside a bulk add, a sort follows in either case, so adding many parameters is cheaper
// with BulkAdd set and one EndBulkAdd.
TVGroupEntry* TVisualGroup::AddParam(TInvParam* param, bool withRow) {
    TVGroupEntry* added = nullptr;
    if (param && !FindEntry(param)) {
        auto entry = std::make_unique<TVGroupEntry>();
        entry->Param = param;
        entry->HasRow = withRow;
        added = entry.get();
        auto at = m_entries.end();
        // Only parameter groups look for a master view; other kinds append.
        TVisualGroup* master = Kind == evgParamGroup ? MasterViewOf(Context(), Inverter) : nullptr;
        if (master && master != this) {
            // Before the first entry that comes later in the master view.
            const qint32 position = master->IndexOfParam(param);
            // Keeps a group in its master's order. With A, B, C, D in the master and A, D in the
            // group, B has position 1, and the first entry beyond it is D at 3, so B goes between
            // them. A parameter the master lacks has position -1 and goes before the first entry
            // the master knows.
            at = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) {
                return master->IndexOfParam(e->Param) > position;
            });
        }
        // The entry itself stays where it was allocated when the vector grows or shifts, so the
        // raw pointers in m_rows and in the index stay valid.
        m_entries.insert(at, std::move(entry));
        m_entryIndex.Insert(added);
        m_entryGeneration = NextEntryGeneration();
        // The model is not told yet: the entry keeps HasRow without a row number, and EndBulkAdd
        // finds it by that.
        if (added->HasRow && m_deferRows) {
            ++m_deferredRows;
        } else if (added->HasRow) {
            // The row goes to the end for now; Resort moves it to its place.
            const int row = int(m_rows.size());
            m_model->BeginInsert(row);
            m_rows.append(added);
            added->Row = row;
            m_model->EndInsert();
        }
    }
    if (!BulkAdd)
        Resort();
    return added;
}

// Closes a bulk add: the flags go first, then waiting rows enter the model, and a single sort
// orders everything.
void TVisualGroup::EndBulkAdd() {
    BulkAdd = false;
    m_deferRows = false;
    if (m_deferredRows > 0) {
        // One insertion of every waiting row (a model signal per row costs
        // more than the rest of adding it); the sort below puts them in
        // place.
        QList<TVGroupEntry*> waiting;
        // The counter only says that a search is worthwhile. A Resort or a Clear in the meantime
        // may have placed or removed the waiting rows, so the entries themselves are asked.
        for (const auto& e : m_entries)
            if (e->HasRow && e->Row < 0)
                waiting.append(e.get());
        if (!waiting.isEmpty()) {
            const int first = int(m_rows.size());
            // The range is inclusive: 10 rows present and 3 waiting give 10 to 12.
            m_model->BeginInsert(first, first + int(waiting.size()) - 1);
            for (TVGroupEntry* e : std::as_const(waiting)) {
                e->Row = m_rows.size();
                m_rows.append(e);
            }
            m_model->EndInsert();
        }
        m_deferredRows = 0;
    }
    Resort();
}

// Takes the entry out of the rows, then out of the other places that point to it, and only then
// frees it. The caller's pointer is dead afterwards.
void TVisualGroup::RemoveEntry(TVGroupEntry* entry) {
    const qsizetype row = RowOf(entry);
    if (row >= 0) {
        m_model->BeginRemove(int(row));
        m_rows.removeAt(row);
        entry->Row = -1;
        // The rows behind the gap have moved up by one. RowOf accepts a number only if it matches
        // the position, so with stale numbers those rows would count as missing.
        renumberRows(row);
        m_model->EndRemove();
    }
    forgetEntry(entry);
    // The walk start promises that the rows before it are visited; after a shift that may not
    // hold, and restarting at 0 costs only a second look.
    m_walkFrom = 0;
    m_entryGeneration = NextEntryGeneration();
    // The vector owns the entry, so this destroys it. The index still points to it until the
    // rebuild in the next step, so no lookup may come between.
    std::erase_if(m_entries, [entry](const auto& e) { return e.get() == entry; });
    rebuildEntryIndex();
}

// Drops the entries inside one model reset. Parameters made by AddProperty stay in m_properties
// and are not freed here.
void TVisualGroup::Clear() {
    m_model->BeginReset();
    m_rows.clear();
    m_walkFrom = 0;
    EditingEntry = nullptr;
    HighlightEntry = nullptr;
    {
        // The rows go from the geometry before their entries go.
        QMutexLocker lock(&m_geometryLock);
        m_geometry.Rows.clear();
        m_geometry.Params.clear();
        m_geometry.RowRects.clear();
        m_geometry.Selected.clear();
        m_geometry.Focused = nullptr;
    }
    m_entries.clear();
    m_entryIndex.Clear();
    m_entryGeneration = NextEntryGeneration();
    m_model->EndReset();
}

// Drops the pointers to the entry kept for editing, highlighting and geometry. The row list and
// the index are the caller's business. It must run before the entry is freed.
void TVisualGroup::forgetEntry(const TVGroupEntry* entry) {
    if (EditingEntry == entry) {
        EditingEntry = nullptr;
        EditingColumn = -1;
    }
    if (HighlightEntry == entry)
        HighlightEntry = nullptr;
    QMutexLocker lock(&m_geometryLock);
    // Rows, Params and RowRects are parallel lists, so the same position goes from each. Params
    // may be shorter, hence its own bounds check.
    const qsizetype i = m_geometry.Rows.indexOf(entry);
    if (i >= 0) {
        m_geometry.Rows.removeAt(i);
        if (i < m_geometry.Params.size())
            m_geometry.Params.removeAt(i);
        m_geometry.RowRects.removeAt(i);
    }
    m_geometry.Selected.remove(entry);
    if (m_geometry.Focused == entry)
        m_geometry.Focused = nullptr;
}

// Pointers are aligned, so their lowest bits are zero and stay zero under the multiplication.
// Folding the upper half into the lower fills them, so that neighbouring objects do not crowd into
// the same slots. The shift by 32 expects a 64-bit size_t.
size_t TVisualGroup::TEntryKey::HashKey(const TInvParam* param) {
    const size_t h = size_t(reinterpret_cast<quintptr>(param)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// Entries without a parameter, such as some template rows, are not indexed; they are reached
// through m_entries or m_rows.
void TVisualGroup::rebuildEntryIndex() {
    m_entryIndex.Clear();
    for (const auto& e : m_entries)
        if (e->Param)
            m_entryIndex.Insert(e.get());
}

// Also finds entries that have no row; a caller that needs one checks HasRow.
TVGroupEntry* TVisualGroup::FindEntry(const TInvParam* param) const {
    if (!param)
        return nullptr;
    return m_entryIndex.Find(param);
}

// Unlike FindEntry this looks only at rows, in display order, so a parameter without a row is not
// found. Among several loose matches the topmost row wins.
TVGroupEntry* TVisualGroup::FindEntryByName(const QString& identifier) const {
    for (TVGroupEntry* e : m_rows)
        if (e->Param && CompareIdentifiersLoose(e->Param->Desc().Ident, identifier) == 0)
            return e;
    return nullptr;
}

// The position among the entries, not the row number: sorting the grid does not change it, which
// is why AddParam can use it as the master's order.
qint32 TVisualGroup::IndexOfParam(const TInvParam* param) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (param && m_entries[i]->Param == param)
            return qint32(i);
    return -1;
}

// Lists entries with and without rows, in base order. The list is a copy, but the entries remain
// owned by the view.
QList<TVGroupEntry*> TVisualGroup::Entries() const {
    QList<TVGroupEntry*> list;
    list.reserve(qsizetype(m_entries.size()));
    for (const auto& e : m_entries)
        list.append(e.get());
    return list;
}

TVGroupEntry* TVisualGroup::FirstEntry() const {
    return m_rows.isEmpty() ? nullptr : m_rows.first();
}

// Follows the display order. The last row, null, and an entry without a row in this grid give
// null.
TVGroupEntry* TVisualGroup::NextEntry(const TVGroupEntry* entry) const {
    const qsizetype i = RowOf(entry);
    return i >= 0 && i + 1 < m_rows.size() ? m_rows[i + 1] : nullptr;
}

QList<TInvParam*> TVisualGroup::VisibleParams() const {
    QList<TInvParam*> params;
    for (TVGroupEntry* e : m_rows)
        if (e->Param)
            params.append(e->Param);
    return params;
}

// Without a sort column the answer is 0.
qint32 TVisualGroup::SortHeaderID() const {
    return m_sortColumn >= 0 ? ColumnHeaderID(m_sortColumn, 0) : 0;
}

qsizetype TVisualGroup::RowOf(const TVGroupEntry* entry) const {
    if (!entry)
        return -1;
    // The entry's own number, checked: an entry of another group, or one
    // that lost its row, is not in this grid.
    const qsizetype row = entry->Row;
    return row >= 0 && row < m_rows.size() && m_rows[row] == entry ? row : -1;
}

// Restores the rule that m_rows[i]->Row equals i, from the given position on. It has to follow
// whatever shifts or reorders rows, as RowOf depends on it.
void TVisualGroup::renumberRows(qsizetype from) {
    for (qsizetype i = from; i < m_rows.size(); ++i)
        m_rows[i]->Row = i;
}

// Starts from the base order each time, so the result does not depend on earlier sorts. Rows still
// waiting from a bulk add are picked up here too.
void TVisualGroup::Resort() {
    const QList<TVGroupEntry*> before = m_rows;
    m_model->BeginReorder();
    m_rows.clear();
    m_walkFrom = 0;
    for (const auto& e : m_entries)
        if (e->HasRow)
            m_rows.append(e.get());
    const int id = SortHeaderID();
    // Properties views, and views without a sort column, keep the base order. The identifier
    // columns use the fast key sort, other columns are sorted by their header id.
    if (Kind != evgProperties && m_sortColumn >= 0) {
        if (id == ehiIdentifier || id == ehiIdentifier2)
            sortRows(!PanelOrder);
        else
            sortRowsBy(id);
    }
    renumberRows();
    // The former order goes along, so that the model can relate old positions to new ones.
    m_model->EndReorder(before);
}

void TVisualGroup::sortRows(bool alphabetic) {
    // In the order of CompareParamsForSort, rows that compare equal staying
    // in their order; the keys decide most comparisons without the strings.
    std::vector<TSortItem> items;
    items.reserve(size_t(m_rows.size()));
    // A key is exact when it alone can decide; a single inexact one sends the whole list to the
    // slower sort.
    bool allExact = true;
    // A key reads an identifier three steps away (entry, parameter,
    // definition, text), which the cache seldom holds after a load: the steps
    // for later rows are fetched ahead, one step of the chain per distance.
    const qsizetype n = m_rows.size();
    auto param = [this](qsizetype i) { return m_rows[i]->Param; };
    for (qsizetype i = 0; i < n; ++i) {
        // A prefetch does not fault on a null address, so this first step needs no test. The two
        // below read through the parameter pointer and must check it, since a row may have no
        // parameter.
        if (i + 12 < n)
            __builtin_prefetch(param(i + 12));
        if (i + 8 < n && param(i + 8))
            __builtin_prefetch(&param(i + 8)->Desc());
        if (i + 4 < n && param(i + 4))
            __builtin_prefetch(param(i + 4)->Desc().Ident.constData());
        const RParamSortKey key = ParamSortKeyOf(m_rows[i]->Param, alphabetic);
        items.push_back({key.Key, m_rows[i], i, key.Exact});
        allExact = allExact && key.Exact;
    }
    if (allExact) {
        // The usual case: the keys alone decide.
        sortItemsByKey(items);
    } else {
        sortItemsSlow(items, alphabetic);
    }
    // Row numbers are wrong from here until Resort renumbers them.
    for (size_t i = 0; i < items.size(); ++i)
        m_rows[qsizetype(i)] = items[i].Entry;
}

void TVisualGroup::sortItemsByKey(std::vector<TSortItem>& items) {
    const size_t n = items.size();
    // The items come in their rows' order (Index ascending), so a stable
    // order by key is the order by key and then place.
    if (n < 64) {
        // For short lists a comparison sort avoids setting up and walking the count tables.
        std::stable_sort(items.begin(), items.end(),
                         [](const TSortItem& a, const TSortItem& b) { return a.Key < b.Key; });
        return;
    }
    // A radix sort, a byte at a time from the lowest: every pass keeps the
    // order of the one before for equal bytes. A byte that all keys share
    // (most of a key's bytes, as identifiers differ in a few characters)
    // costs no pass.
    constexpr int Bytes = int(sizeof(quint64));
    // One pass counts each byte position. The counts stay valid through the passes below, because
    // reordering the items does not change how often a byte value occurs.
    std::array<std::array<quint32, 256>, Bytes> counts{};
    for (const TSortItem& item : items)
        for (int b = 0; b < Bytes; ++b)
            ++counts[size_t(b)][(item.Key >> (8 * b)) & 0xFF];
    std::vector<TSortItem> buffer(n);
    for (int b = 0; b < Bytes; ++b) {
        std::array<quint32, 256>& count = counts[size_t(b)];
        // If the first item's byte occurs n times, the items share it and the pass would move
        // nothing. The list is not empty here, as at least 64 items got past the test above.
        if (count[(items.front().Key >> (8 * b)) & 0xFF] == n)
            continue;
        // Turns counts into start positions: counts 3, 0, 2 become 0, 3, 3, and the next value
        // starts at 5.
        quint32 offset = 0;
        for (quint32& c : count) {
            const quint32 here = c;
            c = offset;
            offset += here;
        }
        // Going forward and raising the position after each item keeps equal bytes in their former
        // order, on which the passes for higher bytes rely.
        for (const TSortItem& item : items)
            buffer[count[(item.Key >> (8 * b)) & 0xFF]++] = item;
        // The result of a pass is back in items, so a skipped pass needs no copying and the final
        // order is in items however many passes ran.
        items.swap(buffer);
    }
}

void TVisualGroup::sortItemsSlow(std::vector<TSortItem>& items, bool alphabetic) {
    std::sort(items.begin(), items.end(), [alphabetic](const TSortItem& a, const TSortItem& b) {
        // The part above ParamSortKeyShift can be compared between exact and inexact keys alike,
        // and where it differs no string is read.
        const quint64 upperA = a.Key >> ParamSortKeyShift;
        const quint64 upperB = b.Key >> ParamSortKeyShift;
        if (upperA != upperB)
            return upperA < upperB;
        // With equal upper parts, the lower bits count only between two exact keys; otherwise the
        // parameters themselves are compared.
        if (!(a.Exact && b.Exact)) {
            const int c = CompareParamsForSort(a.Entry->Param, b.Entry->Param, alphabetic);
            if (c != 0)
                return c < 0;
        } else if (a.Key != b.Key) {
            return a.Key < b.Key;
        }
        // The former place breaks ties. It makes std::sort, which is not stable, keep equal rows
        // in order.
        return a.Index < b.Index;
    });
}

// --- Columns -------------------------------------------------------------------------

void TVisualGroup::SetColumns(const QList<int>& headerIds) {
    // Done as a model reset, since the number and meaning of the columns change together.
    m_model->BeginReset();
    m_columns.clear();
    m_sortColumn = -1;
    for (int id : headerIds) {
        // Some kinds leave out columns that were asked for: a monitor view the default and offline
        // ones, a preview the status.
        if (Kind == evgMonitor && (id == ehiDefault || id == ehiOFFLineEdit))
            continue;
        if (Kind == evgPreview && id == ehiStatus)
            continue;
        m_columns.append(Kind == evgMonitor && id == ehiIdentifier ? int(ehiIdentifier2) : id);
        // The sort column is a position among the kept columns. A preview asked for status,
        // identifier, default keeps two and sorts by column 0. A monitor view has its identifier
        // column replaced, so it gets no sort column and keeps the base order.
        if (m_columns.last() == ehiIdentifier && m_sortColumn < 0)
            m_sortColumn = int(m_columns.size() - 1);
    }
    // An edit position refers to the former columns and would point to a wrong cell.
    EditingEntry = nullptr;
    EditingColumn = -1;
    m_model->EndReset();
    if (Grid)
        Grid->ApplyColumnWidths();
}

// --- Dependency walk ---------------------------------------------------------------

void TVisualGroup::ResetDependencyWalk() {
    // Starts a new walk. Only the visited marks need clearing, since walkEntry takes back its
    // in-progress mark before it returns.
    for (TVGroupEntry* e : m_rows)
        e->WalkVisited = false;
    m_walkFrom = 0;
}

// Delivers one row per call, to be called until it returns false. The result tells whether an
// unvisited row was met, and entry is the row to take next. Entry can be null although the result
// is true, for instance when the rows left have no parameter; unknown then reports those.
bool TVisualGroup::NextInDependencyOrder(qint32 depth, bool& unknown, TVGroupEntry*& entry,
                                         const QString& identifier) {
    entry = nullptr;
    unknown = false;
    if (!Inverter) {
        Context().Services().ShowStatusMsg(
            QStringLiteral("Cannot add Parameters if Target Inverter-class is unknown"), 1, 4);
        return false;
    }
    const bool byIdentifier = !identifier.isEmpty();
    TInvParam* wanted = nullptr;
    if (byIdentifier && Kind != evgTemplate) {
        wanted = Inverter->FindParam(identifier);
        if (!wanted) {
            Context().Services().ShowStatusMsg(
                QStringLiteral("Lookedfor param my not be nil (") + identifier + ")", 1, 4);
            return false;
        }
    }
    bool unvisitedMet = false;
    // Rows before m_walkFrom are all visited; a walk does not scan them again.
    while (m_walkFrom < m_rows.size() && m_rows[m_walkFrom]->WalkVisited)
        ++m_walkFrom;
    for (qsizetype i = m_walkFrom; i < m_rows.size(); ++i) {
        TVGroupEntry* e = m_rows[i];
        // A row in progress belongs to the chain being followed right now. Skipping it ends
        // circular dependencies.
        if (e->WalkInProgress || e->WalkVisited)
            continue;
        unvisitedMet = true;
        if (byIdentifier && e->Param != wanted)
            continue;
        TInvParam* param = e->Param;
        if (!param) {
            // Marked as visited, so that a row without a parameter is reported once and does not
            // keep the walk from ending.
            e->WalkVisited = true;
            unknown = true;
            continue;
        }
        entry = walkEntry(depth, unknown, e);
        break;
    }
    return unvisitedMet;
}

// Goes back along the dependencies to a row that has nothing unvisited before it, and marks and
// returns that one. If the script of B includes A, a walk reaching A returns B first; A stays
// unvisited and comes with the next call, when B no longer stands in its way. The depth is only
// handed down.
TVGroupEntry* TVisualGroup::walkEntry(qint32 depth, bool& unknown, TVGroupEntry* e) {
    // The parameters whose ChangeUS includes this one come first.
    e->WalkInProgress = true;
    TVGroupEntry* earlier = nullptr;
    for (TInvParam* q : e->Param->Links().MySelfIncludedInToChangeUSScripts) {
        if (Kind == evgTemplate) {
            NextInDependencyOrder(depth + 1, unknown, earlier, q->Desc().Ident);
        } else {
            // The parameter's own row, found through the entry index: a walk
            // costs what the dependencies touch, not a scan of the rows.
            TVGroupEntry* row = FindEntry(q);
            // Only rows take part: a dependency without a row in this view holds nothing back.
            if (row && row->HasRow && !row->WalkInProgress && !row->WalkVisited)
                earlier = walkEntry(depth + 1, unknown, row);
        }
        if (earlier)
            break;
    }
    // Cleared on both ways out. If it stayed set, later calls would skip the row for good.
    e->WalkInProgress = false;
    if (earlier)
        return earlier;
    e->WalkVisited = true;
    return e;
}

// --- Properties and saved sections -------------------------------------------------

TInvParam* TVisualGroup::AddProperty(const QString& identifier, const QString& caption) {
    // Makes a parameter that belongs to the view itself. Read-write access together with
    // StoredProperty is what lets WritePropertyValues save it.
    RInvParamDescriptor d;
    d.Ident = identifier;
    d.Name = caption;
    d.DisplayKind = edkString;
    d.AccessType = eatReadWrite;
    auto param = TInvParam::CreateForDescriptor(d, Inverter);
    param->StoredProperty = true;
    TInvParam* p = param.get();
    // The view takes ownership before the entry is made, because the entry holds only a plain
    // pointer.
    m_properties.push_back(std::move(param));
    AddParam(p);
    return p;
}

// Goes through the entries, not the rows, so a property is saved even if the grid does not show
// it. SetPropertyFromText takes such key and text pairs back in.
void TVisualGroup::WritePropertyValues(TIniLikeFileEngine& engine) {
    for (const auto& e : m_entries) {
        const TInvParam* p = e->Param;
        if (!p || !(p->Desc().InverterProperty || p->StoredProperty))
            continue;
        if (p->Desc().AccessType != eatReadWrite && p->Desc().AccessType != eatReadonly)
            continue;
        // Strings are written as they are, other values in the text form that StrToInvValue is
        // given when reading.
        engine.WriteValue(p->Desc().Ident, p->Desc().DisplayKind == edkString
                                               ? p->GetASString()
                                               : InvValueToStr(p->GetAS()));
    }
}

void TVisualGroup::WriteCustomizeSections(TIniLikeFileEngine& engine) {
    auto flag = [](bool on) {
        return on ? QStringLiteral("-1") : QStringLiteral("0");
    };
    // The name comes ahead of the first section. Each parameter then gets a blank line and a
    // header of its own, so the order of these writes is the layout of the file.
    engine.WriteValue(QStringLiteral("All parameters name"), Name);
    for (const auto& e : m_entries) {
        const TInvParam* p = e->Param;
        // Secret parameters get no section at all, so not even their identifier is written.
        if (!p || p->IsSecret())
            continue;
        engine.WriteLine(QString());
        engine.WriteLine(QStringLiteral("[customizeparameter]"));
        engine.WriteValue(QStringLiteral("Identifier"), p->Desc().Ident);
        engine.WriteValue(QStringLiteral("UserSetting"), InvValueToStr(p->UserSetting));
        engine.WriteValue(QStringLiteral("UserSettingChanged"), flag(p->UserSetting.Changed));
        engine.WriteValue(QStringLiteral("RangeLow"), InvValueToStr(p->RangeLow));
        engine.WriteValue(QStringLiteral("RangeHigh"), InvValueToStr(p->RangeHigh));
        engine.WriteValue(QStringLiteral("DefaultValue"), InvValueToStr(p->DefaultValue));
        engine.WriteValue(QStringLiteral("Unit"), p->UnitText);
        engine.WriteValue(QStringLiteral("ActualSetting"), InvValueToStr(p->GetAS()));
        engine.WriteValue(QStringLiteral("ASUnit"), p->UnitAS);
        engine.WriteValue(QStringLiteral("Decplaces"), QString::number(p->Desc().DecimalPlaces));
        engine.WriteValue(QStringLiteral("InActive"), flag(p->Deactivated));
        engine.WriteValue(QStringLiteral("AccessType"), AccessTypeName(p->CurAccessType));
        if (p->MenuItems && !p->MenuItems->isEmpty()) {
            QStringList off;
            for (const RValString& v : *p->MenuItems)
                if (v.Deactivated)
                    off.append(QString::number(v.Value));
            // Written for any parameter with menu entries, even when none is off and the list is
            // empty. With the values 2 and 5 deactivated it reads "2,5".
            engine.WriteValue(QStringLiteral("DeactivatedMenuEntrys"), off.join(QLatin1Char(',')));
        }
    }
}

// The key must arrive in lower case, as only the identifier is converted. True means that the key
// was found, not that the text was a valid value.
bool TVisualGroup::SetPropertyFromText(const QString& key, const QString& value) {
    for (const auto& e : m_entries) {
        TInvParam* p = e->Param;
        if (!p || p->Desc().Ident.toLower() != key)
            continue;
        if (p->Desc().DisplayKind == edkString) {
            p->SetASString(value);
        } else {
            RInverterValue v;
            StrToInvValue(value, true, v);
            // The false stands where ApplyEndEditData passes RunChangeUS, so the change script is
            // not asked for while a file is read. An invalid value is handed on as such through
            // the last argument.
            p->SetColumnValue(ehiGenValue, v.Value, NewExecFlow(eecReadFileSetsValue), false,
                              QString(), v.Valid);
        }
        return true;
    }
    return false;
}

// --- Template views --------------------------------------------------------------------

TVGroupEntry* TVisualGroup::AddTemplateRow(TTemplateData* row) {
    // Null, or a row that already has an entry, adds nothing. The entry only points to the
    // template's row, which must therefore outlive it.
    if (!row || FindTemplateRow(row))
        return nullptr;
    auto entry = std::make_unique<TVGroupEntry>();
    entry->Param = row->Param;
    entry->TemplateRow = row;
    entry->HasRow = true;
    TVGroupEntry* added = entry.get();
    m_entries.push_back(std::move(entry));
    m_entryGeneration = NextEntryGeneration();
    if (added->Param)
        m_entryIndex.Insert(added);
    // Appended without a sort, so template rows stay in the order they were added until something
    // calls Resort.
    m_model->BeginInsert(int(m_rows.size()));
    m_rows.append(added);
    added->Row = m_rows.size() - 1;
    m_model->EndInsert();
    return added;
}

// Compares addresses, not contents: two rows for the same parameter are different rows.
TVGroupEntry* TVisualGroup::FindTemplateRow(const TTemplateData* row) const {
    if (!row)
        return nullptr;
    for (const auto& e : m_entries)
        if (e->TemplateRow == row)
            return e.get();
    return nullptr;
}

qint32 TVisualGroup::MarkTemplateDifferences(bool on) {
    TemplateCompare = on;
    // Marks from an earlier comparison are wiped first, so switching off needs no further step and
    // returns 0.
    for (const auto& e : m_entries) {
        e->Compared = on;
        e->Differs = false;
    }
    DiffCount = 0;
    if (on)
        UpdateDifferences();
    // An empty grid would give the range 0 to -1.
    if (!m_rows.isEmpty())
        m_model->RowsChanged(0, int(m_rows.size()) - 1);
    InvalidateView();
    return DiffCount;
}

void ForEachParamGroup(const TViewContext& context, const std::function<void(void*, TVisualGroup*)>& proc,
                       void* data) {
    // The master views and parameter groups of the inverters, which live as
    // long as their inverters.
    const QList<TVisualGroup*> views = context.LiveViews();
    // Works on a copy of the list, so proc may make new views, which are not visited in this
    // round. It must not destroy a view still to come, as the copy would keep its dead pointer.
    for (TVisualGroup* view : views)
        if (view->Inverter && (view->Kind == evgMaster || view->Kind == evgParamGroup))
            proc(data, view);
}
