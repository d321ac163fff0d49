// TVisualGroup: sorting by header click and on request.

#include "views/VisualGroup.h"

#include "common/CommonUtils.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "views/GridControl.h"
#include "views/HeaderColumn.h"
#include "views/ParamGridModel.h"
#include "views/TemplateViewLink.h"

#include <algorithm>
#include <limits>

namespace {

// The column whose range state adds the second weight of a colour column.
int OtherColourColumn(int headerId) {
    // The user setting is paired with its range; the other columns are all paired with the user
    // setting.
    return headerId == ehiOFFLineEdit ? ehiRange : ehiOFFLineEdit;
}

bool OutOfRange(const TInvParam* p, int headerId) {
    // The actual setting is never out of range for sorting.
    if (headerId == ehiActualValue)
        return false;
    int reason = 0;
    return !p->IsInRange(headerId, std::nullopt, reason);
}

// A value that is not set counts as no difference, so it adds no weight.
bool BothSetAndDiffer(const RInverterValue& a, const RInverterValue& b) {
    return a.Valid && b.Valid && a.Value != b.Value;
}

} // namespace

// Without an inverter nothing is locked.
bool TVisualGroup::isLocked() const {
    return Inverter && Inverter->PasswordNeeded();
}

// Gives a row a sum of separate powers of two, so a stronger reason outranks all weaker ones
// together: 32 for out of range beats 16 + 8 + 4 = 28. The entry must have a parameter. Larger
// weights belong nearer the top, which callers get by negating or by subtracting in reverse.
int TVisualGroup::colourWeight(const TVGroupEntry* e, int headerId, bool withOther) const {
    const TInvParam* p = e->Param;
    // The preview column has a scale of its own: differing from the default counts 8, a default
    // out of range 4 and an editable cell 2.
    if (headerId == ehiPreviewSetting) {
        int w = 0;
        if (BothSetAndDiffer(p->PreviewSetting, p->DefaultValue))
            w += 8;
        if (OutOfRange(p, ehiDefault))
            w += 4;
        if (IsCellEditable(e, headerId))
            w += 2;
        return w;
    }
    int w = OutOfRange(p, headerId) ? 32 : 0;
    // The second weight counts only between rows that agree on the first;
    // as it is smaller than the first, adding it always gives the same order.
    if (withOther && OutOfRange(p, OtherColourColumn(headerId)))
        w += 16;
    if (CompareGlyph(headerId) == 51 && e->Differs)
        w += 8;
    if (e->Compared && p->USDiffersFromDef() && !isLocked())
        w += 4;
    return w;
}

// Uses the same numbers as colourWeight, without the 16 for a second column. A row that is no
// template row weighs 0 and sorts below those with a mark.
int TVisualGroup::templateWeight(const TVGroupEntry* e) const {
    if (!e->TemplateRow || !Template)
        return 0;
    int reason = 0;
    int w = Template->TemplateCheckRange(ehiTemplateSetting, *e->TemplateRow, reason) ? 0 : 32;
    if (TemplateCompare && e->Differs)
        w += 8;
    if (Template->TemplateRowDiffersFromDefault(*e->TemplateRow))
        w += 4;
    return w;
}

// Negative means a comes first. Weights are subtracted as b minus a, so the heavier row leads: 32
// against 8 gives 8 - 32 = -24. Rows without a parameter, and columns not listed here, compare
// equal. sortRowsBy builds keys for the same columns, so a change here needs the matching change
// there.
int TVisualGroup::CompareEntries(const TVGroupEntry* a, const TVGroupEntry* b,
                                 int headerId) const {
    if (Kind == evgProperties || !a || !b || !a->Param || !b->Param)
        return 0;
    const TInvParam* pa = a->Param;
    const TInvParam* pb = b->Param;
    switch (headerId) {
    case ehiRange:
    case ehiDefault:
    case ehiOFFLineEdit:
    case ehiActualValue: {
        const int wa = colourWeight(a, headerId, false);
        const int wb = colourWeight(b, headerId, false);
        // When just one of the two is out of range, that alone decides; the other column's state
        // is added only between rows that agree.
        if ((wa & 32) != (wb & 32))
            return wb - wa;
        return colourWeight(b, headerId, true) - colourWeight(a, headerId, true);
    }
    case ehiPreviewSetting:
        return colourWeight(b, headerId, false) - colourWeight(a, headerId, false);
    case ehiTemplateSetting:
        return templateWeight(b) - templateWeight(a);
    case ehiStatus:
        return (pa->UserSetting.Changed ? 29 : 28) - (pb->UserSetting.Changed ? 29 : 28);
    case ehiUnit:
        return CompareAnsiText(pa->GetColumnText(ehiUnit), pb->GetColumnText(ehiUnit));
    case ehiFunction:
        return CompareWideText(pa->Desc().Function, pb->Desc().Function);
    case ehiKPXDescriptor:
        return CompareAnsiText(pa->Desc().KpxDescriptor, pb->Desc().KpxDescriptor);
    case ehiName:
        return CompareWideText(pa->Desc().Name, pb->Desc().Name);
    case ehiAddress:
        // Negative addresses go after all others, as they do in sortRowsBy with its largest key.
        if ((pa->Address < 0) != (pb->Address < 0))
            return pa->Address < 0 ? 1 : -1;
        return pa->Address < pb->Address ? -1 : (pa->Address > pb->Address ? 1 : 0);
    case ehiKMXAddress:
        return pa->Desc().KmxAddress - pb->Desc().KmxAddress;
    default:
        return 0;
    }
}

