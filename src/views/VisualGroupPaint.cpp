// TVisualGroup: what a cell shows and how it is painted, and its hints.

#include "views/VisualGroup.h"

#include "common/Common.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"
#include "views/TemplateData.h"
#include "views/TemplateViewLink.h"
#include "views/ViewContext.h"

namespace {

// Turns an entry into what the grid draws: text, colour marks and hint. BeforePaint refreshes the
// difference marks and the offline greying first, since CellMarks only reads them. CellText and
// CellMarks each split early between template rows, which ask Template, and ordinary rows, which
// ask the entry's TInvParam. The marks are plain data in RCellMarks, so no drawing happens here.
bool GreyAccess(quint8 access) {
    return access == eatNotWriteableByQV || access == eatIntermedCalculation
           || access == eatDeactivatedByOtherParam || access == eatNotSupportedByInvVariation;
}

bool DeactivatedAccess(quint8 access) {
    return access == eatDeactivatedByOtherParam || access == eatNotSupportedByInvVariation;
}

bool IsComparedValueColumn(int id) {
    return (id >= ehiDefault && id <= ehiActualValue)
           || (id >= ehiComparedDefault && id <= ehiComparedActualValue);
}

} // namespace

QString TVisualGroup::CellText(const TVGroupEntry* entry, int headerId) const {
    // A template row takes its text from the template, except in ehiOFFLineEdit2, which shows the
    // inverter parameter and stays empty when the row has none.
    if (entry && entry->TemplateRow && Template) {
        if (headerId == ehiSeparator || (headerId == ehiOFFLineEdit2 && !entry->Param))
            return {};
        return headerId == ehiOFFLineEdit2 ? entry->Param->GetColumnText(headerId)
                                           : Template->TemplateCellText(*entry->TemplateRow, headerId);
    }
    if (!entry || !entry->Param)
        return {};
    switch (headerId) {
    case ehiStatus:
    case ehiSeparator:
    case ehiDrawHistory:
        return {};
    // The subtraction below maps a compared column to its plain one by a fixed distance,
    // ehiComparedDefault to ehiDefault and so on. The three compared ids must therefore keep the
    // same order and spacing as the plain ones.
    case ehiComparedDefault:
    case ehiComparedOFFLineEdit:
    case ehiComparedActualValue: {
        // The compare source's own column of the same parameter.
        const TVisualGroup* source = Context().CompareGroup();
        // Without a compare source, or without a matching entry there, the cell stays empty.
        const TVGroupEntry* other = source ? sourceEntryOf(source, entry) : nullptr;
        return other && other->Param
                   ? other->Param->GetColumnText(headerId - (ehiComparedDefault - ehiDefault))
                   : QString();
    }
    default:
        return entry->Param->GetColumnText(headerId);
    }
}

// Has to run before the cells are painted: CellMarks reads ActualColumnGreyed and the Differs flag
// of each entry without working them out again. Without an inverter the actual column is not
// greyed.
void TVisualGroup::BeforePaint() {
    if (Destroying)
        return;
    ActualColumnGreyed = Inverter && Inverter->OnLineMode() == eolmOffLine;
    // The marks follow the values as they are now.
    UpdateDifferences();
}

// The mark is held back while the inverter still needs its password, and for parameters that are
// deactivated or not supported by the inverter variation.
bool TVisualGroup::ShowsDefaultMark(const TInvParam* param) const {
    return param && param->ActiveUSDiffersFromDef() && !isLocked()
           && !DeactivatedAccess(param->CurAccessType);
}

