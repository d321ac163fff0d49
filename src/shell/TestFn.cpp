/*
 * Checks the program from inside: conversion functions against built-in tables, parameter cells
 * against expected texts or numbers, loaded inverters against a project file, and parameter
 * defaults and ranges against CSV reference lines. Parameter edits go through the same end-edit
 * data a property edit uses, after which the Check methods read the result back. Most outcomes
 * pass through LogLine, which fills a bounded list and feeds the optional sink, while failures
 * also raise m_errors. The CSV comparison stands apart: it logs nothing and returns its own lines
 * and counters.
 */
#include "shell/TestFn.h"

#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/InverterValue.h"
#include "common/ExecFlow.h"
#include "common/IniLikeFileEngine.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "views/PropertyEditLink.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QThread>

#include <array>

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
QString YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

// Expected is the sign of A compared with B: -1, 0 or 1. "1.9.5" must sort before "1.12.44"
// because 9 is less than 12 as a number, though a plain text comparison would put it after.
struct RVersionCase {
    const char* A;
    const char* B;
    int Expected;
};
constexpr std::array<RVersionCase, 9> kVersionCases{{
    {"1.9.5", "1.12.44", -1},
    {"1.12.44", "1.9.5", 1},
    {"0.12.123", "0.12.124", -1},
    {"0.12.124", "0.12.123", 1},
    {"2.3.4.5", "2.3.4.5", 0},
    {"5", "6", -1},
    {"6", "5", 1},
    {"51", "61", -1},
    {"61", "51", 1},
}};

// Expected is the value in millionths: "135.0005" gives 135000500. Point and comma both count as
// the decimal mark, "0.0000009" must become 0 because the seventh decimal is cut rather than
// rounded up, and empty text is 0, not an error.
struct RFixedCase {
    const char* Text;
    qint64 Expected;
};
constexpr std::array<RFixedCase, 11> kFixedCases{{
    {"135.0005", 135000500},
    {"-0,35", -350000},
    {"0.000319", 319},
    {"1", 1000000},
    {"0", 0},
    {"-1", -1000000},
    {"2.5", 2500000},
    {"10,25", 10250000},
    {"0.000001", 1},
    {"0.0000009", 0},
    {"", 0},
}};

// Expected is the number times Magnifier, so "23.331" with 1000 gives 23331 and "-0.25" with 100
// gives -25.
struct RMagnifiedCase {
    const char* Text;
    qint32 Magnifier;
    qint32 Expected;
};
constexpr std::array<RMagnifiedCase, 10> kMagnifiedCases{{
    {"1.5", 10, 15},
    {"2351.5", 1000, 2351500},
    {"23.331", 1000, 23331},
    {"0", 1, 0},
    {"7", 1, 7},
    {"-1.5", 10, -15},
    {"12", 100, 1200},
    {"0.01", 100, 1},
    {"100", 10, 1000},
    {"-0.25", 100, -25},
}};

// Value counts only where Valid is true. A trailing comment after the number is accepted, while
// empty text must give an invalid value.
struct RInvValueCase {
    const char* Text;
    bool Valid;
    qint32 Value;
};
constexpr std::array<RInvValueCase, 4> kInvValueCases{{
    {"1", true, 1},
    {"55 //comment", true, 55},
    {"24443", true, 24443},
    {"", false, 0},
}};

// Forms with and without a scheme, with a path, in mixed case and with a numeric host. They have
// no expected result; the split is logged for reading.
constexpr std::array<const char*, 7> kUrls{
    "example.com",
    "example.com/list/updates.xml",
    "http://example.com",
    "https://example.com/list/updates.xml",
    "HTTP://Example.com/a/b",
    "192.0.2.7/updates.xml",
    "http://192.0.2.7/list/updates.xml",
};

