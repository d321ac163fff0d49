/*
 * Carries the settings of one template over to an inverter of possibly another class or power size
 * and writes a readable report on the way. A conversion creates a new template for the target,
 * pairs the rows through ConversionLink after renaming identifiers, then walks the source rows in
 * dependency order and gives each partner the default, the nearest menu entry or the adapted
 * source value. The worker gathers renames, value changes and resets as comma lists, which become
 * report sections at the end. The outer functions choose where the report goes, ask for
 * confirmation and decide when the source template is given up.
 */
#include "project/TemplateConversion.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/UserPrompt.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "common/ValString.h"
#include "inverter/Inverter.h"
#include "project/Template.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct TCodePair {
    const char* From;
    const char* To;
};

constexpr std::array<TCodePair, 5> A15Pairs{{
    {"A151", "A161"}, {"A152", "A162"}, {"A153", "A163"}, {"A154", "A164"}, {"A155", "A165"}}};

// The targets of some pairs are the sources of others, so a pair must be matched against the
// original code, never against a result. c141 becomes c142; matched against results it would run
// on through c143 and c144 and end as c130.
constexpr std::array<TCodePair, 11> CommonPairs{{{"b089", "b150"},
                                                 {"b150", "b089"},
                                                 {"c141", "c142"},
                                                 {"c142", "c143"},
                                                 {"c143", "c144"},
                                                 {"c144", "c130"},
                                                 {"c145", "c131"},
                                                 {"c146", "c132"},
                                                 {"c147", "c133"},
                                                 {"c148", "c140"},
                                                 {"c149", "c141"}}};

// The class-pair maps in the order they are tried.
struct TClassMap {
    std::array<int, 2> SourceClasses;
    int TargetClass;
    // Set where A151 to A155 also move to A161 to A165, in addition to CommonPairs.
    bool WithA15;
};
// The maps work in one direction, from a source class to its target class. A class pair that has
// no row here, such as eicMV52 to eicKT52, keeps its identifiers unchanged.
constexpr std::array<TClassMap, 4> ClassMaps{{{{eicKT52, eicKT52_2}, eicMV52, true},
                                              {{eicR52, eicR52_2}, eicMQ52, false},
                                              {{eicR52, eicR52_2}, eicMV52, false},
                                              {{eicR52, eicR52_2}, eicBEX_9, true}}};

// Codes whose values depend on the power size. Spelling variants such as H003 and H03 are listed
// separately because the lookup compares whole strings. The array size has to follow the list: too
// many entries do not compile, too few leave null pointers at the end.
constexpr std::array<const char*, 166> PowerSizeIdents{
    "A059", "b012", "b12", "b022", "b22", "b222", "b025", "b028", "b041", "b042", "b043", "b044",
    "b097", "B126", "b212", "b312", "C030", "C039", "C041", "C41", "C111", "C241", "H003", "H03",
    "H020", "H20", "H021", "H21", "H022", "H22", "H023", "H23", "H024", "H24", "H030", "H30",
    "H031", "H31", "H032", "H32", "H033", "H33", "H034", "H34", "H203", "H220", "H221", "H222",
    "H223", "H224", "H230", "H231", "H232", "H233", "H234", "FA-30", "FA-32", "FA-34", "FA-36",
    "FA-38", "FA-40", "AH-10", "AH-12", "AH-14", "AH-16", "AH-18", "AH-20", "AH-22", "AH-24",
    "AH-26", "AH-28", "AH-30", "AH-32", "AH-34", "AH-36", "AH-38", "AH-40", "AH-44", "AH-48",
    "AJ-10", "AJ-30", "AJ-50", "bA-31", "bA-32", "bA141", "bA149", "bA-62", "bA-63", "bA241",
    "bA249", "bb-43", "bb-46", "bb-62", "Hb102", "Hb106", "Hb108", "Hb110", "Hb112", "Hb114",
    "Hb116", "Hb118", "Hb202", "Hb206", "Hb208", "Hb210", "Hb212", "Hb214", "Hb216", "Hb218",
    "Hd102", "Hd103", "Hd104", "Hd105", "Hd106", "Hd108", "Hd110", "Hd112", "Hd114", "Hd116",
    "Hd118", "Hd202", "Hd203", "Hd204", "Hd205", "Hd206", "Hd208", "Hd210", "Hd212", "Hd214",
    "Hd216", "Hd218", "PA-25", "CurrentVLD", "CurrentLD", "CurrentND", "Rated_Voltage",
    "Rated_Power", "Rated_PowerLoadType", "Rated_Current", "Rated_BRD", "IMotor1_Current",
    "IMotor1_R1", "IMotor1_R2", "IMotor1_L", "IMotor1_IO", "IMotor1_J", "IMotor2_Current",
    "IMotor2_R1", "IMotor2_R2", "IMotor2_L", "IMotor2_IO", "IMotor2_J", "SMotor1_Volt",
    "SMotor1_Current", "SMotor1_R", "SMotor1_Ld", "SMotor1_Lq", "SMotor1_Ke", "SMotor1_J",
    "SMotor2_Volt", "SMotor2_Current", "SMotor2_R", "SMotor2_Ld", "SMotor2_Lq", "SMotor2_Ke",
    "SMotor2_J"};

