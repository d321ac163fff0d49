// TVisualGroup: compare mode. The rows whose values disagree, within the
// row (default, user setting, actual setting) and against the same
// parameters of a compare source view, are marked; the header glyphs say
// which value columns take part.

#include "views/VisualGroup.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"
#include "views/GridControl.h"
#include "views/ParamGridModel.h"
#include "views/TemplateData.h"
#include "views/ViewContext.h"

namespace {

constexpr int IncludedGlyph = 51;
constexpr int ExcludedGlyph = 52;
constexpr int SeparatorWidth = 5;

// True for the columns that SetCompareColumns adds itself. It strips them before each rebuild, so
// repeated calls don't pile up copies.
bool IsCompareCopy(int id) {
    return id == ehiSeparator || (id >= ehiComparedDefault && id <= ehiComparedActualValue);
}

// The separator is left out here: it carries no value, so it gets no glyph and never enters the
// comparison.
bool IsComparableColumn(int id) {
    return (id >= ehiDefault && id <= ehiActualValue)
           || (id >= ehiComparedDefault && id <= ehiComparedActualValue);
}

// 10 to the power of the parameter's decimal places; below 1 counts as 1.
qint64 ScaleOf(const TInvParam* param) {
    // A null parameter also gives 1. The stop at 18 keeps the result inside qint64, since 10^19
    // would overflow. Two decimal places give 100.
    qint64 scale = 1;
    for (qint32 i = 0; param && i < param->Desc().DecimalPlaces && i < 18; ++i)
        scale *= 10;
    return scale;
}

// The parameter must not be null; callers check that first. Ids of compare copies have to be
// mapped back to their own column before the call, otherwise they end in the default branch.
RInverterValue OwnValue(int id, const TInvParam* p) {
    switch (id) {
    case ehiDefault:
        return p->DefaultValue;
    case ehiOFFLineEdit:
        return p->UserSetting;
    case ehiActualValue:
        return p->GetAS();
    default:
        return {};
    }
}

} // namespace

bool IsComparedHeaderID(const TViewContext& context, int headerId) {
    return context.ComparedColumns().contains(headerId);
}

// Reads the Differs flags as the last UpdateDifferences left them and recalculates nothing. The
// pointers still belong to the view.
QList<TVGroupEntry*> DifferingEntries(const TVisualGroup* view) {
    QList<TVGroupEntry*> list;
    if (!view || !view->Context().CompareMode())
        return list;
    for (TVGroupEntry* e : view->Entries())
        if (e->Differs)
            list.append(e);
    return list;
}

// Rebuilds the column list from the view's own columns; a null source just removes the copies.
// With a source, own columns {name, default, actual} become {name, default, actual, separator,
// compared default, compared actual}, the copies following the order of the originals.
void TVisualGroup::SetCompareColumns(TVisualGroup* source) {
    QList<int> ids;
    for (int id : m_columns)
        if (!IsCompareCopy(id))
            ids.append(id);
    // The list grows inside the loop below, so the bound is fixed beforehand and the appended
    // separator and copies are not visited.
    const int kept = int(ids.size());
    if (source) {
        ids.append(ehiSeparator);
        for (int c = 0; c < kept; ++c)
            if (ids[c] >= ehiDefault && ids[c] <= ehiActualValue)
                ids.append(ids[c] + (ehiComparedDefault - ehiDefault));
    }
    // An unchanged list must not reset the model, as that would also throw away a running edit.
    if (ids == m_columns)
        return;
    // The sort column is stored as an index, which may shift with the new list, so it is carried
    // over by header id. If the sorted column was a copy that is now gone, the index becomes -1.
    const int sortId = SortHeaderID();
    m_model->BeginReset();
    m_columns = ids;
    m_sortColumn = int(m_columns.indexOf(sortId));
    EditingEntry = nullptr;
    EditingColumn = -1;
    m_model->EndReset();
    if (Grid)
        Grid->ApplyColumnWidths();
}

// A copy has no width of its own: it takes the one stored for its original, so ehiComparedDefault
// uses the width of ehiDefault. Ids that are not compare copies give 0.
qint32 TVisualGroup::CompareCopyWidth(int headerId) const {
    if (headerId == ehiSeparator)
        return SeparatorWidth;
    if (headerId >= ehiComparedDefault && headerId <= ehiComparedActualValue)
        return StoredColumnWidth(headerId - (ehiComparedDefault - ehiDefault));
    return 0;
}