// Texts with signs, units, commas and stray letters around a number. They carry no expected value
// either, so a changed result shows in the log but raises no error.
constexpr std::array<const char*, 20> kNumberTexts{
    "-5sdfg", "sdfgsdfg-2.7aggf", "34,67hd", "12", "x1y", "Temp -12,5 C", "0.5", "abc", "-0", "7.", "  42  ",
    "v2", "3,", "1e5", "99%", "--3", "+8", "a-b-4", "0,001x", "100 Hz",
};

} // namespace

// Once MaxLines is reached, further lines are dropped for the sink as well as for the list.
void TTestFn_Singleton::LogLine(const QString& text) {
    if (m_lines.size() >= MaxLines)
        return;
    m_lines << text;
    if (Sink)
        Sink(text);
}

// The error is counted before the line is logged, so the count stays right even when the list is
// full and the text is dropped.
void TTestFn_Singleton::LogError(const QString& text) {
    ++m_errors;
    LogLine(QStringLiteral("ERROR: ") + text);
}

// Counts its own error instead of calling LogError, because its line has the form "ERROR name"
// without the colon.
void TTestFn_Singleton::CheckInt(const QString& name, qint64 result, qint64 expected) {
    if (result == expected) {
        LogLine(QStringLiteral("Ok ") + name + QStringLiteral(" int: ") + QString::number(result));
    } else {
        ++m_errors;
        LogLine(QStringLiteral("ERROR ") + name + QStringLiteral(" int: ") + QString::number(result) +
                QStringLiteral("; Expected: ") + QString::number(expected));
    }
}

void TTestFn_Singleton::RunConversionChecks(bool all) {
    // Shows what a float does to large integers. It holds 24 significant bits, so 123456789 comes
    // back as 123456792, while the two smaller numbers, below 16777216, survive unchanged. Nothing
    // is checked here.
    for (qint32 n : {123456789, 12345678, 1234567})
        LogLine(QString::number(n) + QStringLiteral(" = ") + QString::number(qint64(float(n))) + QStringLiteral(" ?"));

    for (const char* url : kUrls) {
        QString scheme, host, path;
        const bool ok = SplitUrl(QLatin1String(url), scheme, host, path);
        LogLine(QStringLiteral("Url ") + Quoted(QLatin1String(url)) + QStringLiteral(": ok:") + YesNo(ok) +
                QStringLiteral("; p:") + Quoted(scheme) + QStringLiteral("; h:") + Quoted(host) +
                QStringLiteral("; f:") + Quoted(path) + QLatin1Char(';'));
    }

    for (const RVersionCase& c : kVersionCases)
        CheckInt(QStringLiteral("VerString"), CompareVersionStr(QLatin1String(c.A), QLatin1String(c.B)), c.Expected);

    for (const RFixedCase& c : kFixedCases) {
        qint64 result = 0;
        bool failed = false;
        // A conversion that throws is one failed case, not the end of the run; the message then
        // says "error" in place of a number.
        try {
            result = StrToFixed6(QLatin1String(c.Text));
        } catch (const EQvError&) {
            failed = true;
        }
        if (!failed && result == c.Expected) {
            LogLine(QStringLiteral("TestStrToFp Ok; ") + QLatin1String(c.Text));
        } else {
            ++m_errors;
            LogLine(QStringLiteral("ERROR TestStrToFp for ") + Quoted(QLatin1String(c.Text)) +
                    QStringLiteral("; Expected: ") + QString::number(c.Expected) + QStringLiteral("; Received: ") +
                    (failed ? QStringLiteral("error") : QString::number(result)) + QLatin1Char(';'));
        }
    }

    for (const RMagnifiedCase& c : kMagnifiedCases) {
        bool ok = false;
        const qint32 result = MagnifiedStrToInt(QString::fromLatin1(c.Text), c.Magnifier, ok);
        // A refused text is turned into -999999999, which no case expects, so the refusal is
        // reported as a mismatch.
        CheckInt(QStringLiteral("StrToIntegerMagnified"), ok ? result : -999999999, c.Expected);
    }
    for (const RInvValueCase& c : kInvValueCases) {
        RInverterValue v;
        StrToInvValue(QString::fromLatin1(c.Text), true, v);
        // Validity and value are two separate checks, so a case expected to be valid can raise two
        // errors.
        if (v.Valid == c.Valid)
            LogLine(QStringLiteral("Ok StrToInverterValDef bool: ") + YesNo(v.Valid));
        else {
            ++m_errors;
            LogLine(QStringLiteral("ERROR StrToInverterValDef bool: ") + YesNo(v.Valid) + QStringLiteral("; Expected: ") +
                    YesNo(c.Valid));
        }
        if (c.Valid)
            CheckInt(QStringLiteral("StrToInverterValDef"), v.Value, c.Value);
    }

    // The number texts below are logged only in the full run.
    if (!all)
        return;
    for (const char* text : kNumberTexts) {
        QString value;
        try {
            // A text without a usable number may throw; the loop then logs a placeholder and goes
            // on with the next text.
            value = QString::number(ParseFirstNumber(QLatin1String(text)));
        } catch (const EQvError&) {
            value = QStringLiteral("(not a number)");
        }
        LogLine(QStringLiteral("Str ") + Quoted(QLatin1String(text)) + QStringLiteral(" recognized as value: ") +
                Quoted(value));
    }
}

