#include "common/DataFolders.h"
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
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>

namespace {

// A disk with room for a number of bytes: writes stop there, part of a write
// first as the kernel does, then every further write fails with ENOSPC.
qint64 g_room = 0;
qint64 FullDiskWrite(int fd, const void* data, qint64 size) {
    if (g_room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const qint64 n = ::write(fd, data, size_t(std::min(size, g_room)));
    if (n > 0)
        g_room -= n;
    return n;
}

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

// Records status lines and answers message boxes while it lives.
struct TServices : TProjectOwner {
    // The services the projects opened here reach the user through.
    qvtest::TOwnServices own;
    TMainServices& main = own.services;
    QStringList status;
    QStringList boxes;
    QStringList log;
    int boxAnswer = IDOK;
    qvtest::TScriptedPrompt prompt{main};
    // Where the projects opened here find their definition files.
    TIdfFolders idf;
    // The context of the test's inverters; its trouble report is what the
    // loads report.
    TInverterContext context{own.services};
    TTroubleReport& Report() { return context.TroubleReport(); }
    QObject listener; // the services' lines are recorded while this lives
    TServices(const QString& idfFolder) : idf{idfFolder, {}} {
        QObject::connect(&main, &TMainServices::statusLine, &listener,
                         [this](const QString& t) { status << t; });
        QObject::connect(&main, &TMainServices::logLine, &listener,
                         [this](const QString& t) { log << t; });
        prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            captions << q.Caption;
            return boxAnswer;
        });
    }
    QStringList captions;
    QString SaveCommandCaption() const override { return QStringLiteral("Keep it"); }
    // The filter stand-in: a stored filter gives the inverter a group view.
    void ApplyFilter(TInverter* inv, const QString& stored) override {
        inv->ParamFilter.OrgFile = stored;
        if (!stored.isEmpty())
            inv->Groups.push_back(std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, inv, evgParamGroup, inv->Context().Views()));
    }
};

