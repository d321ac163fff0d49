// The text report: the golden text for ";" and TAB with a fixed date and
// locale, a description holding the separator quoted so the columns stay, the
// password parameters left out, the views exported by "Include templates",
// "Differences only" only while Compare is on, and the atomic write.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/TextReport.h"
#include "views/VisualGroup.h"

#include "support/QvTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

// A small KT52: its label, two plain parameters (one description holding
// ";"), a menu parameter, the password and the
// protection parameter. The label is a property of the inverter, shown
// in its property view, not among its parameters.
const QStringList Kt52Lines{
    QStringLiteral("[inverter]"),
    QStringLiteral("class=KT52"),
    QStringLiteral("region=eu"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=IDENT_Label"),
    QStringLiteral("name=Model"),
    QStringLiteral("defaultvalue=1"),
    QStringLiteral("displaykind=MenuOnly"),
    QStringLiteral("valuestrings=1:\"KT52-004\",2:\"KT52-007\""),
    QStringLiteral("inverterproperty=1"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A003"),
    QStringLiteral("name=Base frequency"),
    QStringLiteral("description=Base; nominal frequency"),
    QStringLiteral("address=$0023"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=30"),
    QStringLiteral("rangehigh=400"),
    QStringLiteral("defaultvalue=50"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A004"),
    QStringLiteral("name=Max frequency"),
    QStringLiteral("address=$0024"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=30"),
    QStringLiteral("rangehigh=400"),
    QStringLiteral("defaultvalue=60"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=IDENT_Password"),
    QStringLiteral("name=Password"),
    QStringLiteral("address=$0040"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=0"),
    QStringLiteral("rangehigh=9999"),
    QStringLiteral("defaultvalue=4711"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=IDENT_Protect"),
    QStringLiteral("name=Protect"),
    QStringLiteral("address=$0041"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=0"),
    QStringLiteral("rangehigh=9999"),
    QStringLiteral("defaultvalue=1234"),
};

// The project is built from the collection and the services, so both are declared before it and
// outlive it. The inverter belongs to the collection and inv only points to it.
struct TProjectFixture {
    TMainServices services;
    TInverterCollection inverters;
    TQVProject project{inverters, services};
    TInverter* inv = nullptr;

    // The inverter goes into the collection only after its IDF has loaded; on failure it is
    // destroyed here and inv stays null. A missing master group also counts as failure, because
    // the tests use it without asking again.
    bool Load(const QString& idf) {
        TProductionLine* line = project.AddLine();
        auto made = std::make_unique<TInverter>(QStringLiteral("Fan"), false, line, project.InverterContext());
        if (!made->LoadIdf(idf))
            return false;
        inv = inverters.Add(std::move(made));
        return inv && inv->MasterGroup;
    }
    // Uses inv unchecked, so Load must have succeeded first.
    TInvParam* Param(const char* ident) const {
        return inv->Params.FindByIdentifier(QString::fromLatin1(ident));
    }
    // A parameter group "Speeds" with A004.
    TVisualGroup* AddGroup() {
        // The view itself is set up with the identifier column only. The report still prints five
        // columns for it, as those come from the report options.
        auto view = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, inv, evgParamGroup, inv->Context().Views());
        view->Name = QStringLiteral("Speeds");
        view->AddParam(Param("A004"));
        inv->Groups.push_back(std::move(view));
        // The pointer is fetched again because view is empty after the move. It stays valid when
        // Groups grows, since the list holds owning pointers and not the views themselves.
        return inv->Groups.back().get();
    }
};

// The numbers go in pairs, a column and a second number. Six pairs give five columns in the golden
// text: the last pair, 5 with 0, adds none.
const QList<qint32> Columns{0, 100, 15, 100, 4, 100, 3, 100, 1, 100, 5, 0};

} // namespace

class tst_TextReport : public QObject {
    Q_OBJECT

private slots:
    // The default locale is fixed so that the results do not depend on the settings of the
    // machine. The IDF is written once, and each test that needs an inverter loads it into a
    // fixture of its own.
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        m_idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Report KT52.idf"), Kt52Lines);
    }

    void golden_data() {
        QTest::addColumn<int>("separator");
        QTest::addColumn<QString>("expected");
        // The project name is quoted because it holds quotes and the separator, and its inner
        // quotes are doubled. The description of A003 is quoted only for its ";". An empty
        // description becomes "-", and each table line ends with a separator, while the name and
        // class lines do not.
        QTest::newRow(";") << 0
                           << QStringLiteral(
                                  "Quorvel export 15/12/2026  14:30:05 UTC\r\n"
                                  "Project name;\"Plant \"\"A\"\"; hall 2\"\r\n"
                                  "\r\n"
                                  "Inverter name;Fan\r\n"
                                  "Class;KT52\r\n"
                                  "\r\n"
                                  "All Parameters\r\n"
                                  "Identifier;Name;User setting;Default setting;Description;\r\n"
                                  "\r\n"
                                                                    "A003;Base frequency;55;50;\"Base; nominal frequency\";\r\n"
                                  "A004;Max frequency;60;60;-;\r\n"
                                  "\r\n"
                                  "Parameter Group;Speeds\r\n"
                                  "Identifier;Name;User setting;Default setting;Description;\r\n"
                                  "\r\n"
                                  "A004;Max frequency;60;60;-;\r\n"
                                  "\r\n"
                                  "\r\n"
                                  "\r\n");
        // With TAB the ";" in the description is ordinary text and stays unquoted. The project
        // name keeps its quoting because of the quotes it contains.
        QTest::newRow("TAB") << 2
                             << QStringLiteral(
                                    "Quorvel export 15/12/2026  14:30:05 UTC\r\n"
                                    "Project name\t\"Plant \"\"A\"\"; hall 2\"\r\n"
                                    "\r\n"
                                    "Inverter name\tFan\r\n"
                                    "Class\tKT52\r\n"
                                    "\r\n"
                                    "All Parameters\r\n"
                                    "Identifier\tName\tUser setting\tDefault setting\tDescription\t\r\n"
                                    "\r\n"
                                                                        "A003\tBase frequency\t55\t50\tBase; nominal frequency\t\r\n"
                                    "A004\tMax frequency\t60\t60\t-\t\r\n"
                                    "\r\n"
                                    "Parameter Group\tSpeeds\r\n"
                                    "Identifier\tName\tUser setting\tDefault setting\tDescription\t\r\n"
                                    "\r\n"
                                    "A004\tMax frequency\t60\t60\t-\t\r\n"
                                    "\r\n"
                                    "\r\n"
                                    "\r\n");
    }
    // The whole report with a fixed date, time and locale.
    void golden() {
        QFETCH(int, separator);
        QFETCH(QString, expected);
        TProjectFixture f;
        QVERIFY(f.Load(m_idf));
        // A003 gets 55 against a default of 50, so swapped setting columns would show up in the
        // text.
        f.Param("A003")->UserSetting = RInverterValue::Of(55);
        f.Param("A004")->UserSetting = RInverterValue::Of(60);
        // The password has the same number as user setting and default, so a leak through either
        // column would be found by the search for 4711 below.
        f.Param("IDENT_Password")->UserSetting = RInverterValue::Of(4711);
        f.AddGroup();
        // The password rows are in the master view, and shown there.
        for (const char* secret : {"IDENT_Password", "IDENT_Protect"}) {
            // Without this check the searches at the end could pass simply because the rows were
            // never there to be left out.
            const TVGroupEntry* entry = f.inv->MasterGroup->FindEntry(f.Param(secret));
            QVERIFY(entry && entry->HasRow);
        }
        RTextReportOptions options;
        options.Columns = Columns;
        options.IncludeTemplates = true;
        options.Separator = separator;
        // The time is given in UTC, which keeps the time zone of the machine out of the stamp. The
        // British locale puts the day first, as in 15/12/2026.
        const QDateTime when(QDate(2026, 12, 15), QTime(14, 30, 5), Qt::UTC);
        const QString stamp = TTextReport::Stamp(when, QLocale(QLocale::English, QLocale::UnitedKingdom));
        const QString text = TTextReport::Text(QStringLiteral("Plant \"A\"; hall 2"), {f.inv}, options,
                                               stamp, false);
        QCOMPARE(text, expected);
        QVERIFY(!text.contains(QStringLiteral("4711")));
        QVERIFY(!text.contains(QStringLiteral("1234")));
        // This prefix covers both IDENT_Password and IDENT_Protect, so not even a row without its
        // values may remain.
        QVERIFY(!text.contains(QStringLiteral("IDENT_P")));
    }

    void separators_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("written");
        QTest::newRow("0") << 0 << ";";
        QTest::newRow("1") << 1 << ",";
        QTest::newRow("2") << 2 << "\t";
        QTest::newRow("3") << 3 << " ";
        // An index beyond the list falls back to the blank, the same as index 3.
        QTest::newRow("out of range") << 7 << " ";
    }
    void separators() {
        QFETCH(int, index);
        QFETCH(QString, written);
        QCOMPARE(QString(TTextReport::SeparatorChar(index)), written);
    }

    // A cell is quoted when it contains the active separator, a quote or a line break, and inner
    // quotes are doubled: 5" pipe becomes "5"" pipe". Only the active separator counts, so "a;b"
    // stays bare with a comma. With the blank as separator even "50 Hz" needs quotes.
    void cells_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "50 Hz" << ";" << "50 Hz";
        QTest::newRow("empty") << "" << ";" << "-";
        QTest::newRow("separator") << "a;b" << ";" << "\"a;b\"";
        QTest::newRow("other separator") << "a;b" << "," << "a;b";
        QTest::newRow("quote") << "5\" pipe" << ";" << "\"5\"\" pipe\"";
        QTest::newRow("line break") << "one\ntwo" << "\t" << "\"one\ntwo\"";
        QTest::newRow("blank separator") << "50 Hz" << " " << "\"50 Hz\"";
    }
    void cells() {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QString, cell);
        // The column holds a string because that is easy to write in the rows; each has exactly
        // one character.
        QCOMPARE(TTextReport::Cell(text, separator[0]), cell);
    }

    // Without "Include templates" only the master view; an inverter
    // without groups exports its master view either way.
    void exportedViews_data() {
        // The count covers the title of the master view and one title per exported group, so 2
        // means the master view plus "Speeds". The property view is added in all rows and would
        // raise the count by one if it were exported as a group.
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<bool>("includeTemplates");
        QTest::addColumn<int>("titles");
        QTest::newRow("group, included") << true << true << 2;
        QTest::newRow("group, not included") << true << false << 1;
        QTest::newRow("no group, included") << false << true << 1;
    }
    void exportedViews() {
        QFETCH(bool, withGroup);
        QFETCH(bool, includeTemplates);
        QFETCH(int, titles);
        TProjectFixture f;
        QVERIFY(f.Load(m_idf));
        if (withGroup)
            f.AddGroup();
        // A property view is never exported.
        f.inv->Groups.push_back(std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, f.inv, evgProperties, f.inv->Context().Views()));
        RTextReportOptions options;
        options.Columns = Columns;
        options.IncludeTemplates = includeTemplates;
        const QStringList lines =
            TTextReport::Text(QStringLiteral("P"), {f.inv}, options, QStringLiteral("now"), false)
                .split(QStringLiteral("\r\n"));
        // The master title fills its whole line and is compared as such. A group title is followed
        // by the separator and the name, as in "Parameter Group;Speeds", so only its start can be
        // compared.
        int count = 0;
        for (const QString& line : lines)
            if (line == GetMLText(MLPrintAllParameter) || line.startsWith(GetMLText(MLPrintPGroupName)))
                ++count;
        QCOMPARE(count, titles);
        // The count alone would not tell which view was printed. This makes sure that the master
        // view is among them, with or without groups.
        QVERIFY(lines.contains(GetMLText(MLPrintAllParameter)));
    }

    // "Differences only" applies only while Compare is on.
    void differencesOnly_data() {
        // Only A004 is marked as different. A003 therefore appears exactly when the filter is not
        // in effect.
        QTest::addColumn<bool>("compareMode");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("compare on") << true << QStringList{"A004"};
        QTest::newRow("compare off") << false << QStringList{"A003", "A004"};
    }
    void differencesOnly() {
        QFETCH(bool, compareMode);
        QFETCH(QStringList, rows);
        TProjectFixture f;
        QVERIFY(f.Load(m_idf));
        // The mark is set directly on the entry, so no second inverter and no comparison run are
        // needed.
        f.inv->MasterGroup->FindEntry(f.Param("A004"))->Differs = true;
        RTextReportOptions options;
        options.Columns = {0, 100};
        options.DifferencesOnly = true;
        // ViewLines takes a single flag, formed here from the option and the compare mode. The
        // list {0} limits each line to the identifier.
        const QStringList lines = TTextReport::ViewLines(*f.inv->MasterGroup, {0}, QLatin1Char(';'),
                                                         options.DifferencesOnly && compareMode);
        QStringList listed;
        // The first three lines are the title, the column heads and a blank line, and the last one
        // is blank again, so the parameters lie between them. Each still ends with the separator,
        // which chopped(1) removes: "A004;" becomes "A004".
        for (qsizetype i = 3; i + 1 < lines.size(); ++i)
            listed << lines[i].chopped(1);
        QCOMPARE(listed, rows);
    }

    // The file is replaced only once it is complete; a failed write leaves
    // nothing behind.
    void atomicWrite() {
        const QString path = m_dir.filePath(QStringLiteral("report.csv"));
        // This file also serves as the old report that the failing write further down must leave
        // untouched.
        QVERIFY(TTextReport::WriteFile(path, "new\r\n"));
        QCOMPARE(qvtest::ReadBytes(path), QByteArray("new\r\n"));
        QString error;
        // The folder does not exist, so the write has to fail with a message and must not create
        // the path on its own.
        const QString missing = m_dir.filePath(QStringLiteral("no-such-folder/report.csv"));
        QVERIFY(!TTextReport::WriteFile(missing, "x", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(missing));
        // Writes beyond 512 bytes fail as on a full disk: the old report
        // stays as it was and no partial file is left.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit returns an error. By default the signal
        // would end the whole test process.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, because an unprivileged process
        // could not raise it again afterwards.
        small.rlim_cur = 512;
        setrlimit(RLIMIT_FSIZE, &small);
        // The result is kept and not checked at once, since a failing QVERIFY returns immediately
        // and would skip the restoring of the limit. All later file output of the process would
        // then be cut off at 512 bytes.
        const bool written = TTextReport::WriteFile(path, QByteArray(4096, 'x'), &error);
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!written);
        QCOMPARE(qvtest::ReadBytes(path), QByteArray("new\r\n"));
        // The pattern allows extra characters on both sides of the name, and hidden files are
        // listed too, so a leftover temporary file named after the report would be seen. Filtering
        // by name is needed because the IDF lies in the same folder.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*report.csv*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("report.csv")});
    }

private:
    // Shared by all tests and removed together with the test object, including the IDF and the
    // written report.
    QTemporaryDir m_dir;
    QString m_idf;
};

QTEST_MAIN(tst_TextReport)
#include "tst_TextReport.moc"