// Counts from 1: n = 1 gives the first user inverter. Zero, a negative n, a number past the end or
// a missing collection gives null.
TInverter* TTestFn_Singleton::NthUserInverter(const TInverterCollection* inverters, int n) {
    if (!inverters || n < 1)
        return nullptr;
    // Counted as the collection counts its user inverters, so that the n-th
    // is the one a count of them promises.
    const QList<TInverter*> users = inverters->UserInverters();
    return n <= users.size() ? users[n - 1] : nullptr;
}

namespace {

// A property (inverter property or stored one) is edited in its value cell,
// every other parameter in its user-setting cell.
bool EditedAsProperty(const TInvParam& p) { return p.Desc().InverterProperty || p.StoredProperty; }

QString ParamName(const TInvParam* p) { return p->Desc().Ident; }

} // namespace

// Picks the cell a user would edit for this kind of parameter. A null parameter passes through
// with the off-line column, and the called method reports it.
void TTestFn_Singleton::EditParamAsUser(TInvParam* param, qint32 value) {
    EditParamCellAsUser(param, param && EditedAsProperty(*param) ? ehiGenValue : ehiOFFLineEdit, value);
}

void TTestFn_Singleton::EditParamCellAsUser(TInvParam* param, int column, qint32 value) {
    if (!param) {
        LogError(QStringLiteral("EditParamAsUser nil param provided"));
        return;
    }
    TEndEdit_Data data;
    data.Param = param;
    data.HeaderId = column;
    data.Value = value;
    // The edit always carries a value; clearing a cell cannot be expressed through this method.
    data.Valid = true;
    TMainServices& services = m_services;
    if (!services.HasQueue()) {
        // Without the main window's queue the edit is applied at once.
        TPropertyEditLink::ApplyEndEditData(data);
        return;
    }
    // The closure holds its own copy of the edit data, as it runs from the queue and not at this
    // point. The wait is there so that a check placed after the edit finds it applied.
    services.WaitForDeferredCall(
        services.QueueProc(nullptr, [data](QObject*) { TPropertyEditLink::ApplyEndEditData(data); }));
}

// Recalculates the value to be written from the user setting and compares it as a raw integer. A
// result that is not valid is reported apart from a wrong number, since its Value means nothing.
void TTestFn_Singleton::CheckParamEECalc(TInvParam* param, qint32 expected) {
    if (!param) {
        LogError(QStringLiteral("CheckParamEECalc nil param provided"));
        return;
    }
    // Must come before EEForWrite is read, or the check would judge the result of an earlier
    // calculation.
    param->RecalcWriteUS(NewFlow(eecAlgo_WriteSettings));
    const RInverterValue& ee = param->EEForWrite;
    const QString name = ParamName(param);
    if (!ee.Valid)
        LogError(QStringLiteral("Fail Param ") + name + QStringLiteral(" EE value not inited; Expected: ") +
                 QString::number(expected));
    else if (ee.Value != expected)
        LogError(QStringLiteral("Fail Param ") + name + QStringLiteral(" EE value unexpected: ") +
                 QString::number(ee.Value) + QStringLiteral("; Expected: ") + QString::number(expected));
    else
        LogLine(QStringLiteral("Ok Param ") + name + QStringLiteral(" EE value: ") + QString::number(ee.Value));
}

