/*
 * Turns a parameter text file into preview settings and, in a separate later step, into user
 * settings shown in a new view. ReadText takes the first line as the description and the next line
 * that is not blank as the inverter line, whose model must match the given inverter. The lines
 * after that are looked up by code and pass DecodeValue, then AdaptToFamily; a value that survives
 * both lands in its parameter's PreviewSetting, and the parameter in Params. Apply works from the
 * list it is handed and from those preview settings, so a read has to come first.
 */
#include "project/RavikTextImport.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/ParamFilters.h"
#include "views/VisualGroup.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <initializer_list>

namespace {

// Stops at the first name that matches; CompareIdentifiersLoose decides what counts as equal, not
// plain text equality.
bool CodeIs(const QString& code, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (CompareIdentifiersLoose(code, QLatin1String(name)) == 0)
            return true;
    return false;
}

// Characters first..last (1-based) of a text.
QString Chars(const QString& text, int first, int last) { return text.mid(first - 1, last - first + 1); }

// A missing menu and an empty one both give nothing, which FirstMenuValueAbove turns into false.
std::optional<qint32> FirstMenuValue(const TInvParam& p) {
    if (!p.MenuItems || p.MenuItems->isEmpty())
        return std::nullopt;
    return p.MenuItems->first().Value;
}

// AdaptToFamily uses this to see how the menu's values are numbered: with a limit of 100, a menu
// starting at 200 gives true, one starting at 0 or at 100 gives false.
bool FirstMenuValueAbove(const TInvParam& p, qint32 limit) {
    const std::optional<qint32> first = FirstMenuValue(p);
    return first && *first > limit;
}

// The model named at the start of the inverter line (up to the first blank,
// or without one up to the first "-"); 0 when it names none.
int ClassOfLine(const QString& line) {
    // The blank is looked for first, so a "-" before it stays part of the name: "X-1 007" gives
    // "X-1", while "X-1" alone gives "X".
    qsizetype end = line.indexOf(QLatin1Char(' '));
    if (end < 0)
        end = line.indexOf(QLatin1Char('-'));
    const QString name = end < 0 ? line : line.left(end);
    // Happens when the line has no blank and begins with "-".
    if (name.isEmpty())
        return 0;
    // Class numbers start at 1, which leaves 0 free to mean that no model was named. The whole
    // name has to match, not just its beginning.
    for (int c = 1; c <= InvClassCount; ++c)
        if (InvClassName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return 0;
}

void ReportError(TMainServices& services, const QString& text) {
    services.ShowStatusMsg(text, 0, 4);
}

// While set, scripts leave visible parameters and unit texts alone and no
// Direct-mode write is prepared.
class TImportingMark {
public:
    // The earlier state is remembered instead of assumed to be false, so a mark set inside another
    // one leaves the inverter marked when it ends.
    explicit TImportingMark(TInverter& inverter) : m_inverter(inverter), m_was(inverter.Importing) {
        inverter.Importing = true;
    }
    // Being a destructor, this also runs when a script called during the import throws.
    ~TImportingMark() { m_inverter.Importing = m_was; }
    TImportingMark(const TImportingMark&) = delete;
    TImportingMark& operator=(const TImportingMark&) = delete;

private:
    TInverter& m_inverter;
    bool m_was;
};

} // namespace

// Family 0 is accepted although AdaptToFamily has no case for it: its values are taken as decoded.
bool TRavikTextImport::CanImport(const TInverter& inverter) {
    switch (InvClassRowOf(inverter.InvClass()).Family) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
        return true;
    default:
        return false;
    }
}

