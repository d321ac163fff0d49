// The USB access check: the decision over the three methods' results, and
// the whole run against a fake rules folder, module list and group list.

#include "comm/DrvInst.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// QTest::addColumn and QFETCH carry each value in a QVariant, so the struct has to be a known
// metatype. The macro specialises a Qt template and must therefore stand at global scope, before
// the anonymous namespace.
Q_DECLARE_METATYPE(RDrvScanMethodResult)

namespace {

// Builds one method's result for a decision row. A call without a date leaves DateText empty,
// which the rows use for methods that found nothing.
RDrvScanMethodResult Result(bool applicable, bool found, const QString& date = {}) {
    RDrvScanMethodResult r;
    r.Applicable = applicable;
    r.Found = found;
    r.DateText = date;
    return r;
}

// The parent folder is created first, because QFile::open does not create folders. WriteOnly
// truncates, so a second Write to the same name replaces the text; noRulesFolder() relies on this
// for the group list. A failed QVERIFY returns from this helper only, and the calling test goes
// on.
void Write(const QString& fileName, const QByteArray& text) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// Each test function builds its own TFake, so the tests share no files, lines or results and can
// run in any order.
class tst_DrvInst : public QObject {
    Q_OBJECT

    struct TFake {
        // All paths in places lie in this folder, which is removed together with the TFake. No
        // test reads or changes the machine's own rules, modules or groups.
        QTemporaryDir dir;
        TDrvInstPlaces places;
        // Grows over several runs, whereas lines holds the last run alone; the two can be compared
        // after a single Run().
        QStringList console;
        TFake() {
            // The trailing slash matters: the tests append names such as "sub/70-drives.RULES"
            // straight to this string.
            places.RulesFolder = dir.filePath(QStringLiteral("rules.d/"));
            places.ModuleList = dir.filePath(QStringLiteral("modules"));
            places.ModulesFolder = dir.filePath(QStringLiteral("lib/"));
            places.GroupList = dir.filePath(QStringLiteral("group"));
            places.UserName = QStringLiteral("tech");
            places.LogFile = dir.filePath(QStringLiteral("data/InstLog.txt"));
            places.VersionText = QStringLiteral("1.2.3.4");
        }
        bool Run() {
            // Every Run() uses a new TDrvInst, so what is left from an earlier run is in the
            // files, not in the object.
            TDrvInst check(places, [this](const QString& line) { console << line; });
            const bool ok = check.CheckAndInstall();
            lines = check.Lines();
            return ok;
        }
        QStringList lines;
    };

private slots:
    void decision_data() {
        QTest::addColumn<RDrvScanMethodResult>("ds");
        QTest::addColumn<RDrvScanMethodResult>("dq");
        QTest::addColumn<RDrvScanMethodResult>("pu");
        QTest::addColumn<bool>("needed");
        QTest::addColumn<QString>("log");
        const auto none = Result(false, false);
        QTest::newRow("rule covers all products: dates not looked at")
            << Result(true, true) << Result(true, true, QStringLiteral("2001-01-01")) << none << false << QString();
        // A ds result that applies decides alone: dq found a date of 2024 here, yet access is
        // still needed, and no log line explains it.
        QTest::newRow("rules without one covering all products")
            << Result(true, false) << Result(true, true, QStringLiteral("2024-01-01")) << none << true << QString();
        QTest::newRow("no rules, module missing")
            << none << Result(true, false) << Result(true, true, QStringLiteral("01/01/2024")) << true
            << QStringLiteral("Driver not found (dq: False, pu: True)");
        // One old date is enough: 2017-03-04 lies before 2018-05-21, although the pu date, June
        // 2019, does not. The dq date is written year first, the pu date month first.
        QTest::newRow("no rules, module of 2017")
            << none << Result(true, true, QStringLiteral("2017-03-04")) << Result(true, true, QStringLiteral("06/01/2019"))
            << true << QStringLiteral("Driver installed, but not up to date (2017-03-04, 06/01/2019 < 2018-05-21)");
        // The same text is right for dq and wrong for pu, which expects month/day/year. A date
        // that cannot be read counts as needed, never as new enough.
        QTest::newRow("no rules, date in the wrong form")
            << none << Result(true, true, QStringLiteral("2019-06-01")) << Result(true, true, QStringLiteral("2019-06-01"))
            << true << QStringLiteral("Driver found, but version could not be resolved (dqDate: True; puDate: False;)");
        // Both dates are exactly the limit, so the comparison must be "earlier than", not "earlier
        // than or equal".
        QTest::newRow("no rules, both new enough")
            << none << Result(true, true, QStringLiteral("2018-05-21")) << Result(true, true, QStringLiteral("05/21/2018"))
            << false << QString();
    }
    void decision() {
        QFETCH(RDrvScanMethodResult, ds);
        QFETCH(RDrvScanMethodResult, dq);
        QFETCH(RDrvScanMethodResult, pu);
        QFETCH(bool, needed);
        QFETCH(QString, log);
        const RDrvInstDecision d = DecideDriverInstall(ds, dq, pu);
        QCOMPARE(d.Needed, needed);
        QCOMPARE(d.LogLines, log.isEmpty() ? QStringList() : QStringList{log});
    }

