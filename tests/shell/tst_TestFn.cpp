// The developer self-test's checks of the program's conversions: a run over
// the fixed samples finds no fault, and the log stays bounded.

#include "shell/TestFn.h"

#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"

#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include <QTemporaryDir>
#include <QtTest>

// Each test makes its own checker and reads the outcome from its log lines and its error count.
// Most compare the wording of lines exactly, so a changed log text in the checker has to be
// changed here as well.
class tst_TestFn : public QObject {
    Q_OBJECT
private slots:
    void conversionsPass_data() {
        QTest::addColumn<bool>("all");
        QTest::newRow("short") << false;
        QTest::newRow("all") << true;
    }
    void conversionsPass() {
        QFETCH(bool, all);
        qvtest::TOwnServices own;
        TTestFn_Singleton t(own.services);
        const int errorsBefore = t.ErrorCount();
        t.RunConversionChecks(all);
        // Looking at the lines first makes a failure print the line at fault; the count compared
        // afterwards would only give a number.
        for (const QString& line : t.Lines())
            QVERIFY2(!line.contains(QLatin1String("ERROR")), qPrintable(line));
        QCOMPARE(t.ErrorCount(), errorsBefore);
        // The exact numbers of passed samples prove that the checks ran at all, since an empty run
        // would also log no error. A sample added to one of these groups changes its number here.
        QCOMPARE(t.Lines().filter(QStringLiteral("Ok VerString int: ")).size(), 9);
        QCOMPARE(t.Lines().filter(QStringLiteral("TestStrToFp Ok; ")).size(), 11);
        QCOMPARE(t.Lines().filter(QStringLiteral("Ok StrToIntegerMagnified int: ")).size(), 10);
        // These samples are logged only in the full run, so the short one must have none.
        QCOMPARE(t.Lines().filter(QStringLiteral(" recognized as value: ")).size(), all ? 20 : 0);
        QVERIFY(t.Lines().contains(QStringLiteral("Url \"https://example.com/list/updates.xml\": ok:Yes; "
                                                  "p:\"https\"; h:\"example.com\"; f:\"/list/updates.xml\";")));
    }

