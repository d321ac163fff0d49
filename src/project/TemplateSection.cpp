/*
 * Turns a stored template into lines of an ini-like engine and back. Write puts out the header
 * section, the property section and one section per row, in that order. Read walks the same lines
 * with a current section and a current row as its state, and hands the engine back before the line
 * that ended the template, so several templates can be read one after another. Values that can be
 * repaired, such as a magnifier that is no power of ten, are replaced and noted in Problems
 * instead of failing the read.
 */
#include "project/TemplateSection.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/Translation.h"
#include "drivemodel/InvClasses.h"

#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace {

// The names are in lower case and compared exactly, although Write puts out mixed case, so the
// reader depends on the engine handing out section and key names in lower case.
const QString SecTemplate = QStringLiteral("paramtemplate");
const QString SecProps = QStringLiteral("paramtemplateprops");
const QString SecData = QStringLiteral("templatedata");

// True is stored as -1, not 1; ImplicitAdded is read back through SafeStrToBool.
QString BoolText(bool value) {
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Blanks around the number are ignored. An empty text, a text with other characters and a number
// beyond 32 bits all give the fallback.
qint32 ReadInt(const QString& text, qint32 fallback) {
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

RInverterValue ReadCell(const QString& text) {
    RInverterValue cell;
    StrToInvValue(text, false, cell);
    return cell;
}

bool IsTemplateSection(const QString& name) {
    return name == SecTemplate || name == SecProps || name == SecData;
}

} // namespace

// Zero and negative input skip the logarithm, which has no value for them, and give 1. For
// 5000000000 the logarithm is about 9.7 and rounds to 10; the bound brings it down to 9, so the
// result is 10^9, which still fits qint32.
qint32 ValidTemplateMagnifier(qint64 magnifier, bool* changed) {
    qint32 result = 1;
    if (magnifier > 1) {
        // The power of ten nearest by ratio: 30 gives 10, 40 gives 100.
        const double exponent = std::round(std::log10(double(magnifier)));
        result = Pow10Int(int(qBound(0.0, exponent, 9.0)));
    }
    // The comparison is with the unclamped 64-bit input, so 0, a negative number and a number that
    // is too large all count as changed.
    if (changed)
        *changed = result != magnifier;
    return result;
}

// The bits are copied, not converted: a numeric cast would turn the stored pattern into an
// unrelated number. The assertion keeps the two sizes equal, on which both copies rely.
double TTemplateSection::AppliedTime() const {
    double days = 0;
    static_assert(sizeof(days) == sizeof(AppliedTimeBits));
    std::memcpy(&days, &AppliedTimeBits, sizeof(days));
    return days;
}

void TTemplateSection::SetAppliedTime(double days) {
    std::memcpy(&AppliedTimeBits, &days, sizeof(days));
}

// After the first refused line the && chain skips all further writes and the result is false.
// Lines written before it stay in the engine, so the caller has to discard that output.
bool TTemplateSection::Write(TIniLikeFileEngine& e) const {
    bool ok = e.WriteLine(QStringLiteral("[ParamTemplate]"));
    ok = ok && e.WriteValue(QStringLiteral("FileVersion"), CurrentFileVersion);
    ok = ok && e.WriteValue(QStringLiteral("InvClass"), InvClassName(Identity.InvClass));
    ok = ok && e.WriteValue(QStringLiteral("InvRegion"), InvRegionName(Identity.Region));
    ok = ok && e.WriteValue(QStringLiteral("InvLabel"), Identity.LabelText);
    ok = ok && e.WriteValue(QStringLiteral("InvLabelNum"), InvValueToStr(Identity.LabelNum));
    ok = ok && e.WriteValue(QStringLiteral("InvIDFfile"), Identity.IdfFile);
    ok = ok && e.WriteValue(QStringLiteral("TName"), Name);
    ok = ok && e.WriteValue(QStringLiteral("TOrgFName"), OrgFileName);
    // The low half goes first, because Read joins the halves when it meets the second key. The
    // casts through quint32 keep the 32 bits as they are, so a half with its top bit set appears
    // as a negative number.
    ok = ok && e.WriteValue(QStringLiteral("AppliedTime1"), qint32(quint32(AppliedTimeBits)));
    ok = ok && e.WriteValue(QStringLiteral("AppliedTime2"), qint32(quint32(AppliedTimeBits >> 32)));
    // Each description line is an entry of its own under the same key; Read appends them in file
    // order.
    for (const QString& line : Description)
        ok = ok && e.WriteValue(QStringLiteral("Description"), line);
    ok = ok && e.WriteLine(QStringLiteral("[ParamTemplateProps]"));
    for (const auto& entry : Identity.Entries)
        ok = ok && e.WriteValue(entry.first, InvValueToStr(entry.second));
    ok = ok && e.WriteLine(QString());
    for (const TTemplateSectionRow& row : Rows) {
        ok = ok && e.WriteLine(QStringLiteral("[Templatedata]"));
        ok = ok && e.WriteValue(QStringLiteral("Identifier"), row.Identifier);
        ok = ok && e.WriteValue(QStringLiteral("Value"), InvValueToStr(row.Value));
        ok = ok && e.WriteValue(QStringLiteral("Magnifier"), row.Magnifier);
        ok = ok && e.WriteValue(QStringLiteral("ValUnit"), row.Unit);
        ok = ok && e.WriteValue(QStringLiteral("RangeHi"), InvValueToStr(row.RangeHi));
        ok = ok && e.WriteValue(QStringLiteral("RangeLo"), InvValueToStr(row.RangeLo));
        ok = ok && e.WriteValue(QStringLiteral("RangeWithAddonval"), InvValueToStr(row.RangeAddOn));
        ok = ok && e.WriteValue(QStringLiteral("ImplicitAdded"), BoolText(row.ImplicitAdded));
        ok = ok && e.WriteLine(QString());
    }
    return ok;
}

// The object is reset first, so nothing of an earlier template survives. FileVersion is then set
// to 0, since its default is the current version and would hide a missing key.
bool TTemplateSection::Read(TIniLikeFileEngine& e, bool headerConsumed, const QString& languageCode) {
    *this = TTemplateSection();
    FileVersion = 0;
    bool ownHeaderSeen = headerConsumed;
    bool anything = headerConsumed;
    TTemplateSectionRow* row = nullptr;
    qint32 appliedLow = 0;
    QString key, value;
    bool isSection = false;
    QString section = headerConsumed ? SecTemplate : QString();
    while (e.ReadEntry(key, value, isSection)) {
        if (isSection) {
            const QString name = e.Section;
            const bool ownHeader = name == SecTemplate && !ownHeaderSeen;
            // Three cases end the template: a second header, a foreign section, and a property or
            // row section before the header. Text that starts with a row section is therefore
            // rewound at once and gives false.
            if (!ownHeader && (name == SecTemplate || !IsTemplateSection(name) || !ownHeaderSeen)) {
                e.RewindLine(); // the caller reads this section next
                break;
            }
            if (ownHeader)
                ownHeaderSeen = true;
            anything = true;
            section = name;
            // A repeated property section replaces the entries of the earlier one. A new row
            // section drops the current row, so its keys cannot end up in the row before.
            if (name == SecProps)
                Identity.Entries.clear();
            else if (name == SecData)
                row = nullptr;
            continue;
        }
        // Keys that are not known are skipped. Backslashes in the definition file's path become
        // slashes before QFileInfo takes the file name, because outside Windows it does not split
        // at a backslash. The low half of the applied time waits in appliedLow until AppliedTime2
        // arrives; its cast to quint32 stops a negative half from filling the upper 32 bits with
        // ones.
        if (section == SecTemplate) {
            if (key == QLatin1String("fileversion"))
                FileVersion = ReadInt(value, 0);
            else if (key == QLatin1String("invclass"))
                Identity.InvClass = InvClassFromName(value);
            else if (key == QLatin1String("invregion"))
                Identity.Region = InvRegionFromName(value);
            else if (key == QLatin1String("invlabel"))
                Identity.LabelText = value;
            else if (key == QLatin1String("invlabelnum"))
                Identity.LabelNum = ReadCell(value);
            else if (key == QLatin1String("invidffile"))
                Identity.IdfFile = QFileInfo(QString(value).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
            else if (key == QLatin1String("description"))
                Description << value;
            else if (key == QLatin1String("tname"))
                Name = PickLangText(value, languageCode);
            else if (key == QLatin1String("torgfname"))
                OrgFileName = value;
            else if (key == QLatin1String("appliedtime1"))
                appliedLow = ReadInt(value, 0);
            else if (key == QLatin1String("appliedtime2"))
                AppliedTimeBits = (quint64(quint32(ReadInt(value, 0))) << 32) | quint32(appliedLow);
        } else if (section == SecProps) {
            Identity.Entries.append({key, ReadCell(value)});
        } else if (section == SecData) {
            if (key == QLatin1String("identifier")) {
                // The identifier creates the row, so it has to come before the row's other keys.
                // The append may move the list's elements, which is why the pointer is taken anew
                // right after it.
                Rows.append(TTemplateSectionRow());
                row = &Rows.last();
                row->Identifier = value.trimmed();
                continue;
            }
            // Keys met before an identifier have no row to go to and are dropped; a section
            // without an identifier leaves no row at all.
            if (!row)
                continue;
            if (key == QLatin1String("value")) {
                row->Value = ReadCell(value);
            } else if (key == QLatin1String("valunit")) {
                row->Unit = value;
            } else if (key == QLatin1String("magnifier")) {
                bool ok = false;
                // Read as 64 bits so that a number beyond 32 bits is still brought to 10^9 and
                // reported. A text that is no number gives 1 without an entry in Problems.
                const qint64 read = value.trimmed().toLongLong(&ok);
                bool changed = false;
                row->Magnifier = ok ? ValidTemplateMagnifier(read, &changed) : 1;
                if (ok && changed)
                    Problems << QStringLiteral("Template \"%1\": magnifier %2 of %3 is not a power "
                                               "of ten; %4 is used")
                                    .arg(Name, value.trimmed(), row->Identifier)
                                    .arg(row->Magnifier);
            } else if (key == QLatin1String("rangehi")) {
                row->RangeHi = ReadCell(value);
            } else if (key == QLatin1String("rangelo")) {
                row->RangeLo = ReadCell(value);
            } else if (key == QLatin1String("rangewithaddonval")) {
                row->RangeAddOn = ReadCell(value);
            } else if (key == QLatin1String("implicitadded")) {
                row->ImplicitAdded = SafeStrToBool(value.trimmed(), false);
            } else if (key == QLatin1String("rangelowwithzero")) {
                // This key is a flag, not a value: when true it stands for an add-on value of 0.
                // When false it leaves the add-on value alone.
                if (SafeStrToBool(value.trimmed(), false))
                    row->RangeAddOn = RInverterValue::Of(0);
            }
        }
    }
    return anything;
}

// Reads on to the end of the engine and, unlike Read, does not stop at a second header or a
// foreign section. The engine is used up afterwards.
QString ReadTemplateIdentifiers(TIniLikeFileEngine& e) {
    QStringList idents;
    QString key, value;
    bool isSection = false;
    while (e.ReadEntry(key, value, isSection))
        if (!isSection && e.Section == SecData && key == QLatin1String("identifier"))
            idents << value.trimmed();
    if (idents.isEmpty())
        return {};
    if (idents.size() == 1)
        return idents.first();
    if (idents.size() == 2)
        return idents.first() + QLatin1Char(',') + idents.last();
    return idents.first() + QStringLiteral("...") + idents.last();
}
