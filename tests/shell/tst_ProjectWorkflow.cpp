// The project workflow on a session without a window: a file that does not
// open leaves the open project untouched, a save writes the file and
// clears the mark (a copy does not), adding and removing inverters and
// lines announce themselves in order with the active inverter forgotten
// first, and the empty project's countdown runs on the workflow's share of
// the housekeeping round.

#include "support/OwnContexts.h"
#include "support/OperationDrive.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/ProjectWorkflow.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A session brought up without a window over a folder with one definition
// file; the status lines are recorded.
struct TScene {
    qvtest::TOwnServices own;
    QTemporaryDir dir;
    QString idf;
    TTroubleReport trouble;
    std::unique_ptr<TQvSession> session;
    QStringList status;
    QObject listener;

    TScene() {
        idf = qvtest::WriteStampedIdf(dir, QStringLiteral("plain.idf"), qvtest::OperationDefinitionLines());
        QObject::connect(&own.services, &TMainServices::statusLine, &listener,
                         [this](const QString& text) { status << text; });
        session = std::make_unique<TQvSession>(own.services, TClock::System(), trouble);
        session->Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        session->StartHeadless();
        session->RunTicks(false); // the cases tick themselves
    }
    TProjectWorkflow& Projects() const { return session->Projects(); }
};

// Every signal of the workflow by its name, in the order it came, with the
// inverter or line it names (its name; "-" for none).
struct TLog : QObject {
    QStringList lines;
    explicit TLog(TProjectWorkflow& w) {
        auto plain = [this](const char* name) { return [this, name] { lines << QLatin1String(name); }; };
        auto inv = [this](const char* name) {
            return [this, name](TInverter* i) {
                lines << QLatin1String(name) + QLatin1Char(' ') + (i ? i->Name() : QStringLiteral("-"));
            };
        };
        auto line = [this](const char* name) {
            return [this, name](TProductionLine* l) {
                lines << QLatin1String(name) + QLatin1Char(' ') + (l ? l->Name() : QStringLiteral("-"));
            };
        };
        connect(&w, &TProjectWorkflow::projectOpened, this, plain("projectOpened"));
        connect(&w, &TProjectWorkflow::projectClosing, this, plain("projectClosing"));
        connect(&w, &TProjectWorkflow::projectLoaded, this, plain("projectLoaded"));
        connect(&w, &TProjectWorkflow::projectKept, this, plain("projectKept"));
        connect(&w, &TProjectWorkflow::projectClosed, this, plain("projectClosed"));
        connect(&w, &TProjectWorkflow::projectSaved, this, plain("projectSaved"));
        connect(&w, &TProjectWorkflow::projectModifiedChanged, this,
                [this](bool on) { lines << (on ? QStringLiteral("modified") : QStringLiteral("unmodified")); });
        connect(&w, &TProjectWorkflow::inverterAdded, this, inv("inverterAdded"));
        connect(&w, &TProjectWorkflow::inverterRemoving, this, inv("inverterRemoving"));
        connect(&w, &TProjectWorkflow::activeInverterChanged, this, inv("activeInverterChanged"));
        connect(&w, &TProjectWorkflow::lineAdded, this, line("lineAdded"));
        connect(&w, &TProjectWorkflow::lineRemoving, this, line("lineRemoving"));
    }
};

} // namespace

class tst_ProjectWorkflow : public QObject {
    Q_OBJECT

private slots:
    void init() { InitMLTexts(); }

    // A new project: the empty one has no line, the user's one has one;
    // neither is modified, and each is announced once with its mark.
    void newProject_data() {
        QTest::addColumn<bool>("withLine");
        QTest::addColumn<QStringList>("expected");
        // The workflow's own follower of projectOpened comes first: the
        // mark is announced before the windows hear of the project.
        QTest::newRow("empty") << false << QStringList{"unmodified", "projectOpened"};
        QTest::newRow("with a line") << true << QStringList{"unmodified", "projectOpened", "lineAdded"};
    }
    void newProject() {
        QFETCH(bool, withLine);
        QFETCH(QStringList, expected);
        TScene s;
        TLog log(s.Projects());
        withLine ? s.Projects().NewProjectWithLine() : s.Projects().NewProject();
        QVERIFY(s.Projects().Project());
        QCOMPARE(s.session->Project(), s.Projects().Project());
        QCOMPARE(s.Projects().Project()->Lines.size(), withLine ? 1 : 0);
        QVERIFY(!s.Projects().Project()->IsModified());
        if (withLine)
            expected.last() += QLatin1Char(' ') + s.Projects().Project()->Lines.first()->Name();
        QCOMPARE(log.lines, expected);
    }

