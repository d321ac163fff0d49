#include "shell/TestFn.h"

#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/InverterValue.h"
#include "common/QvError.h"

#include <array>

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
QString YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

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

constexpr std::array<const char*, 7> kUrls{
    "example.com",
    "example.com/list/updates.xml",
    "http://example.com",
    "https://example.com/list/updates.xml",
    "HTTP://Example.com/a/b",
    "192.0.2.7/updates.xml",
    "http://192.0.2.7/list/updates.xml",
};

constexpr std::array<const char*, 20> kNumberTexts{
    "-5sdfg", "sdfgsdfg-2.7aggf", "34,67hd", "12", "x1y", "Temp -12,5 C", "0.5", "abc", "-0", "7.", "  42  ",
    "v2", "3,", "1e5", "99%", "--3", "+8", "a-b-4", "0,001x", "100 Hz",
};

} // namespace

TTestFn_Singleton& TTestFn_Singleton::Instance() {
    static TTestFn_Singleton instance;
    return instance;
}

void TTestFn_Singleton::LogLine(const QString& text) {
    if (m_lines.size() >= MaxLines)
        return;
    m_lines << text;
    if (Sink)
        Sink(text);
}

void TTestFn_Singleton::LogError(const QString& text) {
    ++m_errors;
    LogLine(QStringLiteral("ERROR: ") + text);
}

void TTestFn_Singleton::CheckInt(const QString& name, qint64 result, qint64 expected) {
    if (result == expected) {
        LogLine(QStringLiteral("Ok ") + name + QStringLiteral(" int: ") + QString::number(result));
    } else {
        ++m_errors;
        LogLine(QStringLiteral("ERROR ") + name + QStringLiteral(" int: ") + QString::number(result) +
                QStringLiteral("; Received: ") + QString::number(expected));
    }
}

void TTestFn_Singleton::RunConversionChecks(bool all) {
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
        const qint32 result = MagnifiedStrToInt(QLatin1String(c.Text), c.Magnifier, ok);
        CheckInt(QStringLiteral("StrToIntegerMagnified"), ok ? result : -999999999, c.Expected);
    }
    for (const RInvValueCase& c : kInvValueCases) {
        RInverterValue v;
        StrToInvValue(QLatin1String(c.Text), true, v);
        if (v.Valid == c.Valid)
            LogLine(QStringLiteral("Ok StrToInverterValDef bool: ") + YesNo(v.Valid));
        else {
            ++m_errors;
            LogLine(QStringLiteral("ERROR StrToInverterValDef bool: ") + YesNo(v.Valid) + QStringLiteral("; Received: ") +
                    YesNo(c.Valid));
        }
        if (c.Valid)
            CheckInt(QStringLiteral("StrToInverterValDef"), v.Value, c.Value);
    }

    if (!all)
        return;
    for (const char* text : kNumberTexts) {
        QString value;
        try {
            value = QString::number(ParseFirstNumber(QLatin1String(text)));
        } catch (const EQvError&) {
            value = QStringLiteral("(not a number)");
        }
        LogLine(QStringLiteral("Str ") + Quoted(QLatin1String(text)) + QStringLiteral(" recognized as value: ") +
                Quoted(value));
    }
}