// Builds the glyphs from scratch, so leaving compare mode yields an empty set and removes them.
// The glyphs must be in place before UpdateDifferences, which picks its columns by them.
void TVisualGroup::UpdateCompareHeader() {
    QHash<int, int> glyphs;
    if (Context().CompareMode() && (Kind == evgParamGroup || Kind == evgMaster))
        for (int id : m_columns)
            if (IsComparableColumn(id))
                glyphs.insert(id, IsComparedHeaderID(Context(), id) ? IncludedGlyph : ExcludedGlyph);
    if (glyphs != m_compareGlyphs) {
        m_compareGlyphs = glyphs;
        m_model->HeaderChanged();
    }
    UpdateDifferences();
    if (!m_rows.isEmpty())
        m_model->RowsChanged(0, int(m_rows.size()) - 1);
}

// Gives for example "Drive1.Motor <-> Drive2.Motor", and an empty string when the view would be
// compared with itself or either side has no inverter.
QString TVisualGroup::CompareCaption() const {
    const TVisualGroup* source = Context().CompareGroup();
    if (!Context().CompareMode() || !source || source == this || !source->Inverter || !Inverter)
        return QString();
    return Inverter->Name() + QLatin1Char('.') + Name + QStringLiteral(" <-> ")
           + source->Inverter->Name() + QLatin1Char('.') + source->Name;
}

// For the view's own columns sourceEntry stays null; for a compare copy it names the entry the
// value came from. It can be set even when the result is false, namely when the entry was found
// but its value is invalid.
bool TVisualGroup::CompareValueOf(int headerId, const TVGroupEntry* entry, RInverterValue& value,
                                  const TVGroupEntry*& sourceEntry) const {
    value = {};
    sourceEntry = nullptr;
    if (!entry || !entry->Param)
        return false;
    if (headerId >= ehiDefault && headerId <= ehiActualValue) {
        value = OwnValue(headerId, entry->Param);
        return value.Valid;
    }
    if (headerId < ehiComparedDefault || headerId > ehiComparedActualValue)
        return false;
    const TVisualGroup* source = Context().CompareGroup();
    if (!source)
        return false;
    sourceEntry = source->FindEntryByName(entry->Param->Desc().Ident);
    if (!sourceEntry || !sourceEntry->Param)
        return false;
    value = OwnValue(headerId - (ehiComparedDefault - ehiDefault), sourceEntry->Param);
    return value.Valid;
}

// The source must not be null. The table holds plain entry pointers, so any change of either
// view's entries has to change its generation, or stale pointers would be returned. An entry
// without a parameter or a match gives null.
const TVGroupEntry* TVisualGroup::sourceEntryOf(const TVisualGroup* source, const TVGroupEntry* entry) const {
    TCompareLookup& lookup = m_compareLookup;
    if (lookup.Source != source || lookup.SourceGeneration != source->m_entryGeneration
        || lookup.OwnGeneration != m_entryGeneration) {
        // Found once per change of either view's entries: the identifiers
        // as they stand first, the loose comparison for the rest.
        lookup.Source = source;
        lookup.SourceGeneration = source->m_entryGeneration;
        lookup.OwnGeneration = m_entryGeneration;
        lookup.Entries.clear();
        QHash<QString, const TVGroupEntry*> byIdent;
        // Runs from the last row to the first because insert replaces an earlier value: with the
        // same identifier in rows 2 and 7, row 2 wins.
        for (qsizetype r = source->RowCount() - 1; r >= 0; --r)
            if (const TVGroupEntry* e = source->RowEntry(r); e->Param)
                byIdent.insert(e->Param->Desc().Ident.toUpper(), e);
        for (const auto& e : m_entries) {
            if (!e->Param)
                continue;
            const TVGroupEntry* found = byIdent.value(e->Param->Desc().Ident.toUpper());
            if (!found)
                found = source->FindEntryByName(e->Param->Desc().Ident);
            lookup.Entries.insert(e.get(), found);
        }
    }
    return lookup.Entries.value(entry);
}

