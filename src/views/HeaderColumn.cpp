/*
 * Answers questions about a column kind from a constant table keyed by header id. Caption, default
 * width, width option and sortability all go through FindHeaderColumn, so each of them treats an
 * unknown id in its own way after the same lookup. The hint text is the exception: it comes from a
 * separate switch and does not consult the table.
 */
#include "views/HeaderColumn.h"

#include "common/MLConst.h"
#include "common/OptionKeys.h"
#include "drivemodel/HeaderID.h"

#include <array>

namespace {

// Each row holds id, caption message, default width and sort kind. The array size must match the
// number of rows: too small a size does not compile, while too large a one adds zero-filled rows
// with id 0. Two ids may share a caption, as ehiRange and ehiRange2 do, yet differ in width or
// sorting.
constexpr std::array<RHeaderColumn, 27> HeaderColumns{{
    {ehiIdentifier, MLHeaderID_Identifier, 95, ehsIdentifier},
    {ehiDescription, MLHeaderID_Description, 232, ehsNone},
    {ehiRange, MLHeaderID_Range, 98, ehsColour},
    {ehiDefault, MLHeaderID_Default, 116, ehsNone},
    {ehiOFFLineEdit, MLHeaderID_OFFLineEdit, 129, ehsColour},
    {ehiActualValue, MLHeaderID_ActualValue, 125, ehsColour},
    {ehiStatus, MLHeaderID_Status, 50, ehsIcon},
    {ehiIOAREA, MLHeaderID_IOAREA, 80, ehsNone},
    {ehiRTE, MLHeaderID_RTE, 80, ehsNone},
    {ehiActionProcess, MLHeaderID_ActionProcess, 80, ehsNone},
    {ehiUnit, MLHeaderID_Unit, 80, ehsText},
    {ehiFunction, MLHeaderID_Function, 72, ehsText},
    {ehiKPXDescriptor, MLHeaderID_KPXDescriptor, 200, ehsText},
    {ehiName, MLHeaderID_Name, 182, ehsText},
    {ehiAddress, MLHeaderID_Address, 120, ehsValue},
    {ehiKMXAddress, MLHeaderID_KMXAddress, 80, ehsValue},
    {ehiRange2, MLHeaderID_Range, 98, ehsNone},
    {ehiGenProperty, MLHeaderID_GenProperty, 220, ehsNone},
    {ehiGenValue, MLHeaderID_GenValue, 300, ehsNone},
    {ehiIdentifier2, MLHeaderID_Identifier, 170, ehsIdentifier},
    {ehiSeparator, 0, 20, ehsNone},
    {ehiDrawHistory, MLHeaderID_DrawHistory, 50, ehsNone},
    {ehiPreviewSetting, MLHeaderID_PreviewSetting, 150, ehsColour},
    {ehiTemplateSetting, MLHeaderID_TemplateSetting, 150, ehsColour},
    {ehiOFFLineEdit2, MLHeaderID_OFFLineEdit, 129, ehsNone},
    {ehiComparedDefault, MLHeaderID_ComparedDefault, 140, ehsNone},
    {ehiComparedOFFLineEdit, MLHeaderID_ComparedOFFLineEdit, 140, ehsNone},
}};
// This row stands outside the array, so a loop over HeaderColumns alone does not meet it;
// FindHeaderColumn tests for it after the loop.
constexpr RHeaderColumn ComparedActual{ehiComparedActualValue, MLHeaderID_ComparedActualValue,
                                       140, ehsNone};

} // namespace

// The result points into constant static data: it stays valid for the whole run and must not be
// deleted by the caller. The first row with the id wins.
const RHeaderColumn* FindHeaderColumn(int headerId) {
    for (const RHeaderColumn& c : HeaderColumns)
        if (c.Id == headerId)
            return &c;
    return headerId == ComparedActual.Id ? &ComparedActual : nullptr;
}

QString GetHeaderIDCaption(int headerId) {
    const RHeaderColumn* c = FindHeaderColumn(headerId);
    // A known column can have no caption too: ehiSeparator has message id 0 and gives the same
    // empty string as an unknown id.
    return c && c->Caption ? GetMLText(c->Caption) : QString();
}

qint32 DefaultColumnWidth(int headerId) {
    const RHeaderColumn* c = FindHeaderColumn(headerId);
    return c ? c->DefaultWidth : 80;
}

std::optional<TOptionKey> ColumnWidthKey(int headerId) {
    // Checked first so that an id without a column is never turned into an option id.
    if (!FindHeaderColumn(headerId))
        return std::nullopt;
    return OptionKeyOfId(ColumnWidthIdBase + headerId);
}

bool IsSortableHeader(int headerId) {
    const RHeaderColumn* c = FindHeaderColumn(headerId);
    return c && c->Sort != ehsNone;
}

// These cases are kept by hand beside the table's sort kinds, so a column that becomes sortable
// also needs a case here to get a hint. Only the identifier column's text depends on `panelOrder`.
QString HeaderHintText(int headerId, bool panelOrder) {
    switch (headerId) {
    case ehiIdentifier:
        return GetMLText(panelOrder ? mlSortByInvMenu : mlSortAlphabetic);
    case ehiRange:
    case ehiOFFLineEdit:
    case ehiActualValue:
    case ehiStatus:
    case ehiPreviewSetting:
    case ehiTemplateSetting:
        return GetMLText(mlSortByColor);
    case ehiUnit:
    case ehiFunction:
    case ehiKPXDescriptor:
    case ehiName:
        return GetMLText(mlSortAlphabetic);
    case ehiAddress:
    case ehiKMXAddress:
        return GetMLText(mlSortByValue);
    default:
        return {};
    }
}
