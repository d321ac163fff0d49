#include "common/Common.h"
#include "common/QvError.h"
#include "support/QvTest.h"

#include <QLocale>
#include <QTest>

class tst_Common : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void magnifiedStrToInt_data();
    void magnifiedStrToInt();
    void magnifiedStrToInt_badMagnifierRaises();
    void magnifiedIntToStr_data();
    void magnifiedIntToStr();
    void magnifiedRoundTrip_data();
    void magnifiedRoundTrip();

    void readFileAsUTF16_data();
    void readFileAsUTF16();
    void readFileAsUTF16_missingFile();
};

namespace {
const QLocale kPointLocale(QLocale::English, QLocale::UnitedStates);
const QLocale kCommaLocale(QLocale::German, QLocale::Germany);
} // namespace

void tst_Common::initTestCase() { QLocale::setDefault(kPointLocale); }
void tst_Common::cleanup() { QLocale::setDefault(kPointLocale); }

void tst_Common::magnifiedStrToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    QTest::newRow("point") << "12.5" << 100 << true << 1250;
    QTest::newRow("comma negative") << "-0,05" << 100 << true << -5;
    QTest::newRow("cut below resolution") << "1.234" << 10 << true << 12;
    QTest::newRow("negative tenth") << "-12.3" << 10 << true << -123;
    QTest::newRow("fraction only") << ".5" << 10 << true << 5;
    QTest::newRow("negative fraction only") << "-.5" << 10 << true << -5;
    QTest::newRow("trailing separator") << "7." << 10 << true << 70;
    QTest::newRow("magnifier 1 stops at first fraction digit") << "1.2x" << 1 << true << 1;
    QTest::newRow("magnifier 1 non-digit fraction") << "1.x" << 1 << false << 0;
    QTest::newRow("letter") << "1a" << 1 << false << 0;
    QTest::newRow("leading blank") << " 1" << 1 << false << 0;
    QTest::newRow("trailing blank") << "1 " << 1 << false << 0;
    QTest::newRow("minus after digit") << "1-" << 1 << false << 0;
    QTest::newRow("double minus") << "--1" << 1 << false << 0;
    QTest::newRow("empty") << "" << 10 << false << 0;
    QTest::newRow("lone minus") << "-" << 10 << false << 0;
    QTest::newRow("lone point") << "." << 10 << false << 0;
    QTest::newRow("lone comma") << "," << 10 << false << 0;
    QTest::newRow("minus point") << "-." << 10 << false << 0;
    QTest::newRow("largest") << "2147483647" << 1 << true << 2147483647;
    QTest::newRow("smallest") << "-2147483648" << 1 << true << int(-2147483648LL);
    QTest::newRow("largest magnified") << "21474.83647" << 100000 << true << 2147483647;
    QTest::newRow("one past largest") << "2147483648" << 1 << false << 0;
    QTest::newRow("past 32 bits with weight 1e9") << "29999999.99" << 100 << false << 0;
    QTest::newRow("fraction carries past largest") << "214748364.8" << 10 << false << 0;
    QTest::newRow("eleven digits") << "12345678901" << 1 << false << 0;
    QTest::newRow("leading zeros") << "000000000000012" << 1 << true << 12;
    QTest::newRow("six decimals") << "0.000001" << 1000000 << true << 1;
}

void tst_Common::magnifiedStrToInt() {
    QFETCH(QString, text);
    QFETCH(int, magnifier);
    QFETCH(bool, ok);
    QFETCH(int, value);
    for (const QLocale& locale : {kPointLocale, kCommaLocale}) {
        QLocale::setDefault(locale);
        bool gotOk = !ok;
        QCOMPARE(MagnifiedStrToInt(text, magnifier, gotOk), value);
        QCOMPARE(gotOk, ok);
    }
}