RCellMarks TVisualGroup::CellMarks(const TVGroupEntry* entry, int headerId, bool selected) const {
    RCellMarks marks;
    if (!entry || Destroying)
        return marks;
    // Set before the split, so that template rows and rows without a parameter are highlighted
    // too. HighlightTick flips HighlightRed, which makes the frame blink.
    marks.Highlight = entry == HighlightEntry && HighlightRed;
    if (entry->TemplateRow && Template)
        return templateCellMarks(entry, headerId, selected, marks);
    const TInvParam* p = entry->Param;
    if (!p)
        return marks;
    const bool editCell = entry == EditingEntry && ColumnHeaderID(EditingColumn) == headerId;
    const bool inactive = p->Deactivated;
    int reason = 0;
    // Besides the result, IsInRange fills reason. A value can be in range and still have reason 1,
    // which turns the green of an editable cell into yellow below.
    const bool inRange = p->IsInRange(headerId, std::nullopt, reason);
    const bool valueColumn = headerId == ehiOFFLineEdit || headerId == ehiGenValue;
    // The frame needs compare mode, glyph 51 in this column's header, an entry that differs and a
    // value column, and it is dropped while the inverter is locked.
    const bool compareFrame = Context().CompareMode() && CompareGlyph(headerId) == 51
                              && entry->Differs && IsComparedValueColumn(headerId) && !isLocked();

    if (headerId == ehiStatus)
        marks.StatusIcon = p->UserSetting.Changed ? 29 : 28;
    // Any one of these greys the text. Greyed comes from GreyUnusedAddressSet, ActualColumnGreyed
    // from BeforePaint.
    marks.GreyText = inactive || GreyAccess(p->CurAccessType) || entry->Greyed
                     || (headerId == ehiActualValue && ActualColumnGreyed);

    if (!selected) {
        switch (headerId) {
        case ehiSeparator:
            marks.Fill = emcGray;
            break;
        case ehiPreviewSetting:
            marks.SmallMark = p->PreviewSetting.Valid && p->DefaultValue.Valid
                              && p->PreviewSetting.Value != p->DefaultValue.Value;
            break;
        case ehiOFFLineEdit:
        case ehiGenValue:
            // The cell being edited gets neither fill nor default mark. Otherwise an in-range
            // value is coloured only if it can be edited, and an out-of-range one turns red unless
            // the parameter is inactive or deactivated.
            if (!editCell) {
                if (inRange) {
                    if (IsCellEditable(entry, headerId))
                        marks.Fill = reason == 1 ? emcYellow : emcMoneyGreen;
                } else if (!inactive && !DeactivatedAccess(p->CurAccessType)) {
                    marks.Fill = emcRed;
                }
                marks.DefaultMark = headerId == ehiOFFLineEdit && ShowsDefaultMark(p);
            }
            break;
        case ehiRange:
            if (!editCell && !inRange && !inactive)
                marks.Fill = emcRed;
            break;
        default:
            break;
        }
        if (compareFrame)
            marks.Frame = emcMark;
        return marks;
    }

    // A selected row: the selection colour would hide the fills, so the
    // cells get frames instead.
    if (inRange) {
        // A cell has one frame, so the order decides: a difference hides the yellow of reason 1,
        // and yellow hides the green of an editable value. An out-of-range value gets red instead
        // of any of these. In an unselected row the fill and the compare frame can show together.
        if (compareFrame)
            marks.Frame = emcMark;
        else if (reason == 1)
            marks.Frame = emcYellow;
        else if (valueColumn && IsCellEditable(entry, headerId))
            marks.Frame = emcMoneyGreen;
    } else if (!inactive) {
        marks.Frame = emcRed;
    }
    marks.DefaultMark = headerId == ehiOFFLineEdit && ShowsDefaultMark(p);
    return marks;
}