    // The loaded project against its file: equal values are counted, a
    // changed value is a line with both values, a parameter the inverter
    // lacks, one never compared and an inverter too many are errors.
    void compareProjectStates_data() {
        // The sections appended to a common project file. That file already stores A001 with the
        // value 3, which matches the inverter and gives one equal value in every row.
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("ok");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("errors");
        // A002 holds 5 in the inverter as well, so it is the second equal value.
        QTest::newRow("identical") << QByteArray("[customizeparameter]\r\nIdentifier=A002\r\nUserSetting=5\r\n") << 2
                                   << QStringList() << 0;
        // The file's 7 is the expected value and the inverter's 5 the found one. A difference is
        // logged but does not count as an error.
        QTest::newRow("changed value")
            << QByteArray("[customizeparameter]\r\nIdentifier=A002\r\nUserSetting=7\r\n") << 1
            << QStringList{QStringLiteral("Param A002\" UserSetting val not matching (val<>val) Expected: \"7\" <> "
                                          "Found: \"5\"")}
            << 0;
        // A stored value of a single blank counts as empty and is worded differently from a
        // differing value.
        QTest::newRow("stored empty")
            << QByteArray("[customizeparameter]\r\nIdentifier=A002\r\nUserSetting= \r\n") << 1
            << QStringList{QStringLiteral("Param A002\" UserSetting val not matching (empty<>val) Expected: \"\" <> "
                                          "Found: \"5\"")}
            << 0;
        // Neither identifier exists in the inverter, yet only one error is expected, the one for
        // Z999: XA_O is passed over without an error.
        QTest::newRow("unknown parameter")
            << QByteArray("[customizeparameter]\r\nIdentifier=Z999\r\nUserSetting=1\r\n"
                          "[customizeparameter]\r\nIdentifier=XA_O\r\nUserSetting=1\r\n")
            << 1 << QStringList{QStringLiteral("ERROR: Param \"Z999\" not found for \"%1\"")} << 1;
        // The section stores no UserSetting, so nothing of A002 is compared, and that is an error
        // of its own.
        QTest::newRow("never compared")
            << QByteArray("[customizeparameter]\r\nIdentifier=A002\r\nUnit=Hz\r\n") << 1
            << QStringList{QStringLiteral("ERROR:   Param \"A002\" not tested!? for \"%1\"")} << 1;
        // The file now has two inverter sections, while the test hands over a single inverter.
        QTest::newRow("inverter too many")
            << QByteArray("[Inverter]\r\nIDF=drive.idf\r\n") << 1
            << QStringList{QStringLiteral("ERROR: Num of loaded Inverters not matching for \"%1\"")} << 1;
    }
    void compareProjectStates() {
        QFETCH(QByteArray, tail);
        QFETCH(int, ok);
        QFETCH(QStringList, lines);
        QFETCH(int, errors);
        QTemporaryDir dir;
        QStringList idf{QStringLiteral("Definition of a small drive"), QStringLiteral("CRC=$00000000"), QString(),
                        QStringLiteral("[inverter]"), QStringLiteral("class=KT63"), QStringLiteral("region=eu")};
        // Makes A001 at $102 and A002 at $104; the last argument of arg() writes the address in
        // hexadecimal.
        for (int i = 1; i <= 2; ++i)
            idf << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=A00%1").arg(i)
                << QStringLiteral("name=en \"A00%1\"").arg(i) << QStringLiteral("address=$%1").arg(0x100 + 2 * i, 0, 16)
                << QStringLiteral("size=2") << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=400");
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        QVERIFY(inv.LoadIdf(qvtest::WriteStampedIdf(dir, QStringLiteral("drive.idf"), idf)));
        // These values are the loaded state. The definition gives none, so they are set by hand to
        // 3 and 5, and each row's file is measured against them.
        inv.Params.FindByIdentifier(QStringLiteral("A001"))->UserSetting = RInverterValue::Of(3);
        inv.Params.FindByIdentifier(QStringLiteral("A002"))->UserSetting = RInverterValue::Of(5);
        const QString file = qvtest::WriteFile(
            dir, QStringLiteral("p.qvp"),
            "[General]\r\nFileversion=1\r\n\r\n[ProductionLine]\r\nName=L\r\n\r\n[Inverter]\r\nIDF=drive.idf\r\n"
            "\r\n[Allparameters]\r\nAll parameters name=All\r\n\r\n[customizeparameter]\r\nIdentifier=A001\r\n"
            "UserSetting=3\r\nUserSettingChanged=0\r\n\r\n" + tail);
        qvtest::TOwnServices own;
        TTestFn_Singleton t(own.services);
        const int errorsBefore = t.ErrorCount();
        // The return value is the number of equal values, while errors are counted apart and taken
        // as the difference from before the call.
        QCOMPARE(t.CompareProjectStates(file, {&inv}), ok);
        QCOMPARE(t.ErrorCount() - errorsBefore, errors);
        QCOMPARE(t.Lines().at(1), QStringLiteral("Comparing QV states to saved project: \"%1\"...").arg(file));
        // Only the error lines carry the file name, so only they have a placeholder to fill.
        for (const QString& line : lines)
            QVERIFY2(t.Lines().contains(line.contains(QLatin1String("%1")) ? line.arg(file) : line),
                     qPrintable(t.Lines().join(QLatin1Char('\n'))));
        // A row that names no lines must also have none of a mismatch or an error, which an empty
        // loop above would not notice.
        if (lines.isEmpty())
            QVERIFY(t.Lines().filter(QStringLiteral("val not")).isEmpty() && t.Lines().filter(QStringLiteral("ERROR")).isEmpty());
        // The closing count is checked as the last line except in the row with too many inverters.
        if (!tail.contains("[Inverter]"))
            QCOMPARE(t.Lines().last(), QStringLiteral("  OkCount: %1").arg(ok));
    }