// The model's definition without the parameters named: an older or newer
// definition of the same model.
QStringList WithoutParams(QStringList lines, const QStringList& idents) {
    for (const QString& ident : idents) {
        qsizetype at = lines.indexOf(QStringLiteral("identifier=") + ident) - 1;
        Q_ASSERT(at > 0 && lines[at] == QLatin1String("[parameter]"));
        const qsizetype end = lines.indexOf(QStringLiteral("[parameter]"), at + 1);
        lines.remove(at, (end < 0 ? lines.size() : end) - at);
        // Scripts naming what is gone go too.
        lines.removeIf([&ident](const QString& l) { return l.contains(ident + QLatin1Char('.')); });
    }
    return lines;
}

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
    // A project on a collection without a context gives its inverters and
    // views a context of its own, on the project's services; a collection's
    // context is the one its project's inverters ask.
    void contextOfTheProjectsInverters() {
        TMainServices services;
        TInverterCollection bare;
        TQVProject project(bare, services);
        QCOMPARE(&project.InverterContext().Services(), &services);
        QCOMPARE(&project.Views().Services(), &services);
        QCOMPARE(&project.PropertyGroup->Context(), &project.Views());
        TProductionLine* line = project.AddLine();
        QCOMPARE(&line->PropertyGroup->Context(), &project.Views());

        TMainServices other;
        TInverterContext context(other);
        TInverterCollection inverters;
        inverters.SetContext(&context);
        TQVProject withContext(inverters, services);
        QCOMPARE(&withContext.InverterContext(), &context);
        QCOMPARE(&withContext.Views(), &context.Views());
    }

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
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString golden = qvtest::WriteFile(m_dir, QStringLiteral("Plant A.qvp"),
                                                 GoldenText().toUtf8());
        QVERIFY(
            OpenProjectFile(project, inverters, services.main, golden, &services, services.idf));
        QCOMPARE(services.Report().ErrorCount(), 0);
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
        // The file is read a block at a time: a NUL far into it is found too.
        QTest::newRow("binary in a later block")
            << (QByteArray("[General]\r\nFileversion=313\r\n") + QByteArray("\r\n").repeated(150000)
                + QByteArray("[ProductionLine]\r\nCom\0\0\x01=1\r\n", 28))
            << "line 150004";
        QTest::newRow("empty file") << QByteArray() << "Could not open file";
    }
    void openDamagedKeepsProject() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString golden = qvtest::WriteFile(m_dir, QStringLiteral("good.qvp"),
                                                 GoldenText().toUtf8());
        QVERIFY(
            OpenProjectFile(project, inverters, services.main, golden, &services, services.idf));
        TQVProject* before = project.get();
        project->CommentParam->SetASString(QStringLiteral("edited"));
        const QString bad = qvtest::WriteFile(m_dir, QStringLiteral("bad.qvp"), bytes);
        QVERIFY(!OpenProjectFile(project, inverters, services.main, bad, &services, services.idf));
        QCOMPARE(project.get(), before);
        QCOMPARE(inverters.UserInverters().size(), 3);
        QCOMPARE(project->Lines.size(), 2);
        QVERIFY(project->IsModified());
        QVERIFY(services.Report().HasErrors);
        QVERIFY2(services.Report().Texts().join(QLatin1Char('|')).contains(line),
                 qPrintable(services.Report().Texts().join(QLatin1Char('|'))));
    }

    // A file that another program extends while it is being read is refused
    // whole: nothing of it is loaded, and the report says why.
    void fileChangedWhileReadIsRefused() {
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("growing.qvp"),
                                               GoldenText().toUtf8());
        // The progress bar appears once the file is open and its first block read.
        bool appended = false;
        QObject listener;
        connect(&services.main, &TMainServices::progressVisible, &listener, [&](bool visible) {
            if (!visible || appended)
                return;
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("[ProductionLine]\r\n");
            appended = true;
        });
        QVERIFY(!OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QVERIFY(appended);
        QVERIFY(!project);
        QVERIFY(inverters.UserInverters().isEmpty());
        const QString report = services.Report().Texts().join(QLatin1Char('|'));
        QVERIFY2(report.contains(QStringLiteral("Could not read file %1 (the file changed while it "
                                                "was read); the project is not loaded")
                                     .arg(path)),
                 qPrintable(report));
    }

    // A save that cannot be finished leaves the old file as it was and the
    // project modified.
    void interruptedSaveKeepsOldFile() {
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("keep.qvp"),
                                               GoldenText().toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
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

    // A full disk met by a save is named as such, whether it stops the
    // first write or one partway; the old file stays.
    void fullDiskSaveSaysSo_data() {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no room") << qint64(0);
        QTest::newRow("room for part of the file") << qint64(700);
    }
    void fullDiskSaveSaysSo() {
        QFETCH(qint64, room);
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("full.qvp"),
                                               GoldenText().toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        project->CommentParam->SetASString(QStringLiteral("changed"));
        const QByteArray old = qvtest::ReadBytes(path);
        project->WriteCall = FullDiskWrite;
        g_room = room;
        QVERIFY(!project->SaveToFile(path, true));
        QCOMPARE(qvtest::ReadBytes(path), old);
        QVERIFY(project->IsModified());
        QCOMPARE(services.status.last(),
                 QStringLiteral("The disk is full: %1 could not be written (%2)")
                     .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC))));
        g_room = qint64(1) << 30;
        QVERIFY(project->SaveToFile(path, true));
        QVERIFY(!project->IsModified());
    }

    // Out-of-range values are listed before a save, under the caption of
    // the command that saves; Cancel writes nothing.
    void validationReport_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("owned");
        QTest::newRow("OK saves") << IDOK << true << true;
        QTest::newRow("Cancel keeps the file") << IDCANCEL << false << true;
        QTest::newRow("no owner") << IDOK << true << false;
    }
    void validationReport() {
        QFETCH(int, answer);
        QFETCH(bool, written);
        QFETCH(bool, owned);
        TServices services(m_dir.path());
        services.boxAnswer = answer;
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        TQVProject project(inverters, services.main, owned ? &services : nullptr);
        TProductionLine* line = project.AddLine();
        auto inv = std::make_unique<TInverter>(QStringLiteral("Fan"), false, line, services.context);
        QVERIFY(inv->LoadIdf(m_dir.filePath(QStringLiteral("Small KT52.idf"))));
        TInvParam* a004 = inv->Params.FindByIdentifier(QStringLiteral("A004"));
        a004->UserSetting = RInverterValue::Of(999);
        inverters.Add(std::move(inv));
        const QString path = m_dir.filePath(QStringLiteral("validated.qvp"));
        QFile::remove(path);
        QCOMPARE(project.SaveToFile(path, true), written);
        QCOMPARE(QFile::exists(path), written);
        QCOMPARE(services.boxes.size(), 1);
        QCOMPARE(services.captions[0], owned ? QStringLiteral("Keep it") : QStringLiteral("Save Project"));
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
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(
            m_dir, QStringLiteral("v.qvp"), ("[General]\r\n" + general + "\r\n").toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QStringList errors;
        for (const TTroubleLine& l : services.Report().Lines())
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
        QTest::newRow("inverter before any line: kept in a line of its own")
            << head + "[Inverter]\r\nIDF=Small KT52.idf\r\n" << 1
            << QStringList{"line 3: the inverter section comes before any production line; it is "
                           "put into the new production line Production line1"};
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
        QTest::newRow("inverter without a definition: left out and said")
            << head + "[ProductionLine]\r\n[Inverter]\r\nInverter name=x\r\n[Inverter]\r\n"
                      "IDF=Small KT63.idf\r\n"
            << 1 << QStringList{"line 4: the inverter section names no definition file"};
        // Every key a row may hold is taken; a name that differs from one of
        // them in a single letter, wherever it stands, is reported.
        QTest::newRow("row keys and names close to them")
            << head + "[ProductionLine]\r\n[Inverter]\r\nIDF=Small KT52.idf\r\n[AllParameters]\r\n"
                      "[customizeparameter]\r\nIdentifier=A004\r\nUserSetting=70\r\n"
                      "UserSettingChanged=1\r\nActualSetting=70\r\nDecPlaces=0\r\nRangeLow=0\r\n"
                      "RangeHigh=100\r\nDefaultValue=0\r\nUnit=Hz\r\nASUnit=Hz\r\nInactive=0\r\n"
                      "DeactivatedMenuEntrys=\r\nIdentifiex=A003\r\nDecPlaXes=1\r\n"
                      "UserSettingChangeX=1\r\nDeactivatedMenuExtrys=1\r\nXccessType=1\r\n"
                      "AccessType=ReadWrite\r\n"
            << 1
            << QStringList{".identifiex", ".decplaxes", ".usersettingchangex", ".deactivatedmenuextrys",
                           ".xccesstype"};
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
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("u.qvp"), text.toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QCOMPARE(int(inverters.UserInverters().size()), inverterCount);
        QStringList found;
        for (const TTroubleLine& l : services.Report().Lines())
            if (l.IsError)
                found << l.Text;
        QCOMPARE(found.size(), errors.size());
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(found[i].contains(errors[i]), qPrintable(found[i]));
        for (TInverter* inv : inverters.UserInverters())
            QVERIFY(inv->ProgramImage.isEmpty());
    }

    // The stored rows give their parameters the user settings they hold:
    // found in any case or by a short code, the last of two rows of one
    // parameter wins, and a row applied after the ChangeUS procedure of an
    // earlier parameter that set it keeps its own value.
    void storedRowsApply_data() {
        QTest::addColumn<QStringList>("rows"); // identifier=user setting
        QTest::addColumn<QString>("ident");
        QTest::addColumn<int>("expected");
        QTest::newRow("stored twice: the last row") << QStringList{"A004=70", "A004=90"} << "A004" << 90;
        QTest::newRow("identifier in another case") << QStringList{"a004=80"} << "A004" << 80;
        QTest::newRow("short code") << QStringList{"B31=1"} << "b031" << 1;
        QTest::newRow("after an earlier procedure set it")
            << QStringList{"A003=100", "A004=70"} << "A004" << 70;
        QTest::newRow("set by an earlier procedure only") << QStringList{"A003=100"} << "A004" << 100;
    }
    void storedRowsApply() {
        QFETCH(QStringList, rows);
        QFETCH(QString, ident);
        QFETCH(int, expected);
        TServices services(m_dir.path());
        QString text = "[General]\r\nFileversion=313\r\n[ProductionLine]\r\n[Inverter]\r\n"
                       "IDF=Small KT52.idf\r\n[AllParameters]\r\n";
        for (const QString& row : rows)
            text += QStringLiteral("[customizeparameter]\r\nIdentifier=%1\r\nUserSetting=%2\r\n"
                                   "UserSettingChanged=1\r\nAccessType=ReadWrite\r\n")
                        .arg(row.section(QLatin1Char('='), 0, 0), row.section(QLatin1Char('='), 1));
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("rows.qvp"), text.toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, nullptr, services.idf));
        QCOMPARE(int(inverters.UserInverters().size()), 1);
        const TInvParam* p = inverters.UserInverters().first()->Params.FindByIdentifier(ident);
        QVERIFY(p);
        QVERIFY(p->UserSetting.Valid);
        QCOMPARE(p->UserSetting.Value, expected);
    }

    // Inverters before the first production line are kept, in a line of
    // their own ahead of the file's lines, and a save writes them inside it.
    void inverterBeforeAnyLineIsKept() {
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(
            m_dir, QStringLiteral("stray.qvp"),
            qvtest::ReadBytes(qvtest::Fixture(QStringLiteral("project/inverter-before-line.qvp"))));
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QVERIFY(!project->Damaged);
        QCOMPARE(project->Lines.size(), 2);
        QCOMPARE(project->Lines.at(0)->Name(), QStringLiteral("Production line1"));
        QCOMPARE(project->Lines.at(1)->Name(), QStringLiteral("Hall 2"));
        QStringList names;
        for (TInverter* inv : project->InvertersOf(project->Lines.at(0)))
            names << inv->Name();
        QCOMPARE(names, QStringList({"Pump", "Fan"}));
        QCOMPARE(project->InvertersOf(project->Lines.at(1)).size(), 1);
        int errors = 0;
        for (const TTroubleLine& l : services.Report().Lines())
            errors += l.IsError;
        QCOMPARE(errors, 1);

        const QString saved = m_dir.filePath(QStringLiteral("stray-saved.qvp"));
        QVERIFY(project->SaveToFile(saved, true));
        QVERIFY(FileText(saved).contains(
            QStringLiteral("[ProductionLine]\nProduction line name=Production line1\n")));
        QVERIFY(OpenProjectFile(project, inverters, services.main, saved, &services, services.idf));
        QCOMPARE(project->Lines.size(), 2);
        QCOMPARE(int(inverters.UserInverters().size()), 3);
        for (const TTroubleLine& l : services.Report().Lines())
            QVERIFY2(!l.IsError, qPrintable(l.Text));
    }

    // With no folder set, the definition file a project names is looked up
    // in the user's data folder first, then in the shared data: the user's
    // own file stands for the shipped one of the same name (case ignored),
    // a file only shipped comes from the shared data.
    void definitionFilesFromTheUsersFolderFirst() {
        QTemporaryDir user;
        QTemporaryDir shared;
        qvtest::WriteStampedIdf(shared, QStringLiteral("Model.idf"), Kt63Lines);
        qvtest::WriteStampedIdf(shared, QStringLiteral("Only Shipped.idf"), Kt63Lines);
        qvtest::WriteStampedIdf(user, QStringLiteral("model.IDF"), Kt52Lines);
        TServices services{QString()};
        services.idf.Data.User = user.path() + QLatin1Char('/');
        services.idf.Data.Shared = shared.path();
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QString path = qvtest::WriteFile(
            m_dir, QStringLiteral("folders.qvp"),
            "[General]\r\nFileversion=313\r\n[ProductionLine]\r\n[Inverter]\r\nIDF=Model.idf\r\n"
            "[Inverter]\r\nIDF=Only Shipped.idf\r\n");
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QVERIFY2(services.Report().ErrorCount() == 0, qPrintable(services.Report().Texts().join(QLatin1Char('|'))));
        const QList<TInverter*> all = project->InvertersInTreeOrder();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0]->InvClass(), eicKT52);
        QCOMPARE(QFileInfo(all[0]->IdfFileName).absolutePath(), QFileInfo(user.path()).absoluteFilePath());
        QCOMPARE(all[1]->InvClass(), eicKT63);
        QCOMPARE(QFileInfo(all[1]->IdfFileName).absolutePath(), QFileInfo(shared.path()).absoluteFilePath());
    }

    void uniqueLineNames() {
        qvtest::TOwnServices own;
        TInverterCollection inverters;
        TQVProject project(inverters, own.services);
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
        TServices services(QStringLiteral(QV_SOURCE_DATA_DIR "/"));
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(project, inverters, services.main,
                                QStringLiteral(QV_SOURCE_DATA_DIR "/demo/Demo.qvp"), &services,
                                services.idf));
        QVERIFY2(services.Report().ErrorCount() == 0,
                 qPrintable(services.Report().Texts().join(QLatin1Char('|'))));
        const QList<TInverter*> all = project->InvertersInTreeOrder();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0]->Name(), QStringLiteral("Conveyor"));
        QCOMPARE(all[0]->GetComPortNumber(), 1);
        QCOMPARE(all[1]->InvClass(), eicMV52);
        QCOMPARE(project->Name(), QStringLiteral("Demo"));
    }

    // Files written to exhaust the reader: past a limit no real project
    // reaches, the file is refused as a whole and the open project stays.
    void limitsRefuseTheFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "[General]\r\nFileversion=313\r\n";
        const QByteArray line = "[ProductionLine]\r\n";
        const QByteArray inverter = "[Inverter]\r\nIDF=Small KT63.idf\r\n";
        QTest::newRow("production lines")
            << head + line.repeated(TQVProject::MaxLines + 1) << "more than 1000 production lines";
        QTest::newRow("inverters without a definition")
            << head + line + QByteArray("[Inverter]\r\n").repeated(TQVProject::MaxInverters + 1)
            << "more than 1000 inverters";
        QTest::newRow("inverters") << head + line + inverter.repeated(TQVProject::MaxInverters + 1)
                                   << "more than 1000 inverters";
        QTest::newRow("templates")
            << head + line + QByteArray("[ParamTemplate]\r\n").repeated(TQVProject::MaxTemplates + 1)
            << "more than 10000 templates";
        QTest::newRow("stored parameter rows")
            << head + line + inverter + "[Allparameters]\r\n" +
                   QByteArray("[customizeparameter]\r\nIdentifier=F001\r\n")
                       .repeated(TQVProject::MaxRows + 1)
            << "more than 100000 stored parameters of inverter";
        const QByteArray raw = "  <VexoRaw>" + QByteArray(65536, 'A') + "</VexoRaw>\r\n";
        QTest::newRow("sequence program")
            << head + line + inverter + "<Vexo>\r\n" +
                   raw.repeated(TQVProject::MaxProgramBytes / 32768 + 1) + "</Vexo>\r\n"
            << "larger than 1048576 bytes";
    }
    void limitsRefuseTheFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(
            project, inverters, services.main,
            qvtest::WriteFile(m_dir, QStringLiteral("good.qvp"), GoldenText().toUtf8()), &services,
            services.idf));
        TQVProject* before = project.get();
        const QString bad = qvtest::WriteFile(m_dir, QStringLiteral("huge.qvp"), bytes);
        QVERIFY(!OpenProjectFile(project, inverters, services.main, bad, &services, services.idf));
        QCOMPARE(project.get(), before);
        QCOMPARE(inverters.UserInverters().size(), 3);
        QCOMPARE(project->Lines.size(), 2);
        const QString texts = services.Report().Texts().join(QLatin1Char('|'));
        QVERIFY2(texts.contains(reason) && texts.contains(QStringLiteral("the project is not loaded")),
                 qPrintable(texts.left(2000)));
    }

    // Thousands of lines the program does not take: the trouble report lists
    // the first ones and counts the rest.
    void manyUnknownLinesAreCounted() {
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        const QByteArray bytes =
            "[General]\r\nFileversion=313\r\n" + QByteArray("[Extras]\r\nColour=red\r\n").repeated(5000);
        QVERIFY(OpenProjectFile(project, inverters, services.main,
                                qvtest::WriteFile(m_dir, QStringLiteral("noisy.qvp"), bytes),
                                &services, services.idf));
        QCOMPARE(services.Report().ErrorCount(), TQVProject::MaxReportedLines + 1);
        QVERIFY2(services.Report().Texts().last().contains(QStringLiteral("9800 more lines")),
                 qPrintable(services.Report().Texts().last()));
    }

    // A file cut off (a failed copy, a full disk) loads what it holds, says
    // that it is damaged, and a save over it asks first.
    void damagedFileLoadsAndAsksBeforeSave_data() {
        QTest::addColumn<QString>("cutAfter");
        QTest::addColumn<QString>("reason");
        QTest::newRow("whole file") << QString() << QString();
        QTest::newRow("last line cut in the second inverter")
            << "Identifier=F0" << "its last line is cut off";
        QTest::newRow("cut at a line end inside a stored row")
            << "Identifier=F001\nUserSetting= \n"
            << "it ends inside the stored values of parameter F001 of inverter Fan";
        QTest::newRow("cut after the second inverter's header")
            << "[Inverter]\nTvNodeState=0\n"
            << "it ends inside the section of an inverter, before its definition file";
        QTest::newRow("cut after the second inverter's properties")
            << "Inverter name=Fan\n" << "it ends inside the section of inverter Fan, before its stored values";
        QTest::newRow("cut after the second inverter's settings")
            << "<RemoteNodeName_Old00></RemoteNodeName_Old00>\n</InvSettings>\n"
            << "it ends inside the section of inverter Fan, before its stored values";
        QTest::newRow("cut before the first stored row")
            << "All parameters name=All parameters\n" << "it ends before the first stored value of inverter Pump 1";
        QTest::newRow("cut after a row's header")
            << "DeactivatedMenuEntrys=\n\n[customizeparameter]\n"
            << "it ends after the stored values of parameter IDENT_Label of inverter Pump 1";
        // Rows may stop before the definition's last parameter: the file was
        // written with an older definition of the model.
        QTest::newRow("cut between stored rows")
            << "Decplaces=2\nInActive=0\nAccessType=ReadWrite\n" << QString();
        // A file may end after any whole inverter: nothing shows it is cut.
        QTest::newRow("cut after a whole inverter")
            << "Decplaces=1\nInActive=0\nAccessType=ReadWrite\n" << QString();
        QTest::newRow("cut inside the sequence program")
            << "<VexoRaw>00070E151C232A31383F464D545B626970777E858C939AA1A8AFB6BDC4CBD2D9</VexoRaw>\n"
            << "it ends inside the element <vexo>";
    }
    void damagedFileLoadsAndAsksBeforeSave() {
        QFETCH(QString, cutAfter);
        QFETCH(QString, reason);
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QString text = GoldenText();
        if (!cutAfter.isEmpty()) {
            const qsizetype at = text.indexOf(cutAfter);
            QVERIFY(at > 0);
            text.truncate(at + cutAfter.size());
        }
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("cut.qvp"), text.toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QVERIFY(!inverters.UserInverters().isEmpty());
        QCOMPARE(project->Damaged, !reason.isEmpty());
        if (reason.isEmpty())
            return;
        const QString texts = services.Report().Texts().join(QLatin1Char('|'));
        QVERIFY2(texts.contains(QStringLiteral("is damaged: ")) && texts.contains(reason),
                 qPrintable(texts));
        QVERIFY(services.status.last().contains(reason));

        // No keeps the damaged file as it is.
        services.boxAnswer = IDNO;
        QVERIFY(!project->SaveToFile(path, true));
        QCOMPARE(services.boxes.size(), 1);
        QCOMPARE(qvtest::ReadBytes(path), text.toUtf8());
        QVERIFY(project->Damaged);
        // Another file needs no question; the project now is that file's.
        const QString other = m_dir.filePath(QStringLiteral("cut-saved.qvp"));
        QVERIFY(project->SaveToFile(other, true));
        QCOMPARE(services.boxes.size(), 1);
        QVERIFY(!project->Damaged);
        QVERIFY(project->SaveToFile(other, true));
        QCOMPARE(services.boxes.size(), 1);
    }

    // A project saved with a definition that has since gained parameters is
    // whole: it opens without a damage report, and saving it over itself
    // asks nothing and stores the new parameters too.
    void definitionThatGainedParameters() {
        QTemporaryDir idfs;
        QVERIFY(idfs.isValid());
        const QStringList extra{QStringLiteral("[parameter]"), QStringLiteral("identifier=F002"),
                                QStringLiteral("address=$0101"), QStringLiteral("size=2"),
                                QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=600"),
                                QStringLiteral("defaultvalue=7")};
        qvtest::WriteStampedIdf(idfs, QStringLiteral("Small KT52.idf"), Kt52Lines);
        qvtest::WriteStampedIdf(idfs, QStringLiteral("Small KT63.idf"), Kt63Lines);
        TServices services(idfs.path());
        services.boxAnswer = IDNO;
        // The first line only: the file ends with the KT63's stored rows.
        QString text = GoldenText();
        text.truncate(text.indexOf(QStringLiteral("\n[ProductionLine]"), text.indexOf(QStringLiteral("Fan"))) + 1);
        const QString path = idfs.filePath(QStringLiteral("older.qvp"));
        {
            TInverterCollection inverters;
            inverters.SetContext(&services.context);
            std::unique_ptr<TQVProject> project;
            QVERIFY(
                OpenProjectFile(project, inverters, services.main,
                                qvtest::WriteFile(idfs, QStringLiteral("first.qvp"), text.toUtf8()),
                                &services, services.idf));
            QVERIFY(!project->Damaged);
            QVERIFY(project->SaveToFile(path, true));
        }
        // Its last stored row is the KT63's last parameter.
        QVERIFY(FileText(path).section(QStringLiteral("[customizeparameter]"), -1)
                    .startsWith(QStringLiteral("\nIdentifier=F001\n")));
        qvtest::WriteStampedIdf(idfs, QStringLiteral("Small KT63.idf"), Kt63Lines + extra);
        services.Report().Clear();

        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QVERIFY2(!project->Damaged, qPrintable(services.Report().Texts().join(QLatin1Char('|'))));
        QVERIFY(!services.Report().Texts().join(QLatin1Char('|')).contains(QStringLiteral("damaged")));
        QVERIFY(project->SaveToFile(path, true));
        QCOMPARE(services.boxes, QStringList());
        QVERIFY(FileText(path).contains(QStringLiteral("Identifier=F002\n")));
    }

    // Yes replaces the damaged file with what was read.
    void damagedFileReplacedOnYes() {
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QString text = GoldenText();
        text.truncate(text.indexOf(QStringLiteral("Identifier=F0")) + 13);
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("cut2.qvp"), text.toUtf8());
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QVERIFY(project->Damaged);
        services.boxAnswer = IDYES;
        QVERIFY(project->SaveToFile(path, true));
        QCOMPARE(services.boxes.size(), 1);
        QVERIFY(!project->Damaged);
        QVERIFY(qvtest::ReadBytes(path).endsWith("\r\n"));
    }

    // Another program cuts and restores the file while it is opened, over and
    // over: each open gives the whole project, a damaged one or an error,
    // never a crash.
    void fileCutWhileOpening() {
        TServices services(m_dir.path());
        services.boxAnswer = IDNO;
        const QString comment(1 << 20, QLatin1Char('c'));
        QString text = GoldenText();
        text.replace(QStringLiteral("Comment=Pump station"), QStringLiteral("Comment=") + comment);
        const QByteArray full = text.toUtf8();
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("moving.qvp"), full);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        std::atomic<bool> stop{false};
        std::thread cutter([&] {
            while (!stop) {
                if (::ftruncate(fd, 100) != 0 || ::pwrite(fd, full.constData(), size_t(full.size()), 0) < 0)
                    break;
            }
        });
        int whole = 0;
        for (int i = 0; i < 60; ++i) {
            TInverterCollection inverters;
            inverters.SetContext(&services.context);
            std::unique_ptr<TQVProject> project;
            if (OpenProjectFile(project, inverters, services.main, path, &services, services.idf) &&
                !project->Damaged && project->CommentParam->GetASString() == comment)
                ++whole;
        }
        stop = true;
        cutter.join();
        ::close(fd);
        // The file as it ends up opens whole.
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QCOMPARE(project->CommentParam->GetASString(), comment);
        qDebug("%d of 60 opens read the whole file", whole);
    }

    // An inverter whose definition file is missing (a project from another
    // computer) or fails its check is left out, but its section stays in
    // the project as read: a save after an edit of another inverter writes
    // it back in its place, and the file reopened with every definition
    // holds all the inverters with all their stored values.
    void unloadedInverterKeptOnSave_data() {
        QTest::addColumn<QString>("broken");   // the definition file missing or damaged
        QTest::addColumn<bool>("damaged");     // there, but failing its check
        QTest::addColumn<QString>("edited");   // the inverter edited meanwhile
        QTest::addColumn<QString>("param");
        QTest::addColumn<QStringList>("notLoaded");
        QTest::newRow("definition missing")
            << "Small KT63.idf" << false << "Pump 1" << "b012" << QStringList{"Fan"};
        QTest::newRow("definition failing its check")
            << "Small KT63.idf" << true << "Pump 1" << "b012" << QStringList{"Fan"};
        // The first inverter of a line, and one with a template.
        QTest::newRow("two inverters of a missing definition")
            << "Small KT52.idf" << false << "Fan" << "F001" << QStringList{"Pump 1", "Pump 2"};
    }
    void unloadedInverterKeptOnSave() {
        QFETCH(QString, broken);
        QFETCH(bool, damaged);
        QFETCH(QString, edited);
        QFETCH(QString, param);
        QFETCH(QStringList, notLoaded);
        QTemporaryDir some;
        QVERIFY(some.isValid());
        qvtest::WriteStampedIdf(some, QStringLiteral("Small KT52.idf"), Kt52Lines);
        qvtest::WriteStampedIdf(some, QStringLiteral("Small KT63.idf"), Kt63Lines);
        if (damaged) {
            QByteArray bytes = qvtest::ReadBytes(some.filePath(broken));
            bytes.replace("rangehigh=600", "rangehigh=601");
            qvtest::WriteFile(some, broken, bytes);
        } else {
            QVERIFY(QFile::remove(some.filePath(broken)));
        }
        const QString golden = qvtest::WriteFile(some, QStringLiteral("golden.qvp"), GoldenText().toUtf8());
        // Opens, sets the parameter of the edited inverter, saves.
        auto openEditSave = [&](const QString& from, const QString& idfFolder, const QString& to,
                                QStringList* unloaded) {
            TServices services(idfFolder);
            TInverterCollection inverters;
            inverters.SetContext(&services.context);
            std::unique_ptr<TQVProject> project;
            QVERIFY(OpenProjectFile(project, inverters, services.main, from, &services, services.idf));
            for (const auto& u : project->Unloaded)
                *unloaded << u->Name;
            if (!unloaded->isEmpty()) {
                const QString report = services.Report().Texts().join(QLatin1Char('|'));
                QVERIFY2(report.contains(QStringLiteral("inverter %1 is not loaded (definition file %2 not")
                                             .arg(unloaded->first(), broken)) &&
                             report.contains(QStringLiteral("its section is kept as it is and saved with the project")),
                         qPrintable(report));
            }
            TInverter* inv = nullptr;
            for (TInverter* i : inverters.UserInverters())
                if (i->Name() == edited)
                    inv = i;
            QVERIFY(inv);
            inv->Params.FindByIdentifier(param)->SetColumnValue(
                ehiOFFLineEdit, 123, NewExecFlow(eecUserClickOrPressChangesValue), true, QString(), true);
            QVERIFY(project->SaveToFile(to, true));
            QCOMPARE(services.boxes, QStringList());
        };
        // What the edit gives with every definition there.
        QStringList none;
        openEditSave(golden, m_dir.path(), some.filePath(QStringLiteral("expected.qvp")), &none);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(none, QStringList());
        // The same edit with the definition missing or damaged.
        QStringList unloaded;
        const QString kept = some.filePath(QStringLiteral("kept.qvp"));
        openEditSave(golden, some.path(), kept, &unloaded);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(unloaded, notLoaded);

        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(project, inverters, services.main, kept, &services, services.idf));
        QCOMPARE(services.Report().ErrorCount(), 0);
        QCOMPARE(inverters.UserInverters().size(), 3);
        const QString again = some.filePath(QStringLiteral("again.qvp"));
        QVERIFY(project->SaveToFile(again, true));
        QCOMPARE(FileText(again), FileText(some.filePath(QStringLiteral("expected.qvp"))));
    }

    // The stored values of parameters that the definition lacks (a file
    // written with an older or newer definition of the model) stay in the
    // file unchanged, and the log says once which were kept.
    void storedValuesWithoutParameterKept() {
        QTemporaryDir older;
        QVERIFY(older.isValid());
        qvtest::WriteStampedIdf(older, QStringLiteral("Small KT52.idf"),
                                WithoutParams(Kt52Lines, {QStringLiteral("A004"), QStringLiteral("b031")}));
        qvtest::WriteStampedIdf(older, QStringLiteral("Small KT63.idf"), Kt63Lines);
        // The first line: Pump 1 and Fan.
        QString text = GoldenText();
        text.truncate(text.indexOf(QStringLiteral("\n[ProductionLine]"), text.indexOf(QStringLiteral("Fan"))) + 1);
        const QString path = qvtest::WriteFile(older, QStringLiteral("first.qvp"), text.toUtf8());
        const QString kept = older.filePath(QStringLiteral("kept.qvp"));
        {
            TServices services(older.path());
            TInverterCollection inverters;
            inverters.SetContext(&services.context);
            std::unique_ptr<TQVProject> project;
            QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
            QCOMPARE(inverters.UserInverters().size(), 2);
            const QStringList said = services.log.filter(QStringLiteral("kept unchanged"));
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().contains(QStringLiteral("inverter Pump 1")) &&
                         said.first().contains(QStringLiteral("(A004, b031)")),
                     qPrintable(said.first()));
            QVERIFY(project->SaveToFile(kept, true));
            // A second save writes them again.
            QVERIFY(project->SaveToFile(kept, true));
        }
        // The rows as they were read.
        const QString keptText = FileText(kept);
        for (const QString& ident : {QStringLiteral("A004"), QStringLiteral("b031")}) {
            const qsizetype at = text.indexOf(QStringLiteral("Identifier=") + ident);
            const QString row = text.mid(at, text.indexOf(QStringLiteral("\n\n"), at) - at);
            QCOMPARE(keptText.count(QStringLiteral("[customizeparameter]\n") + row + QLatin1Char('\n')), 1);
        }
        // With the full definition the values are back.
        TServices services(m_dir.path());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(project, inverters, services.main, kept, &services, services.idf));
        const TInvParam* a004 = inverters.UserInverters().first()->Params.FindByIdentifier(QStringLiteral("A004"));
        QCOMPARE(a004->UserSetting.Value, 70);
        QVERIFY(!a004->UserSetting.Changed);
        const QString again = older.filePath(QStringLiteral("again.qvp"));
        QVERIFY(project->SaveToFile(again, true));
        // As the file opened with the full definition saves.
        TInverterCollection fullInverters;
        fullInverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> full;
        QVERIFY(OpenProjectFile(full, fullInverters, services.main, path, &services, services.idf));
        const QString expected = older.filePath(QStringLiteral("expected.qvp"));
        QVERIFY(full->SaveToFile(expected, true));
        QCOMPARE(FileText(again), FileText(expected));
    }

    // A save clears the copies that an earlier save of the file, killed
    // before it put its copy in place, left beside it; other files stay.
    void saveClearsKilledSaveCopies() {
        TServices services(m_dir.path());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = qvtest::WriteFile(dir, QStringLiteral("P.qvp"), GoldenText().toUtf8());
        const QStringList leftovers{QStringLiteral("P.qvp.AbCdEf"), QStringLiteral("P.qvp.QwErTz")};
        const QStringList others{QStringLiteral("P.qvp.backup"), QStringLiteral("Q.qvp.AbCdEf")};
        for (const QString& name : leftovers + others)
            qvtest::WriteFile(dir, name, GoldenText().toUtf8());
        TInverterCollection inverters;
        inverters.SetContext(&services.context);
        std::unique_ptr<TQVProject> project;
        QVERIFY(OpenProjectFile(project, inverters, services.main, path, &services, services.idf));
        QVERIFY(project->SaveToFile(path, true));
        for (const QString& name : leftovers)
            QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
        for (const QString& name : others)
            QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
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