void tst_Common::magnifiedStrToInt_badMagnifierRaises() {
    bool ok = true;
    for (int magnifier : {0, 5, 20, 10000000, -10}) {
        try {
            MagnifiedStrToInt(QStringLiteral("1"), magnifier, ok);
            QFAIL("no error");
        } catch (const EQvError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("StrToInt magnifier out of reach on 1 (%1)").arg(magnifier));
        }
    }
}

void tst_Common::magnifiedIntToStr_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("comma");

    QTest::newRow("thousandths") << 7 << 1000 << "0.007" << "0,007";
    QTest::newRow("negative below one") << -5 << 10 << "-0.5" << "-0,5";
    QTest::newRow("hundredths") << 1250 << 100 << "12.50" << "12,50";
    QTest::newRow("magnifier 1") << -42 << 1 << "-42" << "-42";
    QTest::newRow("magnifier 0") << 42 << 0 << "" << "";
    QTest::newRow("six decimals") << 1 << 1000000 << "0.000001" << "0,000001";
    QTest::newRow("above million") << 123456789 << 10000000 << "12" << "12";
    QTest::newRow("smallest") << int(-2147483648LL) << 100 << "-21474836.48" << "-21474836,48";
    QTest::newRow("no grouping") << 123456789 << 10 << "12345678.9" << "12345678,9";
}

void tst_Common::magnifiedIntToStr() {
    QFETCH(int, value);
    QFETCH(int, magnifier);
    QFETCH(QString, point);
    QFETCH(QString, comma);
    QLocale::setDefault(kPointLocale);
    QCOMPARE(MagnifiedIntToStr(value, magnifier), point);
    QLocale::setDefault(kCommaLocale);
    QCOMPARE(MagnifiedIntToStr(value, magnifier), comma);
}

void tst_Common::magnifiedRoundTrip_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("magnifier");
    for (int magnifier : {1, 10, 100, 1000, 10000, 100000, 1000000})
        for (int value : {0, 1, -1, 9, -10, 123456, 2147483647, int(-2147483648LL)})
            QTest::addRow("%d/%d", value, magnifier) << value << magnifier;
}

void tst_Common::magnifiedRoundTrip() {
    QFETCH(int, value);
    QFETCH(int, magnifier);
    for (const QLocale& locale : {kPointLocale, kCommaLocale}) {
        QLocale::setDefault(locale);
        bool ok = false;
        QCOMPARE(MagnifiedStrToInt(MagnifiedIntToStr(value, magnifier), magnifier, ok), value);
        QVERIFY(ok);
    }
}

void tst_Common::readFileAsUTF16_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    QTest::newRow("utf8 with bom") << QByteArray("\xEF\xBB\xBF" "ab") << true << "ab";
    QTest::newRow("utf8 without bom") << QByteArray("a\xC3\xA4z") << true << QString::fromUtf8("a\xC3\xA4z");
    QTest::newRow("utf16 le") << qvtest::Utf16Le(QString::fromUtf8("x\xC4\x8Dy")) << true
                              << QString::fromUtf8("x\xC4\x8Dy");
    QTest::newRow("utf16 odd byte dropped") << (qvtest::Utf16Le("ab") + 'c') << true << "ab";
    QTest::newRow("cp1252 fallback") << QByteArray("5\xB0" "C \x80") << true
                                     << QString::fromUtf8("5\xC2\xB0" "C \xE2\x82\xAC");
    QTest::newRow("empty") << QByteArray() << false << "";
    QTest::newRow("only utf16 bom") << QByteArray("\xFF\xFE") << false << "";
    QTest::newRow("only utf8 bom") << QByteArray("\xEF\xBB\xBF") << false << "";
}

void tst_Common::readFileAsUTF16() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "f.txt", bytes);
    QString got;
    QCOMPARE(ReadFileAsUTF16(path, got), ok);
    QCOMPARE(got, text);
}

void tst_Common::readFileAsUTF16_missingFile() {
    QString got, error;
    QVERIFY(!ReadFileAsUTF16(QStringLiteral("/nonexistent/x.idf"), got, &error));
    QVERIFY(error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Common)
#include "tst_Common.moc"