// Feeds raw in as if it had just been read from the drive, recalculates the actual setting and
// compares its displayed text. The parameter keeps raw as its last read value afterwards, so later
// checks on it see that value.
void TTestFn_Singleton::CheckReadAsExpression(TInvParam* param, qint32 raw, const QString& expected) {
    if (!param) {
        LogError(QStringLiteral("CheckReadAsExpre nil param provided"));
        return;
    }
    param->SetEELastRead(raw, true, true, 0);
    param->RecalcReadAS(NewFlow(eecReaddone));
    CheckText("ReadAS", param, param->ValueToText(true, param->GetAS(), ehiActualValue), expected);
}

// The comparison is exact, including blanks and units. This is the place that reports a null
// parameter for the text checks below, which pass an empty text in that case.
void TTestFn_Singleton::CheckText(const char* what, TInvParam* param, const QString& text, const QString& expected) {
    if (!param) {
        LogError(QLatin1String(what) + QStringLiteral(" nil param provided"));
        return;
    }
    if (text == expected)
        LogLine(QStringLiteral("Ok Param ") + ParamName(param) + QStringLiteral(" value: ") + text + QLatin1Char(';'));
    else
        LogError(QStringLiteral("Fail Param ") + ParamName(param) + QStringLiteral(" unexpected value: ") + text +
                 QStringLiteral("; expected: ") + expected);
}

void TTestFn_Singleton::CheckDefault(TInvParam* param, const QString& expected) {
    // The argument is evaluated before CheckText can test the parameter, hence the null test here;
    // CheckLow and CheckHigh do the same.
    CheckText("CheckDefault", param, param ? param->ValueToText(true, param->DefaultValue, ehiDefault) : QString(),
              expected);
}

void TTestFn_Singleton::CheckLow(TInvParam* param, const QString& expected) {
    // The limits are formatted for the off-line edit column, the same one CheckUser uses for a
    // user setting, so the expected texts have the same form.
    CheckText("CheckLow", param, param ? param->ValueToText(true, param->RangeLow, ehiOFFLineEdit) : QString(),
              expected);
}

void TTestFn_Singleton::CheckHigh(TInvParam* param, const QString& expected) {
    CheckText("CheckHigh", param, param ? param->ValueToText(true, param->RangeHigh, ehiOFFLineEdit) : QString(),
              expected);
}

void TTestFn_Singleton::CheckUser(TInvParam* param, const QString& expected) {
    // Reads the cell that EditParamAsUser writes: the actual setting of a property, the user
    // setting of any other parameter. The two must keep the same rule, or a check would look at a
    // cell the edit never touched.
    if (param && EditedAsProperty(*param))
        CheckText("CheckUser", param, param->ValueToText(true, param->GetAS(), ehiGenValue), expected);
    else
        CheckText("CheckUser", param,
                  param ? param->ValueToText(true, param->UserSetting, ehiOFFLineEdit) : QString(), expected);
}