    // The defaults and ranges against a reference table: equal values are OK,
    // a different one shows the program's, a missing parameter and the menus
    // of parameter codes are named.
    void compareDefsToCsv() {
        QTemporaryDir dir;
        // With one decimal place the raw numbers are tenths: the default 50 reads as 5.0 and the
        // upper limit 4000 as 400.0, as the reference lines write them.
        const QStringList idf{QStringLiteral("Definition of a small drive"), QStringLiteral("CRC=$00000000"),
                              QString(), QStringLiteral("[inverter]"), QStringLiteral("class=KT63"),
                              QStringLiteral("region=eu"), QString(), QStringLiteral("[parameter]"),
                              QStringLiteral("identifier=A001"), QStringLiteral("name=en \"A001\""),
                              QStringLiteral("address=$100"), QStringLiteral("size=2"),
                              QStringLiteral("decimalplaces=1"), QStringLiteral("defaultvalue=50"),
                              QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=4000")};
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        QVERIFY(inv.LoadIdf(qvtest::WriteStampedIdf(dir, QStringLiteral("drive.idf"), idf)));
        // In the reference lines the sixth field is the default and the seventh the range. The
        // first line agrees fully, and the second differs in the default and the upper limit.
        const TTestFn_Singleton::RDefsCompare r = TTestFn_Singleton::CompareDefsToCsv(
            inv, {QStringLiteral("\"A001\";\"x\";\"\";\"\";\"\";\"5.0\";\"0.0...400.0\""),
                  QStringLiteral("\"A001\";\"x\";\"\";\"\";\"\";\"6.0\";\"0.0...300.0\""),
                  QStringLiteral("\"B777\";\"x\";\"\";\"\";\"\";\"1\";\"\""),
                  QStringLiteral("\"UA-40\";\"x\";\"\";\"\";\"\";\"1\";\"\""),
                  QStringLiteral("no parameter line")});
        // Five lines go in and four come out, because the line that holds no parameter leaves no
        // trace in the result.
        QCOMPARE(r.Lines.size(), 4);
        QVERIFY2(r.Lines.at(0).endsWith(QLatin1String("; -> Def: OK; Lo: OK; Hi: OK; ")), qPrintable(r.Lines.at(0)));
        QVERIFY2(r.Lines.at(1).endsWith(QLatin1String("Def: NOK (in QV: 5.0); Lo: OK; Hi: NOK (in QV: 400.0); ")),
                 qPrintable(r.Lines.at(1)));
        // The identifier is padded with blanks before the semicolon, so the exact spacing matters
        // to this check.
        QVERIFY(r.Lines.at(1).startsWith(QLatin1String("Comparing \"A001\"              ; RefDef: ")));
        QVERIFY(r.Lines.at(2).endsWith(QLatin1String("Error: Param not found;")));
        // The small drive has no such parameter, so either wording is accepted here.
        QVERIFY(r.Lines.at(3).endsWith(QLatin1String("Skipping Param with MenuOfPar;")) ||
                r.Lines.at(3).endsWith(QLatin1String("Error: Param not found;")));
        // Only the two lines for A001 count as compared parameters. The first gives three OK, the
        // second one OK and two NOK, hence 4 and 2.
        QCOMPARE(r.Params, 2);
        QCOMPARE(r.Ok, 4);
        QCOMPARE(r.Nok, 2);
    }

    // The value checks of the per-model steps run the parameter's scripts:
    // an edit as the user's runs the change script, the value for writing
    // comes from the write script, the actual setting from the read script.
    // A value other than the one expected is an "ERROR" line with both.
    void parameterChecks_data() {
        QTest::addColumn<int>("user");
        QTest::addColumn<int>("forWriting");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("errors");
        // The edit sets 12 and the write script doubles it to 24. The read script shifts the raw
        // 30 right by one bit to 15, which one decimal place shows as 1.5.
        QTest::newRow("as expected") << 12 << 24 << 30 << "1.5"
                                     << QStringList{QStringLiteral("Ok Param A001 EE value: 24"),
                                                    QStringLiteral("Ok Param A001 value: 1.5;"),
                                                    QStringLiteral("Ok Param A002 value: 2-Two;")}
                                     << 0;
        // The scripts still give 24 and 1.5; only the expectations differ, so two checks fail.
        QTest::newRow("other values")
            << 12 << 25 << 30 << "3.0"
            << QStringList{QStringLiteral("ERROR: Fail Param A001 EE value unexpected: 24; Expected: 25"),
                           QStringLiteral("ERROR: Fail Param A001 unexpected value: 1.5; expected: 3.0")}
            << 2;
    }
    void parameterChecks() {
        QFETCH(int, user);
        QFETCH(int, forWriting);
        QFETCH(int, raw);
        QFETCH(QString, actual);
        QFETCH(QStringList, lines);
        QFETCH(int, errors);
        QTemporaryDir dir;
        // A001 carries a script for each direction, and its change script sets A002 to 2. A002's
        // default is 1, so the text "2-Two" can only appear if that script ran.
        const QStringList idf{
            QStringLiteral("Definition of a small drive"), QStringLiteral("CRC=$00000000"), QString(),
            QStringLiteral("[inverter]"), QStringLiteral("class=KT63"), QStringLiteral("region=eu"), QString(),
            QStringLiteral("[parameter]"), QStringLiteral("identifier=A001"), QStringLiteral("name=en \"A001\""),
            QStringLiteral("address=$100"), QStringLiteral("size=2"), QStringLiteral("decimalplaces=1"),
            QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=4000"),
            QStringLiteral("writeus=thisparam.ee := thisparam.us * 2;"),
            QStringLiteral("readas=thisparam.as := thisparam.ee shr 1;"),
            QStringLiteral("changeus=A002.us := 2;"), QString(), QStringLiteral("[parameter]"),
            QStringLiteral("identifier=A002"), QStringLiteral("name=en \"A002\""), QStringLiteral("address=$102"),
            QStringLiteral("size=2"), QStringLiteral("displaykind=Menu"),
            QStringLiteral("valuestrings=1:\"One\",2:\"Two\""), QStringLiteral("defaultvalue=1")};
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        QVERIFY(inv.LoadIdf(qvtest::WriteStampedIdf(dir, QStringLiteral("drive.idf"), idf)));
        TInvParam* a001 = inv.Params.FindByIdentifier(QStringLiteral("A001"));
        qvtest::TOwnServices own;
        TTestFn_Singleton t(own.services);
        const int errorsBefore = t.ErrorCount();
        // The edit has to come first, since the check of the value for writing works from the user
        // setting it leaves, and the later check of A002 needs its change script to have run.
        t.EditParamAsUser(a001, user);
        t.CheckUserInt(a001, user);
        t.CheckParamEECalc(a001, forWriting);
        t.CheckReadAsExpression(a001, raw, actual);
        t.CheckUser(inv.Params.FindByIdentifier(QStringLiteral("A002")), QStringLiteral("2-Two"));
        // A missing parameter must be logged as an error instead of being followed. It adds one
        // error to every row, hence the errors + 1 below.
        t.CheckDefault(nullptr, QStringLiteral("1"));
        QCOMPARE(t.ErrorCount() - errorsBefore, errors + 1);
        QVERIFY(t.Lines().contains(QStringLiteral("ERROR: CheckDefault nil param provided")));
        for (const QString& line : lines)
            QVERIFY2(t.Lines().contains(line), qPrintable(t.Lines().join(QLatin1Char('\n'))));
    }

    // A number check logs what it got, and on a failure also what it
    // expected, each under its own label; only a failure counts.
    void numberCheckNamesBothValues() {
        qvtest::TOwnServices own;
        TTestFn_Singleton t(own.services);
        // The value got comes before the one expected. Here -1 is an ordinary value that matches,
        // not a sign of failure.
        t.CheckInt(QStringLiteral("VerString"), -1, -1);
        QCOMPARE(t.ErrorCount(), 0);
        t.CheckInt(QStringLiteral("VerString"), 1, -1);
        QCOMPARE(t.ErrorCount(), 1);
        // The extra parentheses keep the commas of the list from being read as further macro
        // arguments.
        QCOMPARE(t.Lines(), (QStringList{QStringLiteral("Ok VerString int: -1"),
                                         QStringLiteral("ERROR VerString int: 1; Expected: -1")}));
    }

    // A failed check is an "ERROR" line; the log keeps at most MaxLines.
    void errorsAndBound() {
        qvtest::TOwnServices own;
        TTestFn_Singleton t(own.services);
        QStringList seen;
        // The sink is set after the checker is made, so seen holds only what is logged from here
        // on.
        t.Sink = [&seen](const QString& line) { seen << line; };
        t.LogError(QStringLiteral("x"));
        QCOMPARE(seen, QStringList{QStringLiteral("ERROR: x")});
        // With the error line above, this logs 11 lines more than the log may hold, so the size
        // below is reached only if lines are dropped.
        for (int i = 0; i < TTestFn_Singleton::MaxLines + 10; ++i)
            t.LogLine(QStringLiteral("line"));
        QCOMPARE(t.Lines().size(), TTestFn_Singleton::MaxLines);
        // The sink refers to seen, which is declared after the checker and therefore destroyed
        // before it. Clearing the sink keeps it from reaching a list that is gone.
        t.Sink = nullptr;
    }
};

QTEST_GUILESS_MAIN(tst_TestFn)
#include "tst_TestFn.moc"