// Recalculates the Differs marks and DiffCount. A template view compares each row with the
// inverter's user setting; the other kinds compare the included columns with each other, taking
// the first valid value as reference.
void TVisualGroup::UpdateDifferences() {
    DiffCount = 0;
    if (Kind == evgTemplate) {
        if (!TemplateCompare)
            return;
        for (const auto& e : m_entries) {
            e->Differs = false;
            const TTemplateData* row = e->TemplateRow;
            const TInvParam* p = e->Param;
            if (!row || !p || !row->Value.Valid || !p->UserSetting.Valid)
                continue;
            // The inverter's user setting in the row's scale.
            RInverterValue inverterValue;
            RescaleInvValue(row->Magnifier, p->UserSetting, p->Desc().DecimalPlaces, inverterValue);
            e->Differs = inverterValue.Valid && row->Value.Value != inverterValue.Value;
            // Entries without a row are marked too, but DiffCount covers only those that have one.
            if (e->Differs && e->HasRow)
                ++DiffCount;
        }
        return;
    }
    // The columns that take part, in column order (the grid's order when
    // the user dragged one).
    QList<int> compared;
    for (int id : m_columns)
        if (IsComparableColumn(id) && CompareGlyph(id) == IncludedGlyph)
            compared.append(id);
    for (const auto& e : m_entries) {
        // Cleared before the column check, so marks from an earlier run vanish when fewer than two
        // columns remain included.
        e->Compared = false;
        e->Differs = false;
        const TInvParam* p = e->Param;
        if (compared.size() < 2 || !p)
            continue;
        const bool comparable = !p->Deactivated && p->CurAccessType != eatDeactivatedByOtherParam;
        bool haveReference = false;
        qint64 r = 0;
        qint64 sr = 1;
        for (int id : compared) {
            RInverterValue v;
            const TVGroupEntry* sourceEntry = nullptr;
            if (id >= ehiComparedDefault) {
                // The compare source's value, its entry found through the lookup.
                const TVisualGroup* source = Context().CompareGroup();
                sourceEntry = source ? sourceEntryOf(source, e.get()) : nullptr;
                if (!sourceEntry || !sourceEntry->Param)
                    continue;
                v = OwnValue(id - (ehiComparedDefault - ehiDefault), sourceEntry->Param);
            } else {
                v = OwnValue(id, p);
            }
            // An invalid or missing value is skipped and does not count as a difference.
            if (!v.Valid)
                continue;
            const qint64 s = ScaleOf(sourceEntry ? sourceEntry->Param : p);
            if (!haveReference) {
                haveReference = true;
                r = v.Value;
                sr = s;
                continue;
            }
            if (!comparable)
                continue;
            // Reached only from the second valid value on, so a row with a single valid value
            // stays uncompared rather than counting as equal.
            e->Compared = true;
            // Raw values are brought to the finer of the two scales before comparing. Reference 15
            // with one decimal (sr 10) against 150 with two (s 100): 100 / 10 * 15 = 150, so 1.5
            // equals 1.50.
            const bool differs = sr < s ? (s / sr) * r != qint64(v.Value) : (sr / s) * qint64(v.Value) != r;
            if (differs) {
                e->Differs = true;
                if (e->HasRow)
                    ++DiffCount;
                // One mismatch settles the row, which also keeps it from being counted twice.
                break;
            }
        }
    }
}

// The glyph decides which way to switch. Glyph and context list are changed together, and both
// before UpdateDifferences, which reads the glyphs.
void TVisualGroup::ToggleComparedColumn(int headerId) {
    TViewContext& context = Context();
    QList<int> columns = context.ComparedColumns();
    if (CompareGlyph(headerId) == IncludedGlyph) {
        columns.removeAll(headerId);
        SetCompareGlyph(headerId, ExcludedGlyph);
    } else {
        // The list belongs to the context, not to this view, so it may already hold the id
        // although the glyph here says excluded.
        if (!columns.contains(headerId))
            columns.append(headerId);
        SetCompareGlyph(headerId, IncludedGlyph);
    }
    context.SetComparedColumns(columns);
    context.TellComparedColumnToggled(this, headerId);
    UpdateDifferences();
    if (!m_rows.isEmpty())
        m_model->RowsChanged(0, int(m_rows.size()) - 1);
    // The glyphs show only in compare mode; a view given glyphs otherwise
    // keeps its order.
    if (context.CompareMode()) {
        ReportDifferences();
        SortDifferencesFirst();
    }
}

// Shows the DiffCount of the last UpdateDifferences, so that has to run first.
void TVisualGroup::ReportDifferences() const {
    Context().Services().ShowStatusMsg(
        DiffCount > 0 ? FormatMLText(mlCompCountN, {DiffCount}) : GetMLText(mlCompCount0), 1, 0);
}