// The integer counterpart of CheckText. Validity is judged before the value, so a callers' filler
// of 0 is never mistaken for a real 0.
void TTestFn_Singleton::CheckCellInt(const char* what, TInvParam* param, bool valid, qint32 value, qint32 expected) {
    if (!param) {
        LogError(QLatin1String(what) + QStringLiteral(" nil param provided"));
        return;
    }
    const QString name = ParamName(param);
    if (!valid)
        LogError(QStringLiteral("Fail Param ") + name + QStringLiteral(" uninitialized value; expected: ") +
                 QString::number(expected));
    else if (value != expected)
        LogError(QStringLiteral("Fail Param ") + name + QStringLiteral(" unexpected value: ") + QString::number(value) +
                 QStringLiteral("; expected: ") + QString::number(expected));
    else
        LogLine(QStringLiteral("Ok Param ") + name + QStringLiteral(" value: ") + QString::number(value));
}

void TTestFn_Singleton::CheckDefaultInt(TInvParam* param, qint32 expected) {
    CheckCellInt("CheckDefaultInt", param, param && param->DefaultValue.Valid, param ? param->DefaultValue.Value : 0,
                 expected);
}

void TTestFn_Singleton::CheckUserInt(TInvParam* param, qint32 expected) {
    if (param && EditedAsProperty(*param)) {
        // Fetched once, so that the validity and the number come from the same reading.
        const RInverterValue as = param->GetAS();
        CheckCellInt("CheckUserInt", param, as.Valid, as.Value, expected);
        return;
    }
    CheckCellInt("CheckUserInt", param, param && param->UserSetting.Valid, param ? param->UserSetting.Value : 0,
                 expected);
}

// A missing view is an error, since the steps that follow rely on an empty selection.
void TTestFn_Singleton::SelectionClear(TVisualGroup* view) {
    if (view)
        view->UnselectAll();
    else
        LogError(QStringLiteral("SelectionClear not possible on Nil VGroup"));
}

// A missing view is logged as an error, but a null parameter with a valid view is passed over
// silently.
void TTestFn_Singleton::SelectParam(TVisualGroup* view, TInvParam* param) {
    if (!view)
        LogError(QStringLiteral("SelectionClear not possible on Nil VGroup"));
    else if (param)
        view->SelectParam(param);
}

namespace {

// The kind of a stored or loaded value in a mismatch line.
QString ValueKind(const QString& text) {
    // Sorts a text into "empty", "0" or "val", so that a mismatch line shows at once whether a
    // value was lost, zeroed or merely different.
    if (text.isEmpty())
        return QStringLiteral("empty");
    return text == QLatin1String("0") ? QStringLiteral("0") : QStringLiteral("val");
}

// The text a project file stores for a parameter's user setting, or for a
// property its actual setting.
QString StoredText(const TInvParam& p, bool actual) {
    // Trimmed like the values read from the file, so that blanks at the ends cannot cause a
    // mismatch.
    if (!actual)
        return InvValueToStr(p.UserSetting).trimmed();
    return InvValueToStr(p.GetAS()).trimmed();
}

// Decides which key of the project file holds the value: ActualSetting for a property, UserSetting
// for the rest.
bool EditedInActualSetting(const TInvParam& p) { return EditedAsProperty(p); }

} // namespace

