#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "views/VisualGroup.h"

#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Two small models: a KT52 whose A003 moves A004's low limit, and a KT63.
const QStringList Kt52Lines{
    QStringLiteral("[inverter]"),          QStringLiteral("class=KT52"),
    QStringLiteral("region=eu"),           QStringLiteral("[parameter]"),
    QStringLiteral("identifier=IDENT_Label"), QStringLiteral("defaultvalue=3"),
    QStringLiteral("displaykind=MenuOnly"),
    QStringLiteral("valuestrings=1:\"KT52-004\",2:\"KT52-007\",3:\"KT52-015\""),
    QStringLiteral("inverterproperty=1"),  QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A003"),     QStringLiteral("address=$0023"),
    QStringLiteral("size=2"),              QStringLiteral("rangelow=30"),
    QStringLiteral("rangehigh=400"),       QStringLiteral("defaultvalue=50"),
    QStringLiteral("changeus=A004.us := thisparam.us;"),
    QStringLiteral("[parameter]"),         QStringLiteral("identifier=A004"),
    QStringLiteral("address=$0024"),       QStringLiteral("size=2"),
    QStringLiteral("rangelow=30"),         QStringLiteral("rangehigh=400"),
    QStringLiteral("defaultvalue=50"),     QStringLiteral("[parameter]"),
    QStringLiteral("identifier=b012"),     QStringLiteral("address=$0031"),
    QStringLiteral("size=2"),              QStringLiteral("decimalplaces=2"),
    QStringLiteral("rangelow=20"),         QStringLiteral("rangehigh=1000"),
    QStringLiteral("defaultvalue=500"),    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=b031"),     QStringLiteral("address=$0030"),
    QStringLiteral("size=1"),              QStringLiteral("displaykind=Menu"),
    QStringLiteral("valuestrings=0:\"All\",1:\"F001\",2:\"None\""),
    QStringLiteral("defaultvalue=2"),
};
const QStringList Kt63Lines{
    QStringLiteral("[inverter]"),      QStringLiteral("class=KT63"),
    QStringLiteral("region=eu"),       QStringLiteral("[parameter]"),
    QStringLiteral("identifier=F001"), QStringLiteral("address=$0100"),
    QStringLiteral("size=2"),          QStringLiteral("decimalplaces=1"),
    QStringLiteral("rangelow=0"),      QStringLiteral("rangehigh=600"),
    QStringLiteral("defaultvalue=0"),
};

// Records status lines and answers message boxes; cleans the services up.
struct TServices {
    QStringList status;
    QStringList boxes;
    int boxAnswer = IDOK;
    qvtest::TScriptedPrompt prompt;
    TServices(const QString& idfFolder) {
        MainServices().Callbacks.StatusLine = [this](const QString& t) { status << t; };
        MainServices().Callbacks.LogLine = [](const QString&) {};
        prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return boxAnswer;
        });
        ProjectServices().IdfFolder = idfFolder;
        // The filter stand-in: a stored filter gives the inverter a group view.
        ProjectServices().ApplyFilter = [](TInverter* inv, const QString& stored) {
            inv->ParamFilter.OrgFile = stored;
            if (!stored.isEmpty())
                inv->Groups.push_back(std::make_unique<TVisualGroup>(
                    QList<int>{ehiIdentifier}, inv, evgParamGroup));
        };
        TroubleReport().Clear();
    }
    ~TServices() {
        MainServices().Callbacks = TMainServiceCallbacks();
        ProjectServices() = TProjectServices();
        TroubleReport().Clear();
    }
};

QString FileText(const QString& path) {
    return QString::fromUtf8(qvtest::ReadBytes(path)).replace(QLatin1String("\r\n"),
                                                              QLatin1String("\n"));
}

// The golden project: two lines, three inverters, a template kept with its
// inverter, a filter view, a sequence program of 70 bytes.
QString GoldenText() {
    return FileText(qvtest::Fixture(QStringLiteral("project/golden.qvp")));
}

} // namespace