// These codes are in PowerSizeIdents too, so the reset rule sees them first and the menu matching
// by number runs only when they are kept. The first entry is the one named in the question to the
// user, so its position matters.
constexpr std::array<const char*, 3> MotorCapacityIdents{"H003", "H03", "H203"};

// Ignores case but nothing else, unlike the loose comparison used for the class maps.
bool InList(const QString& ident, const auto& list) {
    for (const char* entry : list)
        if (ident.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The display kinds whose value has to exist in the target's menu before it may be copied.
bool IsMenuKind(int kind) {
    return kind == edkMenuOnly || kind == edkMenu || kind == edkMenuHexdec ||
           kind == edkHexdecToOPCode;
}

bool ClassIn(int cls, std::initializer_list<int> set) {
    for (int c : set)
        if (c == cls)
            return true;
    return false;
}

// The integer of a source value brought from one magnifier to another.
qint32 Rescale(qint32 value, qint32 from, qint32 to) {
    // Magnifiers below 1 count as 1, which also rules out a division by zero. The factor is an
    // integer quotient, so one magnifier has to be a multiple of the other. From 100 to 10, 1234
    // becomes 123, cut towards zero; from 10 to 100, 123 becomes 1230. The product is formed in 64
    // bits and limited to the 32-bit range instead of wrapping.
    from = qMax(1, from);
    to = qMax(1, to);
    if (to < from)
        return value / (from / to);
    return qint32(std::clamp(qint64(value) * (to / from), qint64(INT32_MIN), qint64(INT32_MAX)));
}

// Whether the target parameter's default stands for the same setting as the
// source's. Without a previous default kept for it (a template read from a
// file), the same parameter counts as unchanged.
bool SameDefaults(const TInvParam* source, const TInvParam* target) {
    if (!source || !target)
        return false;
    if (source == target && !target->PrevDefault.Evaluated)
        return true;
    return SameDefaultValue(source, target, source == target);
}

// Writes one line with the class and, in brackets, the region and any label, then one indented
// identifier=value line for each entry.
void DescribeIdentity(const TInvMetaInfo& id, TConvReport& report) {
    QString line = InvClassName(id.InvClass) + QStringLiteral(" (") + InvRegionName(id.Region);
    if (!id.LabelText.isEmpty())
        line += QStringLiteral(", ") + id.LabelText;
    report.Add(line + QLatin1Char(')'));
    for (const TInvMetaEntry& entry : id.Entries)
        report.Add(QStringLiteral("    ") + entry.Identifier + QLatin1Char('=') +
                   InvValueToStr(entry.Value));
}

} // namespace

// --- Report --------------------------------------------------------------------------

void TConvReport::Add(const QString& line) {
    switch (Target) {
    case Nowhere:
        return;
    // The log shows each line at once and still keeps it in Lines, because Separator looks at the
    // last kept line. With Nowhere, Lines stays as it was.
    case MessageLog:
        m_services.ShowStatusMsg(line, 1, 0);
        Lines << line;
        return;
    case Dialog:
        Lines << line;
        return;
    }
}

void TConvReport::Separator() {
    // Adds a blank line only after a line with text, so a section that ends in a blank line is not
    // followed by a second one and a report never starts with one.
    if (!Lines.isEmpty() && !Lines.last().trimmed().isEmpty())
        Add(QString());
}

// --- Worker --------------------------------------------------------------------------

QString TConvworker::MapIdentifier(int sourceClass, int targetClass, const QString& ident) {
    QString result = ident;
    for (const TClassMap& map : ClassMaps) {
        if ((map.SourceClasses[0] != sourceClass && map.SourceClasses[1] != sourceClass) ||
            map.TargetClass != targetClass)
            continue;
        // Every pair is tested against the source identifier, so that pairs
        // that swap two codes do not undo each other.
        auto apply = [&](const auto& pairs) {
            for (const TCodePair& pair : pairs)
                if (CompareIdentifiersLoose(ident, QLatin1String(pair.From)) == 0)
                    result = QLatin1String(pair.To);
        };
        if (map.WithA15)
            apply(A15Pairs);
        apply(CommonPairs);
    }
    return result;
}

// Renames and value changes share one list in the order they are found, for example "c141->c142"
// and "A044(2->3)".
void TConvworker::AddRename(const QString& from, const QString& to) {
    AddToCommaList(SpecificChanges, from + QStringLiteral("->") + to);
}

void TConvworker::AddValueChange(const QString& ident, const QString& from, const QString& to) {
    AddToCommaList(SpecificChanges,
                   ident + QLatin1Char('(') + from + QStringLiteral("->") + to + QLatin1Char(')'));
}

// Pairs each source row with a row of the new template by its renamed identifier. A row whose
// parameter the target lacks, or which templates do not hold, keeps the null link that
// ConvertTemplate set beforehand and is skipped by the copy loop.
void TConvworker::BuildMap() {
    const int sourceClass = Source->MetaInfo.InvClass;
    const int targetClass = TargetInverter->InvClass();
    for (const auto& row : Source->Rows()) {
        TargetIdent = MapIdentifier(sourceClass, targetClass, row->Identifier);
        TInvParam* p = TargetInverter->Params.FindByIdentOrCode(TargetIdent);
        if (!p) {
            Target->NoteUnknownIdentifier(TargetIdent);
            continue;
        }
        TTemplateData* targetRow = Target->AddParam(0, p);
        if (!targetRow)
            continue; // not held by templates: dropped without report
        // A row the source holds keeps its mark of being added for another
        // row's sake (AddParam clears it for a row it finds already there).
        targetRow->ImplicitlyAdded = row->ImplicitlyAdded;
        row->ConversionLink = targetRow;
    }
}

bool IsPowerSizeIdent(const QString& ident) {
    return InList(ident, PowerSizeIdents);
}

bool IsMotorCapacityIdent(const QString& ident) {
    return InList(ident, MotorCapacityIdents);
}

// Reads the number out of the menu text of the parameter's current value, so that sizes are
// compared by what the menu says and not by menu values, which may differ between inverters. A
// missing parameter or a text that cannot be parsed gives 0.
float PowerSizeValue(const TTemplate*, const TInvParam* param) {
    if (!param)
        return 0;
    try {
        return ParseFirstNumber(ValStringText(*param->MenuItems, ParamASInt(param)));
    } catch (const EQvError&) {
        return 0;
    }
}

// Uses two methods. Within the same definition file and class, the label and, for three classes,
// one further identity entry decide. Otherwise the IDENT_PowerSize parameters of both inverters
// are compared. Without a template or an inverter on either side the answer is no, which makes the
// caller treat power-size values as dependent.
bool SameTemplatePowerSize(const TTemplate* a, const TTemplate* b) {
    if (!a || !b || !a->Inverter() || !b->Inverter())
        return false;
    const TInvMetaInfo& ma = a->MetaInfo;
    const TInvMetaInfo& mb = b->MetaInfo;
    if (ma.IdfFile.compare(mb.IdfFile, Qt::CaseInsensitive) == 0 && ma.InvClass == mb.InvClass) {
        if (ma.LabelValue.Valid != mb.LabelValue.Valid ||
            (ma.LabelValue.Valid && ma.LabelValue.Value != mb.LabelValue.Value))
            return false;
        QString key;
        if (ma.InvClass == eicMV52)
            key = QStringLiteral("def_mode");
        else if (ma.InvClass == eicKT85D)
            key = QStringLiteral("IDENT_B049");
        else if (ma.InvClass == eicKT_Q9)
            key = QStringLiteral("IDENT_Ub-03");
        // For the other classes an equal label is enough.
        if (key.isEmpty())
            return true;
        auto find = [&key](const TInvMetaInfo& id) -> const RInverterValue* {
            for (const TInvMetaEntry& entry : id.Entries)
                if (entry.Identifier.compare(key, Qt::CaseInsensitive) == 0)
                    return &entry.Value;
            return nullptr;
        };
        const RInverterValue* va = find(ma);
        const RInverterValue* vb = find(mb);
        // Only two valid values that differ count as another size; an entry that is absent or
        // invalid on one side does not.
        return !(va && vb && va->Valid && vb->Valid && va->Value != vb->Value);
    }
    const TInvParam* pa = a->Inverter()->Params.FindByIdentifier(QStringLiteral("IDENT_PowerSize"));
    const TInvParam* pb = b->Inverter()->Params.FindByIdentifier(QStringLiteral("IDENT_PowerSize"));
    // When neither inverter has the parameter there is nothing to tell them apart, so the sizes
    // count as equal; when just one has it, they do not.
    if (!pa && !pb)
        return true;
    if (!pa || !pb)
        return false;
    return PowerSizeValue(a, pa) == PowerSizeValue(b, pb);
}

// True for two eicMV52 identities with the same label whose shared entries agree, def_version
// aside. Identical identities therefore pass too, and an entry found on one side only is ignored.
// ConvertTemplate skips its reset rules when this holds.
bool OnlyDefVersionDiffers(const TInvMetaInfo& a, const TInvMetaInfo& b) {
    if (a.InvClass != eicMV52 || b.InvClass != eicMV52)
        return false;
    if (a.LabelValue.Valid != b.LabelValue.Valid ||
        (a.LabelValue.Valid && a.LabelValue.Value != b.LabelValue.Value))
        return false;
    for (const TInvMetaEntry& ea : a.Entries) {
        for (const TInvMetaEntry& eb : b.Entries) {
            if (ea.Identifier.compare(eb.Identifier, Qt::CaseInsensitive) != 0)
                continue;
            if (ea.Value.Valid && eb.Value.Valid && ea.Value.Value != eb.Value.Value &&
                ea.Identifier.compare(QLatin1String("def_version"), Qt::CaseInsensitive) != 0)
                return false;
        }
    }
    return true;
}

namespace {

// Whether power-size dependent values are set back to the defaults: the
// shared message dialog's conversion choice (its dialog remembers the
// answer), 1 set back, 2 keep, 0 closed without OK (set back, as before the
// question).
bool AskPowerSizeReset(TMainServices& services) {
    const int answer =
        services.ShowMsgDefault(FormatMLText(mlConvChoiceQuestion, {MotorCapacityIdents[0]}),
                                GetMLText(mlConvChoiceCaption), emdConvChoice);
    return answer != 2;
}

// Whether the user confirms the conversion's report; a prompt that does not
// ask (or none) lets the conversion go on.
bool ConfirmReport(TMainServices& services, const QString& caption, const QStringList& report) {
    TUserPrompt* prompt = services.Prompt();
    const int answer = prompt ? prompt->ConfirmConversion(caption, report) : PromptNotAsked;
    return answer == PromptNotAsked || answer == IDOK;
}

} // namespace

// Builds the converted template and leaves the values of the source alone, though it rewrites the
// ConversionLink of its rows. Returns null without a target or when a target row has no parameter.
// Modes 1 and 2 may ask about power-size values, mode 4 keeps them, and other modes set them back
// without asking.
std::unique_ptr<TTemplate> ConvertTemplate(TTemplate& source, TInverter* target,
                                           TConvReport& report, int mode, TMainServices& services) {
    if (!target)
        return nullptr;
    TMainServices& main = services;
    bool resetAnswer = mode != 4;
    // Starting as already asked is what keeps the modes without a dialog from showing the
    // question; they use resetAnswer as set above.
    bool asked = !(mode == 1 || mode == 2);

    TConvworker w;
    w.Source = &source;
    w.TargetInverter = target;
    // Created before the comparisons below, since its MetaInfo is the target's side of them.
    std::unique_ptr<TTemplate> result = TTemplate::Create(nullptr, target);
    w.Target = result.get();
    result->Description = source.Description;
    const bool sameIdentity = OnlyDefVersionDiffers(source.MetaInfo, result->MetaInfo);
    const bool samePowerSize = SameTemplatePowerSize(&source, result.get());

    report.Add(GetMLText(mlConvFrom));
    DescribeIdentity(source.MetaInfo, report);
    report.Add(QStringLiteral("------> ") + GetMLText(mlConvTo));
    DescribeIdentity(result->MetaInfo, report);
    report.Add(QString());
    report.Add(GetMLText(samePowerSize ? mlConvSamePowerSize : mlConvOtherPowerSize));

    // Links from an earlier conversion would point to rows of another template, and BuildMap sets
    // a link only for rows it can pair.
    for (const auto& row : source.Rows())
        row->ConversionLink = nullptr;
    w.BuildMap();
    // Checked for the whole template before copying starts, because the loop below uses the
    // parameter of each target row.
    for (const auto& row : result->Rows())
        if (!row->Param) {
            main.ShowStatusMsg(QStringLiteral("Convert descparam add cannot be nil"), 1, 4);
            return nullptr;
        }

    const int sourceClass = source.MetaInfo.InvClass;
    const int targetClass = target->InvClass();
    TExecFlow* flow = NewFlow(eecLoopstart);
    // Rows without a parameter (their definition was missing) come last,
    // in their order; the others in dependency order.
    QList<TTemplateData*> order = source.DependencyOrder();
    for (const auto& row : source.Rows())
        if (!row->Param)
            order << row.get();
    // Each row is finished, including its change run at the end, before the next one starts, so
    // later rows are judged after the changes of those they depend on.
    for (TTemplateData* src : order) {
        TTemplateData* dst = src->ConversionLink;
        if (!dst)
            continue;
        w.SourceRow = src;
        w.TargetRow = dst;
        TInvParam* tp = dst->Param;
        if (!tp) {
            main.ShowStatusMsg(QStringLiteral("Convert copy cannot be nil"), 1, 4);
            return nullptr;
        }
        w.TargetIdent = dst->Identifier;
        if (CompareIdentifiersLoose(src->Identifier, dst->Identifier) != 0)
            w.AddRename(src->Identifier, dst->Identifier);
        bool reset = false;
        bool done = false;
        RInverterValue newValue;
        // The first matching rule decides, so the order counts. With the same identity no rule
        // applies and the values are carried over.
        if (!sameIdentity) {
            const QString& t = w.TargetIdent;
            // b028 is also a power-size code. Standing first, this rule sets it back for this
            // class pair without a question, even with equal power sizes or in mode 4.
            if (ClassIn(sourceClass, {eicR52, eicR52_2}) && targetClass == eicMV52 &&
                t.compare(QLatin1String("b028"), Qt::CaseInsensitive) == 0) {
                reset = true;
            } else if (t.compare(QLatin1String("b083"), Qt::CaseInsensitive) == 0 ||
                       t.compare(QLatin1String("b83"), Qt::CaseInsensitive) == 0) {
                // Keeps the value when the default means the same on both sides, since only then
                // does the setting keep its meaning; mode 4 keeps it regardless.
                reset = !(mode == 4 || SameDefaults(src->Param, tp));
            } else if (IsPowerSizeIdent(t) && !samePowerSize) {
                // Asks at most once for each conversion, at the first row concerned, and reuses
                // the answer for the rest. If the user keeps the values, the access test below is
                // not reached for these rows.
                if (!asked) {
                    resetAnswer = AskPowerSizeReset(services);
                    asked = true;
                }
                reset = resetAnswer;
            } else if (tp->CurAccessType == eatDeactivatedByOtherParam) {
                reset = true;
            }
        }
        // Menu values for these codes may stand for other capacities on the target, so the value
        // is translated through the number in its menu text. This runs even for the same identity,
        // but not when a rule above has already chosen the default.
        if (!reset && IsMotorCapacityIdent(src->Identifier) && src->Value.Valid) {
            const AR_ValStringArray* sourceMenu = src->Param ? src->Param->MenuItems : nullptr;
            const QString sourceText =
                sourceMenu ? ValStringText(*sourceMenu, src->Value.Value) : QString();
            float x = 0;
            try {
                x = ParseFirstNumber(sourceText);
            } catch (const EQvError&) {
            }
            // No menu or no text for the source value leaves nothing to match, so the index is -1
            // and the default is taken.
            const int index = sourceText.isEmpty() ? -1 : ValStringNearestIndex(*tp->MenuItems, x);
            if (index < 0) {
                reset = true;
            } else {
                const RValString& entry = (*tp->MenuItems)[index];
                // Takes the menu entry's own value, not its position in the menu. `done` then
                // bypasses rescaling and range check, as the value already comes from the target's
                // menu.
                newValue = RInverterValue::Of(entry.Value);
                done = true;
                float y = 0;
                try {
                    y = ParseFirstNumber(entry.Text);
                } catch (const EQvError&) {
                }
                // Reports the change only if the numbers differ: 5.5 matched to an entry of 7.5 is
                // listed, 5.5 matched to 5.5 is not.
                if (x != y)
                    w.AddValueChange(src->Identifier, sourceText, entry.Text);
            }
        }
        if (!done) {
            if (reset) {
                newValue = tp->DefaultValue;
                AppendWithComma(w.TargetIdent, w.ResetList);
            } else {
                newValue = src->Value;
                const QString& s = src->Identifier;
                // Setting 2 of A044 on these source classes corresponds to 3 on the targets, and
                // the next branch turns 3 back into 2. Both branches write the target's value
                // directly, so the menu test and the rescaling below are skipped. An invalid
                // source value matches none of the branches and is passed on as invalid.
                if (ClassIn(sourceClass, {eicKT52, eicKT52_2}) &&
                    ClassIn(targetClass, {eicMV52, eicKT85D}) &&
                    s.compare(QLatin1String("A044"), Qt::CaseInsensitive) == 0 &&
                    newValue.Valid && newValue.Value == 2) {
                    newValue.Value = 3;
                    w.AddValueChange(s, QStringLiteral("2"), QStringLiteral("3"));
                } else if (ClassIn(sourceClass, {eicMV52, eicKT85D}) &&
                           ClassIn(targetClass, {eicKT52, eicKT52_2}) &&
                           s.compare(QLatin1String("A044"), Qt::CaseInsensitive) == 0 &&
                           newValue.Valid && newValue.Value == 3) {
                    newValue.Value = 2;
                    w.AddValueChange(s, QStringLiteral("3"), QStringLiteral("2"));
                } else if (newValue.Valid) {
                    qint32 next = -1;
                    // A value the target's menu does not know cannot be kept, so the target's
                    // default replaces it. This gets a report line of its own, written at once,
                    // and does not appear in the list of values set back.
                    if (IsMenuKind(tp->Desc().DisplayKind) &&
                        !ValStringFindChained(*tp->MenuItems, newValue.Value, next)) {
                        report.Add(FormatMLText(mlConvNoMenuEntry,
                                                {QString::number(newValue.Value), w.TargetIdent}));
                        newValue = tp->DefaultValue;
                    } else {
                        const qint32 rescaled =
                            Rescale(newValue.Value, src->Magnifier, dst->Magnifier);
                        // Digits lost by the rescaling are reported, never
                        // dropped silently.
                        if (Rescale(rescaled, dst->Magnifier, src->Magnifier) != newValue.Value)
                            w.AddValueChange(s, MagnifiedIntToStr(newValue.Value, qMax(1, src->Magnifier)),
                                             MagnifiedIntToStr(rescaled, qMax(1, dst->Magnifier)));
                        newValue.Value = rescaled;
                    }
                }
                // Has to follow the rescaling, because the range bounds are in units of the
                // target's magnifier. Menu kinds were checked against their menu instead.
                if (newValue.Valid && tp->Desc().DisplayKind == edkSimpleValue) {
                    int reason = -1;
                    if (!result->CheckRange(ehiTemplateSetting, *dst, reason, newValue.Value)) {
                        const QString before = MagnifiedIntToStr(newValue.Value, qMax(1, dst->Magnifier));
                        // Reason 2 takes the lower bound and reason 3 the upper one, each only if
                        // that bound is valid. With a valid RangeHigh of 500, a value of 800
                        // refused for reason 3 becomes 500.
                        if (reason == 2 && dst->RangeLow.Valid)
                            newValue.Value = dst->RangeLow.Value;
                        else if (reason == 3 && dst->RangeHigh.Valid)
                            newValue.Value = dst->RangeHigh.Value;
                        w.AddValueChange(w.TargetIdent, before,
                                         MagnifiedIntToStr(newValue.Value, qMax(1, dst->Magnifier)));
                    }
                }
            }
        }
        // The old value is saved before it is overwritten, and both are in place before
        // ExecChangeUS receives the row.
        dst->PrevValue = dst->Value;
        dst->Value = newValue;
        result->ExecChangeUS(AddToFlow(flow, eecConvertParamStream), *dst);
    }

    // Writes a titled block for a list and nothing for an empty one, so the report names only what
    // really happened.
    auto section = [&report](const QString& title, const QString& list) {
        if (list.isEmpty())
            return;
        report.Separator();
        report.Add(title + QStringLiteral("..."));
        report.Add(QStringLiteral("...") + list);
        report.Add(QString());
    };
    section(GetMLText(mlConvSpecificChanges), w.SpecificChanges);
    section(GetMLText(mlConvParamsNotExist), result->UnsupportedIdents);
    section(GetMLText(mlConvSetBackToDef), w.ResetList);
    report.Add(GetMLText(mlConvDone));
    result->Modified = true;
    return result;
}

// Converts and, in modes 1 and 2, lets the user confirm. `templ` is released only at the very end:
// when null is returned because the conversion failed or was declined, the caller still holds the
// unchanged template and can go on with it.
std::unique_ptr<TTemplate> ConvertTemplateClass(std::unique_ptr<TTemplate>& templ,
                                                TInverter* target, int mode,
                                                TMainServices& services, const QString& caption) {
    if (!templ)
        return nullptr;
    const bool withDialog = mode == 1 || mode == 2;
    // The dialog modes collect the lines for the confirmation, mode 5 drops them, and the
    // remaining modes send them to the message log.
    TConvReport report(withDialog ? TConvReport::Dialog
                                  : (mode == 5 ? TConvReport::Nowhere : TConvReport::MessageLog),
                       services);
    std::unique_ptr<TTemplate> result = ConvertTemplate(*templ, target, report, mode, services);
    if (!result)
        return nullptr;
    // The converted template is the same template for the user: its name,
    // the file it came from and when it was last applied stay.
    result->TName = templ->TName;
    result->TOrgFName = templ->TOrgFName;
    result->AppliedTime = templ->AppliedTime;
    if (withDialog) {
        // Only mode 2 uses the caller's caption, and an empty one falls back to the default title.
        const QString title = mode == 2 && !caption.isEmpty() ? caption : GetMLText(mlConvFormDefTitle);
        // Declining destroys the converted template here and leaves `templ` with the caller.
        if (!ConfirmReport(services, title, report.Lines))
            return nullptr;
    }
    templ.reset();
    return result;
}

// For callers that give the template away. It is consumed in every case, so after a null result
// the source template is gone as well.
std::unique_ptr<TTemplate> ConvertTemplateClass(std::unique_ptr<TTemplate>&& templ,
                                                TInverter* target, int mode,
                                                TMainServices& services, const QString& caption) {
    std::unique_ptr<TTemplate> owned = std::move(templ);
    // `owned` is a named variable, so this call picks the overload taking an lvalue reference and
    // does not recurse.
    return ConvertTemplateClass(owned, target, mode, services, caption);
}