// Works out one key or text per row before sorting, so that weights and texts are not computed
// again at each comparison. Both sorts are stable, which is what keeps the identifier order among
// equal rows.
void TVisualGroup::sortRowsBy(int headerId) {
    // Rows the column does not tell apart stay in identifier order.
    sortRows(!PanelOrder);
    struct TItem {
        qint64 Key;
        QString Text;
        TVGroupEntry* Entry;
    };
    const RHeaderColumn* column = FindHeaderColumn(headerId);
    const bool byText = column && column->Sort == ehsText;
    std::vector<TItem> items;
    items.reserve(size_t(m_rows.size()));
    for (TVGroupEntry* e : m_rows) {
        TItem item{0, {}, e};
        const TInvParam* p = e->Param;
        if (p) {
            switch (headerId) {
            case ehiRange:
            case ehiDefault:
            case ehiOFFLineEdit:
            case ehiActualValue:
            case ehiPreviewSetting:
                // Negated because the sort is ascending: weight 40 becomes -40 and lands before
                // weight 4 at -4.
                item.Key = -colourWeight(e, headerId, true);
                break;
            case ehiStatus:
                item.Key = p->UserSetting.Changed ? 29 : 28;
                break;
            case ehiTemplateSetting:
                item.Key = -templateWeight(e);
                break;
            case ehiUnit:
                item.Text = p->GetColumnText(ehiUnit);
                break;
            case ehiFunction:
                item.Text = p->Desc().Function;
                break;
            case ehiKPXDescriptor:
                item.Text = p->Desc().KpxDescriptor;
                break;
            case ehiName:
                item.Text = p->Desc().Name;
                break;
            case ehiAddress:
                item.Key = p->Address < 0 ? std::numeric_limits<qint64>::max() : p->Address;
                break;
            case ehiKMXAddress:
                item.Key = p->Desc().KmxAddress;
                break;
            default:
                break;
            }
        }
        items.push_back(std::move(item));
    }
    // Such an order would not be consistent: two rows could differ and yet both equal a third,
    // which std::stable_sort does not allow. The rows then stay in the order sortRows gave them.
    const bool anyParamless = std::any_of(items.begin(), items.end(),
                                          [](const TItem& i) { return !i.Entry->Param; });
    if (anyParamless)
        return; // rows without a parameter compare equal to every row
    if (byText) {
        // The same split as in CompareEntries: function and name use the wide comparison, unit and
        // descriptor the ANSI one.
        const bool wide = headerId == ehiFunction || headerId == ehiName;
        std::stable_sort(items.begin(), items.end(), [wide](const TItem& a, const TItem& b) {
            return (wide ? CompareWideText(a.Text, b.Text) : CompareAnsiText(a.Text, b.Text)) < 0;
        });
    } else {
        std::stable_sort(items.begin(), items.end(),
                         [](const TItem& a, const TItem& b) { return a.Key < b.Key; });
    }
    for (size_t i = 0; i < items.size(); ++i)
        m_rows[qsizetype(i)] = items[i].Entry;
}

// A column the view does not have leaves the present sorting alone. Unlike HeaderClick it does not
// touch PanelOrder.
void TVisualGroup::SortByColumn(qint32 headerId) {
    int column = -1;
    if (!FindColumn(headerId, column))
        return;
    m_sortColumn = column;
    Resort();
}

// Works through colourWeight, where a differing row gains 8 while the column's glyph is 51. Rows
// out of range weigh more and still come before them.
void TVisualGroup::SortDifferencesFirst() {
    SortByColumn(ehiOFFLineEdit);
    if (Grid)
        Grid->ScrollToTop();
}

// Both limits are exclusive. A column at 100 with width 80 ends at 180, so x from 160 to 170 hits
// the glyph.
bool TVisualGroup::InCompareGlyph(int x, int columnLeft, int columnWidth) {
    const int right = columnLeft + columnWidth;
    return x > right - 21 && x < right - 9;
}

// Glyph 0 removes the entry instead of storing a zero.
void TVisualGroup::SetCompareGlyph(int headerId, int glyph) {
    if (glyph)
        m_compareGlyphs.insert(headerId, glyph);
    else
        m_compareGlyphs.remove(headerId);
    m_model->HeaderChanged();
}

void TVisualGroup::HeaderClick(int column, int x, int columnLeft, int columnWidth) {
    // An open editor is closed before the rows can move under it.
    EndEdit();
    const int id = column < 0 ? 0 : ColumnHeaderID(column, 0);
    const int glyph = CompareGlyph(id);
    // Tested before sorting, so a click on the glyph only toggles the comparison and leaves the
    // row order to ToggleComparedColumn.
    if ((glyph == 51 || glyph == 52) && InCompareGlyph(x, columnLeft, columnWidth)) {
        ToggleComparedColumn(id);
        return;
    }
    if (column < 0 || !IsSortableHeader(id) || Kind == evgProperties)
        return;
    m_sortColumn = column;
    // Set before Resort, because sortRowsBy hands its negation to sortRows. A click on any other
    // sortable column clears it.
    PanelOrder = id == ehiIdentifier;
    Resort();
    if (Grid)
        Grid->ScrollToTop();
}

// Sets column to -1 when the header is not in the view, so the result must be checked before
// column is used as an index.
bool TVisualGroup::FindColumn(int headerId, int& column) const {
    column = int(m_columns.indexOf(headerId));
    return column >= 0;
}