    // A file that does not open is read aside: the open project, its
    // inverter and the active inverter stay, nothing is announced, and the
    // status line says why.
    void fileThatFailsKeepsTheProject_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("empty") << "empty";
        QTest::newRow("a folder") << "folder";
    }
    void fileThatFailsKeepsTheProject() {
        QFETCH(QString, kind);
        TScene s;
        s.Projects().NewProjectWithLine();
        TInverter* pump = s.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(pump);
        s.Projects().SetSelectionByView(true);
        s.Projects().SetActiveInverter(pump);
        TQVProject* before = s.Projects().Project();
        QString path = s.dir.filePath(kind + QStringLiteral(".qvp"));
        if (kind == QLatin1String("empty"))
            path = qvtest::WriteFile(s.dir, QStringLiteral("empty.qvp"), QByteArray());
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        s.status.clear();
        TLog log(s.Projects());

        QVERIFY(!s.Projects().LoadProjectFile(path));
        QCOMPARE(s.Projects().Project(), before);
        QVERIFY(s.session->Inverters()->Contains(pump));
        QCOMPARE(s.Projects().ActiveInverter(), pump);
        QVERIFY(before->IsModified());
        QCOMPARE(log.lines, QStringList());
        QVERIFY(!s.status.isEmpty());
    }

    // Saving writes the file (".qvp" added) and tells the recent files; the
    // project takes the file and loses its mark, a copy leaves both. A
    // saved project opens again with its inverter.
    void save_data() {
        QTest::addColumn<bool>("adopt");
        QTest::newRow("save as") << true;
        QTest::newRow("save a copy") << false;
    }
    void save() {
        QFETCH(bool, adopt);
        TScene s;
        s.Projects().NewProjectWithLine();
        QVERIFY(s.Projects().AddInverterFromIdf(s.idf));
        TLog log(s.Projects());
        const QString file = QDir(s.dir.path()).filePath(QStringLiteral("Saved"));
        const QString written = file + QStringLiteral(".qvp");

        QVERIFY(s.Projects().SaveProjectTo(file, adopt));
        QVERIFY(QFileInfo(written).isFile());
        QCOMPARE(s.session->Projects().RecentFiles().Items().value(0), written);
        QCOMPARE(s.Projects().Project()->IsModified(), !adopt);
        QCOMPARE(s.Projects().Project()->FileName, adopt ? written : QString());
        const QStringList expected =
            adopt ? QStringList{"unmodified", "projectSaved"} : QStringList{"projectSaved"};
        QCOMPARE(log.lines, expected);

        log.lines.clear();
        QVERIFY(s.Projects().LoadProjectFile(written));
        QCOMPARE(s.Projects().Project()->InvertersInTreeOrder().size(), 1);
        QCOMPARE(log.lines, (QStringList{"projectClosing", "unmodified", "projectOpened", "projectLoaded"}));
    }

    // Adding into a project without lines makes its first line; removing
    // the line frees its inverter, forgetting the active inverter before
    // the inverter goes, and then the line.
    void addAndRemoveInOrder() {
        TScene s;
        s.Projects().NewProject();
        s.Projects().SetSelectionByView(true);
        TLog log(s.Projects());

        TInverter* pump = s.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(pump);
        TProductionLine* line = pump->ProductionLine;
        QVERIFY(line);
        const QString name = pump->Name();
        const QString lineName = line->Name();
        s.Projects().SetActiveInverter(pump);
        QCOMPARE(log.lines, (QStringList{"lineAdded " + lineName, "modified", "inverterAdded " + name,
                                         "activeInverterChanged " + name}));

        log.lines.clear();
        bool removed = false;
        bool done = false;
        s.Projects().RemoveProductionLine(line, [&](bool r) {
            removed = r;
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(removed);
        QVERIFY(!s.Projects().IsBeingRemoved(pump));
        QCOMPARE(s.Projects().ActiveInverter(), nullptr);
        QVERIFY(s.session->Inverters()->UserInverters().isEmpty());
        QVERIFY(s.Projects().Project()->Lines.isEmpty());
        QCOMPARE(log.lines, (QStringList{"activeInverterChanged -", "inverterRemoving " + name,
                                         "lineRemoving " + lineName}));
    }

    // The active inverter: the script's (the opened project's first) until
    // a view selects; then the one selected, and one outside the collection
    // counts as none. The project's going forgets it.
    void activeInverter() {
        TScene s;
        s.Projects().NewProjectWithLine();
        TInverter* first = s.Projects().AddInverterFromIdf(s.idf);
        TInverter* second = s.Projects().AddInverterFromIdf(s.idf);
        QVERIFY(first && second);
        const QString file = s.dir.filePath(QStringLiteral("Two.qvp"));
        QVERIFY(s.Projects().SaveProjectTo(file, true));
        QVERIFY(s.Projects().LoadProjectFile(file));
        TInverter* opened = s.Projects().Project()->InvertersInTreeOrder().value(0);
        QVERIFY(opened);
        QCOMPARE(s.Projects().ActiveInverter(), opened);

        QSignalSpy changed(&s.Projects(), &TProjectWorkflow::activeInverterChanged);
        s.Projects().SetSelectionByView(true);
        QCOMPARE(s.Projects().ActiveInverter(), nullptr);
        TInverter* other = s.Projects().Project()->InvertersInTreeOrder().value(1);
        s.Projects().SetActiveInverter(other);
        s.Projects().SetActiveInverter(other);
        QCOMPARE(s.Projects().ActiveInverter(), other);
        qvtest::TOwnInverterContext strangerContext;
        TInverter stranger(QStringLiteral("Stranger"), false, nullptr, strangerContext);
        s.Projects().SetActiveInverter(&stranger);
        QCOMPARE(s.Projects().ActiveInverter(), nullptr);
        s.Projects().SetActiveInverter(other);
        s.Projects().FreeProject();
        QCOMPARE(s.Projects().ActiveInverter(), nullptr);
        QCOMPARE(changed.count(), 4); // other, none, other, none
    }

    // A new project with a line, made in place of an open one, asks for
    // "Add Inverter" once its countdown has run out on the workflow's share
    // of the housekeeping round; not when an inverter came meanwhile, and
    // not for the first project or the empty one.
    void emptyProjectCountdown_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("wanted");
        QTest::newRow("replacing a project") << "replace" << 1;
        QTest::newRow("an inverter came meanwhile") << "inverter" << 0;
        QTest::newRow("the first project") << "first" << 0;
        QTest::newRow("the empty project") << "empty" << 0;
    }
    void emptyProjectCountdown() {
        QFETCH(QString, how);
        QFETCH(int, wanted);
        TScene s;
        QSignalSpy asked(&s.Projects(), &TProjectWorkflow::addInverterWanted);
        if (how != QLatin1String("first"))
            s.Projects().NewProject();
        how == QLatin1String("empty") ? s.Projects().NewProject() : s.Projects().NewProjectWithLine();
        if (how == QLatin1String("inverter"))
            QVERIFY(s.Projects().AddInverterFromIdf(s.idf));
        QCOMPARE(s.Projects().WantsTicks(), how == QLatin1String("replace") || how == QLatin1String("inverter"));
        // Short of the delay: nothing yet.
        s.Projects().Tick(TProjectWorkflow::EmptyProjectDelayMs - 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(asked.count(), 0);
        for (int i = 0; i < 3; ++i) {
            s.Projects().Tick(TQvSession::HousekeepingMs);
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(asked.count(), wanted);
        QVERIFY(!s.Projects().WantsTicks());
    }
};

QTEST_MAIN(tst_ProjectWorkflow)
#include "tst_ProjectWorkflow.moc"
