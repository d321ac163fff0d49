// The developer self-test's checks of the program's conversions: a run over
// the fixed samples finds no fault, and the log stays bounded.

#include "shell/TestFn.h"

#include <QtTest>

class tst_TestFn : public QObject {
    Q_OBJECT
private slots:
    void init() { TTestFn_Singleton::Instance().Clear(); }

    void conversionsPass_data() {
        QTest::addColumn<bool>("all");
        QTest::newRow("short") << false;
        QTest::newRow("all") << true;
    }
    void conversionsPass() {
        QFETCH(bool, all);
        TTestFn_Singleton& t = TTestFn_Singleton::Instance();
        const int errorsBefore = t.ErrorCount();
        t.RunConversionChecks(all);
        for (const QString& line : t.Lines())
            QVERIFY2(!line.contains(QLatin1String("ERROR")), qPrintable(line));
        QCOMPARE(t.ErrorCount(), errorsBefore);
        QCOMPARE(t.Lines().filter(QStringLiteral("Ok VerString int: ")).size(), 9);
        QCOMPARE(t.Lines().filter(QStringLiteral("TestStrToFp Ok; ")).size(), 11);
        QCOMPARE(t.Lines().filter(QStringLiteral("Ok StrToIntegerMagnified int: ")).size(), 10);
        QCOMPARE(t.Lines().filter(QStringLiteral(" recognized as value: ")).size(), all ? 20 : 0);
        QVERIFY(t.Lines().contains(QStringLiteral("Url \"https://example.com/list/updates.xml\": ok:Yes; "
                                                  "p:\"https\"; h:\"example.com\"; f:\"/list/updates.xml\";")));
    }

    // A failed check is an "ERROR" line; the log keeps at most MaxLines.
    void errorsAndBound() {
        TTestFn_Singleton& t = TTestFn_Singleton::Instance();
        QStringList seen;
        t.Sink = [&seen](const QString& line) { seen << line; };
        t.LogError(QStringLiteral("x"));
        QCOMPARE(seen, QStringList{QStringLiteral("ERROR: x")});
        for (int i = 0; i < TTestFn_Singleton::MaxLines + 10; ++i)
            t.LogLine(QStringLiteral("line"));
        QCOMPARE(t.Lines().size(), TTestFn_Singleton::MaxLines);
        t.Sink = nullptr;
    }
};

QTEST_GUILESS_MAIN(tst_TestFn)
#include "tst_TestFn.moc"