// Tries the words "no" and "nc" for any code, then the word lists of particular codes, and a
// number last. A code with a word list never reaches the number part: for A051 the text "1" gives
// nothing.
std::optional<qint32> TRavikTextImport::DecodeValue(const TInvParam& param, const QString& code,
                                                    const QString& valueText) {
    const QString v = valueText.toLower();
    if (v == QLatin1String("no"))
        return 0;
    if (v == QLatin1String("nc"))
        return 1;
    if (CodeIs(code, {"A041", "A241"})) {
        if (v == QLatin1String("manuelle"))
            return 0;
        if (v == QLatin1String("automatische"))
            return 1;
        return std::nullopt;
    }
    if (CodeIs(code, {"A051", "A071"})) {
        if (v == QLatin1String("inaktiv") || v == QLatin1String("deaktiv"))
            return 0;
        if (v == QLatin1String("aktiv"))
            return 1;
        return std::nullopt;
    }
    if (CodeIs(code, {"A81"})) {
        // The older tool wrote the mode as a sentence; a word at a fixed
        // place tells which.
        if (v.size() <= 40)
            return std::nullopt;
        // The checks run in order and the first hit decides. Positions are 1-based, so 38 to 40 is
        // mid(37, 3); the length test above guarantees at least 41 characters, so these windows
        // lie inside the text.
        if (Chars(v, 38, 40) == QLatin1String("eun"))
            return 0;
        if (Chars(v, 24, 26) == QLatin1String("end"))
            return 0;
        if (Chars(v, 38, 40) == QLatin1String("bes"))
            return 1;
        if (Chars(v, 34, 36) == QLatin1String("hoc"))
            return 1;
        if (Chars(v, 38, 40) == QLatin1String("ver"))
            return 2;
        if (Chars(v, 34, 36) == QLatin1String("des"))
            return 2;
        return std::nullopt;
    }
    // A number: from the first "-" or digit over digits, "," and ".".
    qsizetype start = 0;
    while (start < v.size() && v[start] != QLatin1Char('-') && !v[start].isDigit())
        ++start;
    if (start >= v.size())
        return std::nullopt;
    // The first character is accepted before the loop because it may be a "-", which the loop does
    // not take. A later "-" therefore ends the number: "5-10" gives "5", and "12,5 hz" gives
    // "12,5".
    qsizetype end = start + 1;
    while (end < v.size() && (v[end].isDigit() || v[end] == QLatin1Char(',') || v[end] == QLatin1Char('.')))
        ++end;
    bool ok = false;
    qint32 value = 0;
    // The conversion can fail in two ways, through ok or by throwing; both end as "no value", so
    // one bad number costs its own line and not the import.
    try {
        value = MagnifiedStrToInt(v.mid(start, end - start), param.Magnification, ok);
    } catch (const EQvError&) {
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    return value;
}

// Goes by the identifier in the parameter's description, not by the code text of the file. A value
// that meets none of the cases is returned unchanged.
std::optional<qint32> TRavikTextImport::AdaptToFamily(const TInvParam& param, int family, qint32 value) {
    const QString& code = param.Desc().Ident;
    const bool percent = param.UnitText == QLatin1String("%");
    if (family == 5 || family == 6) {
        // A menu starting at 100 or below fails this test, and the value then passes on unchanged.
        if (CodeIs(code, {"A082"}) && FirstMenuValueAbove(param, 100)) {
            // The older tool stored the motor voltage as an index.
            static constexpr std::array<qint32, 6> Volts{380, 400, 415, 440, 460, 480};
            // Index 5 is the first entry, so 5 gives 380, 7 gives 415 and 10 gives 480. Outside 5
            // to 10 there is no entry to read, and the value is refused.
            if (value < 5 || value > 10)
                return std::nullopt;
            return Volts[size_t(value - 5)];
        }
        if (CodeIs(code, {"H004", "H204"}) && FirstMenuValueAbove(param, 0)) {
            // Indexes 0, 1, 2 and 3 become 2, 4, 6 and 8.
            if (value < 0 || value > 3)
                return std::nullopt;
            return (value + 1) * 2;
        }
        // The number is taken while the parameter's unit reads "%"; under another unit nothing is
        // returned and ReadText skips the line.
        if (CodeIs(code, {"B012", "B022", "B025", "B126", "B212", "B312", "C041", "C111"}))
            return percent ? std::optional<qint32>(value) : std::nullopt;
        // Only zero is replaced, and only where the menu starts above zero; a 3 stays a 3.
        if (CodeIs(code, {"C001", "C002", "C003", "C004", "C005", "C006", "C007", "C008"}) &&
            FirstMenuValueAbove(param, 0) && value == 0)
            return 255;
    } else if (family == 1 || family == 2) {
        if (CodeIs(code, {"B12", "B22", "B212"}))
            return percent ? std::optional<qint32>(value) : std::nullopt;
    }
    return value;
}

// Label "ab-07" fits the line "AB 07 x": the "-" stands against the blank and the other four
// characters are equal. An empty label fits any line, and so does a label whose start covers the
// whole of a shorter line.
bool TRavikTextImport::LabelFitsLine(const QString& label, const QString& inverterLine) {
    const QString l = label.toLower();
    const QString f = inverterLine.toLower();
    for (qsizetype i = 0; i < l.size() && i < f.size(); ++i) {
        const QChar c = l[i];
        const bool alnum = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (alnum) {
            if (f[i] != c)
                return false;
        } else if (c != QLatin1Char(' ') && c != QLatin1Char('-')) {
            break;
        }
    }
    return true;
}

// Nothing and an empty text mean different things here: nothing says that there is no label to
// compare, an empty text is a label without content, which LabelFitsLine accepts.
std::optional<QString> TRavikTextImport::SizeLabel(const TInverter& inverter) {
    TInvParam* label = inverter.Params.FindByIdentifier(QStringLiteral("IDENT_Label"));
    if (!label || !inverter.MasterGroup || !inverter.MasterGroup->FindEntry(label))
        return std::nullopt;
    return label->GetValueText().toLower();
}

bool TRavikTextImport::Read(const QString& path, TInverter& inverter) {
    QString text;
    QString error;
    // A failed read without an error text goes on when the path is a regular file; if that leaves
    // no inverter line, ReadText reports the file. On the exit below, Path, Description and Params
    // keep what an earlier read left, since ReadText is what resets them.
    if (!ReadFileAsUTF16(path, text, &error) && !(QFileInfo(path).isFile() && error.isEmpty())) {
        ReportError(m_services, FormatMLText(MLFileUnsuccesfullRead, {path}));
        return false;
    }
    return ReadText(text, path, inverter);
}

// The model is checked before the first value line is handled, so a false return has changed no
// preview setting. True means that the model matched; Params may still be empty when no value was
// recognised.
bool TRavikTextImport::ReadText(const QString& text, const QString& path, TInverter& inverter) {
    Path = path;
    Description.clear();
    InverterLine.clear();
    Params.clear();
    // "\r\n" stands first so that it counts as one break; split at "\r" and "\n" separately it
    // would put an empty line after each real one.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = text.split(lineBreak);
    Description = lines.value(0).trimmed();
    const int family = InvClassRowOf(inverter.InvClass()).Family;
    bool classChecked = false;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (!classChecked) {
            // Blank lines are skipped here only; the description is the first line even if that
            // one is blank.
            if (line.isEmpty())
                continue;
            InverterLine = line;
            const int lineClass = ClassOfLine(line);
            if (lineClass == 0) {
                ReportError(m_services, FormatMLText(MLFileUnsuccesfullRead, {path}));
                return false;
            }
            // Compares the model alone. Size and label are left to the caller, who has SizeLabel
            // and LabelFitsLine for it.
            if (lineClass != inverter.InvClass()) {
                ReportError(m_services, FormatMLText(MLRavikProfIncompatible, {line}));
                return false;
            }
            classChecked = true;
            continue;
        }
        // "code any text = value"
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Also covers a line without "=", where equals is -1. "a=5 b" is skipped because its "="
        // comes before the first blank.
        if (blank <= 0 || equals < blank)
            continue;
        const QString code = line.left(blank);
        TInvParam* param = inverter.Params.FindByIdentifier(code);
        if (!param)
            continue;
        std::optional<qint32> value = DecodeValue(*param, code, line.mid(equals + 1).trimmed());
        if (value)
            value = AdaptToFamily(*param, family, *value);
        if (!value)
            continue;
        // A code that comes twice keeps its last readable value, while the check below keeps the
        // parameter once in Params, at its first place.
        param->PreviewSetting.Value = *value;
        param->PreviewSetting.Valid = true;
        if (!Params.contains(param))
            Params << param;
    }
    if (!classChecked) {
        // No inverter line at all: not a file of the older tool.
        ReportError(m_services, FormatMLText(MLFileUnsuccesfullRead, {path}));
        return false;
    }
    return true;
}

TVisualGroup* TRavikTextImport::Apply(TInverter& inverter, const QList<TInvParam*>& params,
                                      const QString& caption, int& set) {
    set = 0;
    TVisualGroup* view = AddNewParamGroup(&inverter);
    if (!view)
        return nullptr;
    view->Name = caption;
    // Lives until the function returns, so that the scripts started by the calls in the loop run
    // with the inverter marked as importing.
    const TImportingMark importing(inverter);
    for (TInvParam* p : params) {
        view->AddParam(p);
        // Such a parameter still shows in the view, but is neither written nor counted.
        if (!p->PreviewSetting.Valid)
            continue;
        p->SetColumnValue(ehiOFFLineEdit, p->PreviewSetting.Value, NewFlow(eecReadFileSetsValue), true, {}, true);
        ++set;
    }
    return view;
}