// Needs entry->TemplateRow and Template to be set, which CellMarks has checked. The marks arrive
// by value with Highlight already filled in, so they are extended here and not started afresh.
RCellMarks TVisualGroup::templateCellMarks(const TVGroupEntry* entry, int headerId, bool selected,
                                           RCellMarks marks) const {
    // A template row: its value and range cells show the template's range
    // checks, and in compare mode the rows that differ from the inverter
    // are framed in the value columns.
    const TTemplateData& row = *entry->TemplateRow;
    if (headerId == ehiSeparator) {
        if (!selected)
            marks.Fill = emcGray;
        return marks;
    }
    const bool editCell = entry == EditingEntry && ColumnHeaderID(EditingColumn) == headerId;
    const bool compareFrame = TemplateCompare && entry->Differs &&
                              (headerId == ehiTemplateSetting || headerId == ehiOFFLineEdit2);
    if (headerId == ehiTemplateSetting || headerId == ehiRange) {
        int reason = 0;
        const bool inRange = Template->TemplateCheckRange(headerId, row, reason);
        if (!editCell) {
            // The colour goes into the frame of a selected row and into the fill of any other. Red
            // wins over green, so an editable value out of range shows red.
            const bool editable = Template->TemplateCanEdit(headerId, row);
            if (!inRange)
                (selected ? marks.Frame : marks.Fill) = emcRed;
            else if (editable)
                (selected ? marks.Frame : marks.Fill) = emcMoneyGreen;
        }
        marks.DefaultMark =
            headerId == ehiTemplateSetting && Template->TemplateRowDiffersFromDefault(row);
    }
    // Comes after the range check on purpose of order: in a selected row it replaces a red or
    // green frame, while in other rows the fill stays beside it.
    if (compareFrame)
        marks.Frame = emcMark;
    marks.GreyText = !entry->Param;
    return marks;
}

// Adds to the hint passed in and returns it unchanged for an entry without a parameter. Line
// breaks are put in only where text already stands before them, so the hint does not begin with an
// empty line outside debug mode.
QString TVisualGroup::CellHint(const TVGroupEntry* entry, int headerId, QString hint) const {
    const TInvParam* p = entry ? entry->Param : nullptr;
    if (!p)
        return hint;
    const QString crlf = QStringLiteral("\r\n");
    if (headerId == ehiStatus) {
        // What the status dot means.
        if (!hint.isEmpty())
            hint += crlf;
        hint += p->UserSetting.Changed
                    ? QStringLiteral("User setting changed")
                    : QStringLiteral("User setting as read from the inverter or set to its default");
    }
    if (Kind == evgParamGroup || Kind == evgMaster || Kind == evgMonitorLine
        || Kind == evgPreview) {
        if (headerId == ehiIdentifier) {
            if (!hint.isEmpty())
                hint += crlf;
            hint += p->Desc().Ident + QStringLiteral("  ") + p->Desc().Name + crlf
                    + p->Desc().Description;
        }
        int reason = 0;
        // Checks the user setting whichever cell the hint is for, so each column of the row
        // explains an out-of-range value.
        if (!p->IsInRange(ehiOFFLineEdit, std::nullopt, reason) && !p->Deactivated) {
            if (!hint.isEmpty())
                hint += crlf;
            hint += p->OutOfRangeHint();
        }
    }
    if (Context().HintDebugMode() && Kind != evgTemplate && Kind != evgMonitor) {
        hint += crlf + QStringLiteral("DebugHint:") + crlf;
        const auto line = [&](const char* name, const RInverterValue& v) {
            hint += QLatin1String(name) + InvValueToStr(v) + crlf;
        };
        line("US: ", p->UserSetting);
        line("oldUS: ", p->OldUserSetting);
        line("AS: ", p->GetPrimaryAS());
        line("EELastRead: ", p->EELastRead);
        line("EEForWrite: ", p->EEForWrite);
        line("Def: ", p->DefaultValue);
        line("Lo: ", p->RangeLow);
        line("HI: ", p->RangeHigh);
        line("LoAS: ", p->RangeLowAS);
        line("HiAS: ", p->RangeHighAS);
        // Four hex digits at least: address 258 gives $0102. A negative address is shown as its
        // unsigned 32-bit value, so -1 gives $FFFFFFFF.
        hint += QStringLiteral("ADR: $")
                + QString::number(quint32(p->Address), 16).toUpper().rightJustified(4, QLatin1Char('0'))
                + crlf;
    }
    return hint;
}