// Walks the project file line by line and compares each stored setting with the loaded inverter at
// the same position in userInverters, so the list must be in file order. Returns the number of
// matching settings: 0 for a file that cannot be loaded, the count so far when the walk breaks
// off. A differing setting is logged as a plain line and does not raise the error count;
// structural problems, unknown parameters and untested ones do.
int TTestFn_Singleton::CompareProjectStates(const QString& projectFile, const QList<TInverter*>& userInverters) {
    const QString file = Quoted(projectFile);
    LogLine(QString());
    LogLine(QStringLiteral("Comparing QV states to saved project: ") + file + QStringLiteral("..."));
    // Gives work still waiting in the event loop ten short turns, so that pending updates can
    // settle before the states are read.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    TIniLikeFileEngine engine;
    if (!engine.LoadFromFile(projectFile)) {
        LogError(QStringLiteral("Project file bad ") + file);
        return 0;
    }
    int okCount = 0;
    int generalSections = 0;
    // Starts before the first inverter; the first [inverter] section moves it to 0.
    int inverterIndex = -1;
    TInverter* inverter = nullptr;
    bool inParameter = false;
    QString named;     // the parameter the current section names
    bool compared = false;
    QStringList untested; // named, found, never compared
    // Ends the current parameter. If the inverter knows it but no setting line was compared, its
    // name is kept for the report at the end, once per name. Unknown names are left out because
    // the Identifier line has already reported them.
    const auto closeParameter = [&] {
        if (!named.isEmpty() && !compared && inverter && inverter->Params.FindByIdentifier(named) &&
            !untested.contains(named))
            untested << named;
        named.clear();
        compared = false;
    };
    QString line;
    while (engine.ReadLine(line)) {
        if (line.startsWith(QLatin1Char('['))) {
            // A new section ends the parameter of the one before, and must do so while inverter
            // still points to that parameter's owner.
            closeParameter();
            const QString section = line.toLower();
            inParameter = section == QLatin1String("[customizeparameter]");
            // The counter moves only on a [general] header. One is normal; a second one makes the
            // file bad and stops the walk.
            if (section == QLatin1String("[general]") && ++generalSections > 1) {
                LogError(QStringLiteral("Project file bad ") + file);
                return okCount;
            }
            if (section == QLatin1String("[inverter]")) {
                ++inverterIndex;
                // More inverter sections than loaded inverters leaves nothing to compare with, so
                // the walk stops here.
                inverter = inverterIndex < userInverters.size() ? userInverters.at(inverterIndex) : nullptr;
                if (!inverter) {
                    LogError(QStringLiteral("Num of loaded Inverters not matching for ") + file);
                    return okCount;
                }
                LogLine(QStringLiteral("  Evaluating Inverter #") + QString::number(inverterIndex + 1) +
                        QLatin1Char(' ') + inverter->GetDescriptiveName() + QStringLiteral("..."));
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=", lines with nothing before it, and whatever precedes the first
        // inverter.
        if (eq <= 0 || !inverter)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (!inParameter) {
            // The label may be stored as the raw value or as its displayed text; it is an error
            // only if it matches neither.
            if (key.compare(QLatin1String("IDENT_Label"), Qt::CaseInsensitive) == 0 && inverter->Roles.Label &&
                value != StoredText(*inverter->Roles.Label, true) && value != inverter->Roles.Label->GetASString().trimmed())
                LogError(QStringLiteral("Inv_Label not matching for ") + file);
            continue;
        }
        if (key.compare(QLatin1String("Identifier"), Qt::CaseInsensitive) == 0) {
            // Closes here too, so a section that names a second parameter does not lose the check
            // of the first.
            closeParameter();
            named = value;
            // These three identifiers may be absent from an inverter without an error.
            if (!inverter->Params.FindByIdentifier(value) && value != QLatin1String("XA_O") &&
                value != QLatin1String("XA_OI") && value != QLatin1String("XA_O2"))
                LogError(QStringLiteral("Param ") + Quoted(value) + QStringLiteral(" not found for ") + file);
            continue;
        }
        TInvParam* p = named.isEmpty() ? nullptr : inverter->Params.FindByIdentifier(named);
        if (!p)
            continue;
        // Just one of the two keys is compared per parameter; the other is skipped and does not
        // count as a test.
        const bool actual = EditedInActualSetting(*p);
        if (key.compare(actual ? QLatin1String("ActualSetting") : QLatin1String("UserSetting"), Qt::CaseInsensitive) != 0)
            continue;
        // Set before the result is known: a mismatch is still a test, and must not be reported
        // again as untested.
        compared = true;
        const QString found = StoredText(*p, actual);
        if (found == value) {
            ++okCount;
            continue;
        }
        // With "0" in the file and "50" in the parameter, the line reads "(0<>val)".
        const QString expectedKind = ValueKind(value);
        const QString foundKind = ValueKind(found);
        QString difference;
        if (expectedKind == QLatin1String("empty") && foundKind == QLatin1String("empty"))
            difference = QStringLiteral("(?<>?)");
        else
            difference = QLatin1Char('(') + expectedKind + QStringLiteral("<>") + foundKind + QLatin1Char(')');
        LogLine(QStringLiteral("Param ") + named +
                (actual ? QStringLiteral("\" ActualSetting val not ") : QStringLiteral("\" UserSetting val not matching ")) +
                difference + QStringLiteral(" Expected: ") + Quoted(value) + QStringLiteral(" <> Found: ") +
                Quoted(found));
    }
    // The last parameter has no section header after it, so it is closed here, before the untested
    // names are reported.
    closeParameter();
    for (const QString& name : std::as_const(untested))
        LogError(QStringLiteral("  Param ") + Quoted(name) + QStringLiteral(" not tested!? for ") + file);
    LogLine(QStringLiteral("  OkCount: ") + QString::number(okCount));
    return okCount;
}

namespace {

// The 47 parameters whose values are menus of parameter codes.
bool IsMenuOfParams(const QString& name) {
    // Accepts a three-character prefix plus exactly two more characters that form a number in the
    // range: "UA-31" gives 31 and matches, "UA-63" does not. The ranges add up to 3 + 3 + 32 + 1 +
    // 8 = 47.
    const auto inRange = [&name](const char* prefix, int from, int to) {
        if (!name.startsWith(QLatin1String(prefix)) || name.size() != 5)
            return false;
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        return ok && n >= from && n <= to;
    };
    return inRange("Cd-", 3, 5) || inRange("oE-", 50, 52) || inRange("UA-", 31, 62) || inRange("UA-", 91, 91) ||
           inRange("Ud-", 10, 17);
}

// Removes one pair of enclosing quotes; blanks inside them stay. The length test keeps a lone
// quote from counting as both the opening and the closing one.
QString Unquoted(QString field) {
    field = field.trimmed();
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
        field = field.mid(1, field.size() - 2);
    return field;
}

} // namespace

// Compares an inverter's defaults and limits with reference lines whose first field is a quoted
// parameter name. Fields 0, 5 and 6 hold name, default and range. Each line taken up yields one
// result line. Params counts the parameters compared, while Ok and Nok count single values, up to
// three per parameter; unknown and skipped parameters appear in the lines but in none of the
// counters.
TTestFn_Singleton::RDefsCompare TTestFn_Singleton::CompareDefsToCsv(const TInverter& inverter,
                                                                  const QStringList& csvLines) {
    RDefsCompare result;
    for (const QString& csvLine : csvLines) {
        const QString trimmed = csvLine.trimmed();
        // Lines that do not open with a quoted name, such as blank ones, are passed over without a
        // result.
        if (!trimmed.startsWith(QLatin1Char('"')))
            continue;
        const qsizetype close = trimmed.indexOf(QLatin1Char('"'), 1);
        // The closing quote must be followed directly by a semicolon. At the end of the text mid
        // gives an empty string, so a line with a name alone is skipped as well.
        if (close < 0 || trimmed.mid(close + 1, 1) != QLatin1String(";"))
            continue;
        // Splits at each semicolon, quoted or not, so the fields used here must not contain one. A
        // field beyond the end of a short line reads as empty.
        const QStringList fields = trimmed.split(QLatin1Char(';'));
        const QString name = Unquoted(fields.value(0));
        const QString refDefault = Unquoted(fields.value(5));
        const QString refRange = Unquoted(fields.value(6));
        QString line = QStringLiteral("Comparing ") + Quoted(name).leftJustified(20) + QStringLiteral("; ") +
                       QStringLiteral("RefDef: ") + refDefault.rightJustified(40) + QStringLiteral("; RefRange: ") +
                       refRange.rightJustified(25) + QStringLiteral("; -> ");
        const TInvParam* p = inverter.Params.FindByIdentifier(name);
        if (!p) {
            result.Lines << line + QStringLiteral("Error: Param not found;");
            continue;
        }
        // The values of these parameters are codes of other parameters, so they are not compared
        // as numbers.
        if (IsMenuOfParams(name)) {
            result.Lines << line + QStringLiteral("Skipping Param with MenuOfPar;");
            continue;
        }
        ++result.Params;
        const int decimals = p->Desc().DecimalPlaces;
        // Reference numbers are scaled to the parameter's integer form: with two decimals the
        // factor is 100, and "1.25" becomes 125.
        const qint32 magnifier = Pow10Int(decimals);
        // A reference value: empty (no value), "n:text" (a menu value), "no"
        // (65535) or a number with the parameter's decimals.
        const auto decode = [&](const QString& text, bool& present, bool& menu, qint32& value) {
            present = !text.isEmpty();
            menu = false;
            value = 0;
            if (!present)
                return true;
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            bool ok = false;
            // "3:text" gives 3 and marks a menu. If the part before the colon is no number, the
            // text goes on to the tests below.
            if (colon > 0) {
                value = text.left(colon).trimmed().toInt(&ok);
                if (ok) {
                    menu = true;
                    return true;
                }
            }
            if (text.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0) {
                value = 65535;
                return true;
            }
            value = MagnifiedStrToInt(text, magnifier, ok);
            return ok;
        };
        // Appends one verdict to the line and raises one counter. Presence is compared as well as
        // the number: a value on one side only is a NOK, apart from the exception in the last
        // branch.
        const auto compare = [&](const char* label, bool present, qint32 value, const RInverterValue& qv) {
            line += QLatin1String(label) + QStringLiteral(": ");
            bool ok = false;
            if (present && qv.Valid && qv.Value == value) {
                line += QStringLiteral("OK");
                ok = true;
            } else if (present && qv.Valid) {
                line += QStringLiteral("NOK (in QV: ") + MagnifiedIntToStr(qv.Value, magnifier) + QLatin1Char(')');
            } else if (!present && qv.Valid) {
                line += QStringLiteral("NOK Initstate False while QV True");
            } else if (present && !name.startsWith(QLatin1String("dE-"))) {
                line += QStringLiteral("NOK Initstate True while QV False");
            } else {
                // Reached when neither side has a value, or when the reference has one and a "dE-"
                // parameter does not; both are accepted.
                line += QStringLiteral("OK");
                ok = true;
            }
            line += QStringLiteral("; ");
            ++(ok ? result.Ok : result.Nok);
        };
        bool present = false, menu = false;
        qint32 value = 0;
        // A default that cannot be decoded counts as one NOK. The range is still compared
        // afterwards, since menu stays false in that case.
        if (!decode(refDefault, present, menu, value)) {
            line += QStringLiteral("- NOK(FailToDecode) ") + Quoted(refDefault) + QStringLiteral("-");
            ++result.Nok;
        } else {
            compare("Def", present, value, p->DefaultValue);
        }
        // A menu default means the range field is not a pair of numbers to compare. A string
        // parameter is checked only if the reference gives it a range.
        if (!menu && (p->Desc().DisplayKind != edkString || !refRange.isEmpty())) {
            // "0.1...5.0" splits into "0.1" and "5.0". Without the dots the whole field is the low
            // limit, and the high one counts as absent.
            const qsizetype dots = refRange.indexOf(QLatin1String("..."));
            const QString low = dots < 0 ? refRange : refRange.left(dots).trimmed();
            const QString high = dots < 0 ? QString() : refRange.mid(dots + 3).trimmed();
            bool lowPresent = false, highPresent = false, lowMenu = false, highMenu = false;
            qint32 lowValue = 0, highValue = 0;
            // A limit that cannot be decoded adds no verdict and no count, unlike an undecodable
            // default.
            if (decode(low, lowPresent, lowMenu, lowValue))
                compare("Lo", lowPresent, lowValue, p->RangeLow);
            if (decode(high, highPresent, highMenu, highValue))
                compare("Hi", highPresent, highValue, p->RangeHigh);
        }
        result.Lines << line;
    }
    return result;
}