    // A rule naming the vendor without a product covers every product; one
    // naming two products does not, and access is then set up by hand: the
    // commands are logged, nothing runs.
    void rulesFolder_data() {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("relevancy");
        // The vendor is in upper case here and in lower case in the next row; both spellings have
        // to match.
        QTest::newRow("vendor rule") << QByteArray("# maker drives\nSUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2E5C\", "
                                                   "MODE=\"0660\", GROUP=\"dialout\"\n")
                                     << true << QStringLiteral("Relevancy: 3");
        QTest::newRow("two products only")
            << QByteArray("ATTRS{idVendor}==\"2e5c\", ATTRS{idProduct}==\"5101\", MODE=\"0666\"\n"
                          "ATTRS{idVendor}==\"2e5c\", ATTRS{idProduct}==\"5102\", MODE=\"0666\"\n"
                          "ATTRS{idVendor}==\"1234\", ATTRS{idProduct}==\"5103\", MODE=\"0666\"\n")
            << false << QStringLiteral("Relevancy: 2");
    }
    void rulesFolder() {
        QFETCH(QByteArray, rules);
        QFETCH(bool, ok);
        QFETCH(QString, relevancy);
        TFake f;
        // The file lies one folder below the rules folder and its extension is in capitals; it
        // must be found all the same, since the expected relevancy comes from it.
        Write(f.places.RulesFolder + QStringLiteral("sub/70-drives.RULES"), rules);
        // If this file were read, its rule without a product would cover everything and the row
        // with two products would wrongly succeed.
        Write(f.places.RulesFolder + QStringLiteral("sub/deeper/99-all.rules"),
              "ATTRS{idVendor}==\"2e5c\", MODE=\"0666\"\n"); // too deep: not looked at
        Write(f.places.GroupList, "root:x:0:\ndialout:x:20:tech\n");
        Write(f.places.ModuleList, "usbserial 57344 0 - Live 0x0\n");
        QCOMPARE(f.Run(), ok);
        // Joining the filtered lines gives an empty string when the line is missing, so the check
        // fails instead of indexing into an empty list.
        QVERIFY(f.lines.filter(QStringLiteral("Found installed driver; ")).join(QString()).contains(relevancy));
        QCOMPARE(f.lines.contains(QStringLiteral("Driver installed and up to date")), ok);
        QCOMPARE(f.lines.filter(QStringLiteral("To add the udev rule, run: echo '")).size(), ok ? 0 : 1);
        QVERIFY(!QFileInfo::exists(f.places.RulesFolder + QLatin1String(TDrvInst::RuleFileName)));
        // The first line is the empty one that opens each run in the log; the console gets the
        // others, in the same order.
        QCOMPARE(f.console, f.lines.mid(1));
    }

    // Without a rules folder the module and the group decide; a user outside
    // the group is told the command that adds him.
    void noRulesFolder() {
        TFake f;
        Write(f.places.GroupList, "dialout:x:20:anna,bert\n");
        Write(f.places.ModuleList, "pl2303 1 0\nusbserial 57344 1 pl2303, Live 0x0\n");
        // The module lies several folders deep and is compressed; the content is a mere "x", so
        // the file has to be recognised by its name.
        Write(f.places.ModulesFolder + QStringLiteral("kernel/drivers/usb/serial/usbserial.ko.xz"), "x");
        QVERIFY(!f.Run());
        QVERIFY(f.lines.contains(QStringLiteral("Folder not existing: \"%1\"").arg(f.places.RulesFolder)));
        QVERIFY(f.lines.contains(QStringLiteral("Driver not found (dq: True, pu: False)")));
        QVERIFY(f.lines.contains(QStringLiteral("To give the user access, run: sudo usermod -aG dialout tech")));
        QVERIFY(f.lines.filter(QStringLiteral("dq:  Applicable: True; dFound: True; dDate: \"")).size() == 1);

        // Only the group list changes between the two runs, so the first failure is due to the
        // missing membership alone.
        Write(f.places.GroupList, "dialout:x:20:anna,tech\n");
        QVERIFY(f.Run());
    }

    // The log keeps earlier runs; every run starts with an empty line and
    // the header; a log that cannot be written says so in the list.
    void logFile() {
        TFake f;
        f.Run();
        f.Run();
        QFile file(f.places.LogFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList saved = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(saved.filter(QStringLiteral("Quorvel 1.2.3.4 install checker ")).size(), 2);
        QCOMPARE(saved[0], QString());
        QVERIFY(saved[1].startsWith(QLatin1String("Quorvel 1.2.3.4 install checker ")));

        // The next line writes "group" as a plain file, so no folder of that name can be made for
        // the log. Unlike removed permissions, this also stops a run as root.
        f.places.LogFile = f.dir.filePath(QStringLiteral("group/InstLog.txt"));
        Write(f.places.GroupList, "x:x:1:\n");
        TDrvInst check(f.places);
        check.CheckAndInstall();
        QVERIFY(!check.Saved());
        QCOMPARE(check.Lines().last(), QStringLiteral("DriverInstallation log could not be saved."));
    }
};

QTEST_GUILESS_MAIN(tst_DrvInst)
#include "tst_DrvInst.moc"