class tst_QVProject : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        qvtest::WriteStampedIdf(m_dir, QStringLiteral("Small KT52.idf"), Kt52Lines);
        qvtest::WriteStampedIdf(m_dir, QStringLiteral("Small KT63.idf"), Kt63Lines);
    }

    // Open then save gives the same text; the project opened holds what the
    // file says.
    void openSaveRoundTrip() {
        TServices services(m_dir.path());
        TInverterCollection inverters;
        std::unique_ptr<TQVProject> project;
        const QString golden = qvtest::WriteFile(m_dir, QStringLiteral("Plant A.qvp"),
                                                 GoldenText().toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, golden));
        QCOMPARE(TroubleReport().ErrorCount(), 0);
        QCOMPARE(project->Name(), QStringLiteral("Plant A"));
        QCOMPARE(project->Lines.size(), 2);
        QCOMPARE(project->Lines[0]->Name(), QStringLiteral("Hall 1"));
        QCOMPARE(project->Lines[1]->Name(), QStringLiteral("Hall 2"));
        const QList<TInverter*> all = project->InvertersInTreeOrder();
        QCOMPARE(all.size(), 3);
        QCOMPARE(project->InvertersOf(project->Lines[0]).size(), 2);
        QCOMPARE(all[0]->Name(), QStringLiteral("Pump 1"));
        QCOMPARE(all[1]->InvClass(), eicKT63);
        QCOMPARE(all[2]->ProductionLine, project->Lines[1]);
        QCOMPARE(all[0]->ProgramImage.size(), 70);
        QCOMPARE(all[0]->RemoteNodeName, QStringLiteral("STATION-B"));
        // The user settings and their marks as the file holds them; the
        // ChangeUS of A003 ran before A004 took its own stored value.
        const TInvParam* a003 = all[0]->Params.FindByIdentifier(QStringLiteral("A003"));
        const TInvParam* a004 = all[0]->Params.FindByIdentifier(QStringLiteral("A004"));
        QCOMPARE(a003->UserSetting.Value, 60);
        QVERIFY(a003->UserSetting.Changed);
        QCOMPARE(a004->UserSetting.Value, 70);
        QVERIFY(!a004->UserSetting.Changed);
        QCOMPARE(all[0]->ParamFilter.OrgFile, QStringLiteral("ABCGroups.ppf"));
        // The template kept with the third inverter, bound to it.
        QCOMPARE(all[2]->Templates.size(), 1);
        QCOMPARE(all[2]->Templates[0]->TName, QStringLiteral("Start values"));
        QCOMPARE(all[2]->Templates[0]->Inverter(), all[2]);
        QCOMPARE(all[2]->Templates[0]->FindRow(QStringLiteral("A003"))->Value.Value, 55);
        QVERIFY(!project->IsModified());

        const QString copy = m_dir.filePath(QStringLiteral("copy.qvp"));
        QVERIFY(project->SaveToFile(copy, true));
        QCOMPARE(FileText(copy), GoldenText());
        QCOMPARE(project->Name(), QStringLiteral("copy"));
    }

    // A file that is no project, or none at all, leaves the open project as
    // it was and says which line is at fault.
    void openDamagedKeepsProject_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("not a project") << QByteArray("[Inverter]\r\nIDF=x.idf\r\n") << "line 1";
        QTest::newRow("binary after the start")
            << QByteArray("[General]\r\nFileversion=313\r\n[ProductionLine]\r\nCom\0\0\x01=1\r\n", 52)
            << "line 4";
        QTest::newRow("empty file") << QByteArray() << "Could not open file";
    }
    void openDamagedKeepsProject() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        TServices services(m_dir.path());
        TInverterCollection inverters;
        std::unique_ptr<TQVProject> project;
        const QString golden = qvtest::WriteFile(m_dir, QStringLiteral("good.qvp"),
                                                 GoldenText().toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, golden));
        TQVProject* before = project.get();
        project->CommentParam->SetASString(QStringLiteral("edited"));
        const QString bad = qvtest::WriteFile(m_dir, QStringLiteral("bad.qvp"), bytes);
        QVERIFY(!OpenProjectFile(project, inverters, bad));
        QCOMPARE(project.get(), before);
        QCOMPARE(inverters.UserInverters().size(), 3);
        QCOMPARE(project->Lines.size(), 2);
        QVERIFY(project->IsModified());
        QVERIFY(TroubleReport().HasErrors);
        QVERIFY2(TroubleReport().Texts().join(QLatin1Char('|')).contains(line),
                 qPrintable(TroubleReport().Texts().join(QLatin1Char('|'))));
    }

    // A save that cannot be finished leaves the old file as it was and the
    // project modified.
    void interruptedSaveKeepsOldFile() {
        TServices services(m_dir.path());
        TInverterCollection inverters;
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("keep.qvp"),
                                               GoldenText().toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, path));
        project->CommentParam->SetASString(QStringLiteral("a longer comment than before"));
        const QByteArray old = qvtest::ReadBytes(path);
        // Writes beyond 512 bytes fail as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 512;
        setrlimit(RLIMIT_FSIZE, &small);
        const bool saved_ok = project->SaveToFile(path, true);
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!saved_ok);
        QCOMPARE(qvtest::ReadBytes(path), old);
        QVERIFY(project->IsModified());
        QVERIFY(!services.status.isEmpty());
        QVERIFY(services.status.last().contains(QStringLiteral("keep.qvp")));
    }

    // Out-of-range values are listed before a save; Cancel writes nothing.
    void validationReport_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("OK saves") << IDOK << true;
        QTest::newRow("Cancel keeps the file") << IDCANCEL << false;
    }
    void validationReport() {
        QFETCH(int, answer);
        QFETCH(bool, written);
        TServices services(m_dir.path());
        services.boxAnswer = answer;
        TInverterCollection inverters;
        TQVProject project(inverters);
        TProductionLine* line = project.AddLine();
        auto inv = std::make_unique<TInverter>(QStringLiteral("Fan"), false, line);
        QVERIFY(inv->LoadIdf(m_dir.filePath(QStringLiteral("Small KT52.idf"))));
        TInvParam* a004 = inv->Params.FindByIdentifier(QStringLiteral("A004"));
        a004->UserSetting = RInverterValue::Of(999);
        inverters.Add(std::move(inv));
        const QString path = m_dir.filePath(QStringLiteral("validated.qvp"));
        QFile::remove(path);
        QCOMPARE(project.SaveToFile(path, true), written);
        QCOMPARE(QFile::exists(path), written);
        QCOMPARE(services.boxes.size(), 1);
        QVERIFY(services.boxes[0].contains(QStringLiteral("Fan.")));
        QVERIFY(services.boxes[0].contains(QStringLiteral("\n  A004")));
        if (!written)
            QCOMPARE(services.status.last(), GetMLText(MLSaveProjectCanceled));
    }

    void versionCheck_data() {
        QTest::addColumn<QString>("general");
        QTest::addColumn<QStringList>("warnings");
        const QString older = GetMLText(mlProjectFileVerOlder);
        QTest::newRow("300") << "Fileversion=300" << QStringList{older};
        QTest::newRow("no version") << "Author=x" << QStringList{older};
        QTest::newRow("305") << "Fileversion=305" << QStringList{};
        QTest::newRow("313") << "Fileversion=313" << QStringList{};
        QTest::newRow("320 from 9.9")
            << "Fileversion=320\r\nSoftwareVersion=9.9"
            << QStringList{FormatMLText(mlProjectFileVerNewer, {QStringLiteral("9.9")})};
    }
    void versionCheck() {
        QFETCH(QString, general);
        QFETCH(QStringList, warnings);
        TServices services(m_dir.path());
        TInverterCollection inverters;
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(
            m_dir, QStringLiteral("v.qvp"), ("[General]\r\n" + general + "\r\n").toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, path));
        QStringList errors;
        for (const TTroubleLine& l : TroubleReport().Lines())
            if (l.IsError)
                errors << l.Text;
        QCOMPARE(errors, warnings);
    }

    // What a file holds that this program does not take: reported with its
    // line, the rest loads.
    void unusualContent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("inverterCount");
        QTest::addColumn<QStringList>("errors");
        const QString head = "[General]\r\nFileversion=313\r\n";
        QTest::newRow("inverter before any line")
            << head + "[Inverter]\r\nIDF=Small KT52.idf\r\n" << 0 << QStringList{};
        QTest::newRow("definition outside the folder: its base name in the folder")
            << head + "[ProductionLine]\r\n[Inverter]\r\nIDF=../../etc/Small KT52.idf\r\n" << 1
            << QStringList{};
        QTest::newRow("unknown definition: the inverter is left out")
            << head + "[ProductionLine]\r\n[Inverter]\r\nIDF=/tmp/none.idf\r\nInverter name=x\r\n"
            << 0 << QStringList{"line 5: the definition file \"/tmp/none.idf\" cannot be loaded"};
        QTest::newRow("bad hexadecimal pair")
            << head + "[ProductionLine]\r\n[Inverter]\r\nIDF=Small KT52.idf\r\n<Vexo>\r\n"
                      "  <VexoRaw>00GZ</VexoRaw>\r\n</Vexo>\r\n"
            << 1 << QStringList{"line 7: bad hexadecimal digits"};
        QTest::newRow("unknown section and key")
            << head + "Colour=red\r\n[Extras]\r\n" << 0
            << QStringList{FormatMLText(MLPropIdentNotSupp, {QStringLiteral("colour")}),
                           FormatMLText(MLSectionIdentNotSupp, {QStringLiteral("extras")})};
    }
    void unusualContent() {
        QFETCH(QString, text);
        QFETCH(int, inverterCount);
        QFETCH(QStringList, errors);
        TServices services(m_dir.path());
        TInverterCollection inverters;
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("u.qvp"), text.toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, path));
        QCOMPARE(int(inverters.UserInverters().size()), inverterCount);
        QStringList found;
        for (const TTroubleLine& l : TroubleReport().Lines())
            if (l.IsError)
                found << l.Text;
        QCOMPARE(found.size(), errors.size());
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(found[i].contains(errors[i]), qPrintable(found[i]));
        for (TInverter* inv : inverters.UserInverters())
            QVERIFY(inv->ProgramImage.isEmpty());
    }

    void uniqueLineNames() {
        TInverterCollection inverters;
        TQVProject project(inverters);
        for (int i = 0; i < 3; ++i)
            project.AddLine();
        QCOMPARE(project.Lines[2]->Name(), QStringLiteral("Production line3"));
        project.Lines[1]->NameParam->SetASString(QStringLiteral("production line2"));
        QCOMPARE(project.MakeUniqueLineName(), QStringLiteral("Production line4"));
        project.Lines[1]->NameParam->SetASString(QStringLiteral("Pump"));
        QCOMPARE(project.MakeUniqueLineName(), QStringLiteral("Production line2"));
        QVERIFY(project.IsModified());
    }

    // The shipped demo project opens cleanly: a serial and a USB drive on one line.
    void demoProjectOpens() {
        TServices services(QStringLiteral(QV_SOURCE_DATA_DIR "/demo/"));
        TInverterCollection inverters;
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(project, inverters,
                                QStringLiteral(QV_SOURCE_DATA_DIR "/demo/Demo.qvp")));
        QVERIFY2(TroubleReport().ErrorCount() == 0,
                 qPrintable(TroubleReport().Texts().join(QLatin1Char('|'))));
        const QList<TInverter*> all = project->InvertersInTreeOrder();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0]->Name(), QStringLiteral("Conveyor"));
        QCOMPARE(all[0]->GetComPortNumber(), 1);
        QCOMPARE(all[1]->InvClass(), eicMV52);
        QCOMPARE(project->Name(), QStringLiteral("Demo"));
    }

    void focusPosition() {
        QCOMPARE(PackFocusPosition(3, 1, 2), quint64(0x002001003000));
        QCOMPARE(PackFocusPosition(5000, 1, 0), quint64(0x000001000000));
        int view = 0, line = 0, inverter = 0;
        UnpackFocusPosition(0xFFFF002001003FFF, view, line, inverter);
        QCOMPARE(view, 3);
        QCOMPARE(line, 1);
        QCOMPARE(inverter, 2);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(tst_QVProject)
#include "tst_QVProject.moc"
