// Paste in Direct mode: a template pasted onto the view of a pty drive in
// Direct mode is applied and its changed values are written to the drive at
// once, where they are read back.

#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/frmProgress.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/UndoEngine.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

namespace {

constexpr int DriveCom = 24;

// The operation tests' drive with the run source A002 (the drive holds 2,
// the tool's run command), and a change script on A061: A062 follows at
// twice its value. Without the default lines, which the loader reports (a
// report would open modally).
QStringList Definition() {
    QStringList lines = qvtest::OperationDefinitionLines();
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("default=")); });
    const qsizetype a061 = lines.indexOf(QStringLiteral("identifier=A061"));
    lines.insert(a061 + 1, QStringLiteral("changeus=A062.us := thisparam.us * 2;"));
    lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=A002")
          << QStringLiteral("name=en \"A002\"") << QStringLiteral("address=$0314") << QStringLiteral("size=2")
          << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=1000");
    return lines;
}
QByteArray Dump() { return qvtest::OperationDumpBytes() + "Adr: $314\r\n0200\r\n"; }

// One line with the drive "Pump" on the pty's port.
QByteArray ProjectText() {
    return "[General]\r\nFileversion=313\r\nVersion=1\r\n\r\n"
           "[ProductionLine]\r\nProduction line name=Line A\r\nComment=\r\n\r\n"
           "[Inverter]\r\nTvNodeState=1\r\nIDF=road.idf\r\nInverter name=Pump\r\nIDENT_Label=3\r\n"
           "Com port=" + QByteArray::number(DriveCom) + "\r\n";
}

QString Idents(const QList<TInvParam*>& params) {
    QStringList idents;
    for (const TInvParam* p : params)
        idents << p->Desc().Ident;
    return idents.join(QLatin1Char(' '));
}

// A shown main window with the pty drive; boxes, dialogs and file choosers
// are answered by script, and what the user would see is recorded.
struct TScene : qvtest::TMainScene {
    QTemporaryDir dir;
    QProcess tool;
    QString projectFile;
    QStringList confirmed, directQuestions;
    QString readProgress; // the progress window's title while F9 reads
    QString openFile;

    bool Start() {
        qvtest::WriteStampedIdf(dir, QStringLiteral("road.idf"), Definition());
        projectFile = qvtest::WriteFile(dir, QStringLiteral("Road.qvp"), ProjectText());
        const QString dump = qvtest::WriteFile(dir, QStringLiteral("drive.txt"), Dump());
        if (!qvtest::StartPtyDrive(tool, dump, DriveCom))
            return false;
        // The drive's definition file, and the copied template's with it.
        Form().Session().SetIdfFolder(dir.path() + QLatin1Char('/'));
        Form().resize(1300, 700);
        if (!Show())
            return false;
        form->activateWindow();
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return 0;
        });
        prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        prompt.Always(qvtest::EAsk::OpenFile, [this](const qvtest::TAsked&) { return openFile; });
        RecordStatusLine();
        prompt.Always(qvtest::EAsk::ConfirmWrite, [this](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            confirmed << Idents(c.ToWrite());
            return c.OkEnabled ? MrOK : MrCancel;
        });
        prompt.Always(qvtest::EAsk::DirectMode, [this](const qvtest::TAsked& q) {
            const QStringList& idents = q.Idents;
            directQuestions << idents;
            return MrCancel;
        });
        return true;
    }
    ~TScene() override {
        if (tool.state() != QProcess::NotRunning)
            ::kill(pid_t(tool.processId()), SIGCONT);
        form.reset(); // while the drive still answers
        tool.kill();
        tool.waitForFinished(5000);
    }

    TInverter* Pump() const {
        return form->Session().Project() ? form->Session().Project()->InvertersInTreeOrder().value(0) : nullptr;
    }
    TInvParam* P(const char* ident) const { return Pump()->Params.FindByIdentifier(QLatin1String(ident)); }
    QString StatusLine() const { return form->findChild<QLabel*>(QStringLiteral("lbStatus"))->text(); }
    bool Idle() const { return qvtest::BarIdle(Pump()); }
    QString Cell(const char* ident, int headerId) const { return TMainScene::Cell(P(ident), headerId); }
    bool Type(const char* ident, const QString& text) { return TMainScene::Type(P(ident), text); }

    // The value the drive holds now, read through the program.
    std::optional<qint32> DriveValue(const char* ident) {
        TInvParam* p = P(ident);
        p->EELastRead.Valid = false;
        p->QueueRead(nullptr, 0);
        if (!QTest::qWaitFor([&] { return p->EELastRead.Valid; }, 30000))
            return std::nullopt;
        return p->EELastRead.Value;
    }

    // The road up to the read: open the project, select the drive's view in
    // the tree, F3 on-line, F9 read all.
    bool OpenSelectOnLineRead() {
        openFile = projectFile;
        Action("acOpenProject")->trigger();
        if (!Pump() || !Pump()->BoundCommDriver)
            return false;
        TInverter* inv = Pump();
        if (!ClickViewInTree(inv->MasterGroup) || form->Session().ActiveInverter() != inv || Panel()->Inverter() != inv ||
            !form->GridOf(inv->MasterGroup))
            return false;
        if (!Press(ecbOnLine) || !QTest::qWaitFor([&] { return inv->OnLineModeValue() == eolmOnLine && Idle(); }, 30000))
            return false;
        if (!Press(ecbRead))
            return false;
        if (TfrmProgress* progress = form->ProgressWindow(); progress && progress->isVisible())
            readProgress = progress->TitleLabel()->text();
        // Done once the values read are copied into the user settings.
        return QTest::qWaitFor([&] { return Idle() && !inv->HasReceptOfKind(erkReadAllAS) && Said(GetMLText(mlReadUSSuccess)); },
                               30000) &&
               Cell("A061", ehiActualValue) == QLatin1String("10");
    }
};

} // namespace

class tst_ClipboardDirect : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void pasteInDirectModeReachesTheDrive() {
        TScene r;
        QVERIFY(r.Start());
        QVERIFY(r.OpenSelectOnLineRead());
        TInverter* inv = r.Pump();
        QVERIFY(r.Press(ecbDirect));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmDirect && r.Idle(), 30000);
        QCOMPARE(r.directQuestions, QStringList());
        // A template of A061 as the program copies it (A062, which A061's
        // change script sets, comes along), with other values.
        TVisualGroup* view = inv->MasterGroup;
        std::unique_ptr<QMimeData> copied(
            TUndoEngine::TemplateMimeData(view, {view->FindEntry(r.P("A061"))}));
        QVERIFY(copied);
        QByteArray text = copied->data(QLatin1String(TUndoEngine::RealTemplateMime));
        QVERIFY(text.contains("Value=10\r\n"));
        QVERIFY(text.contains("Value=20\r\n"));
        text.replace("Value=10\r\n", "Value=45\r\n").replace("Value=20\r\n", "Value=90\r\n");
        auto* data = new QMimeData;
        data->setData(QLatin1String(TUndoEngine::RealTemplateMime), text);
        QGuiApplication::clipboard()->setMimeData(data);
        QAction* paste = r.Action("acPaste");
        QTRY_VERIFY(paste->isEnabled());
        QCOMPARE(paste->text(), QStringLiteral("Paste parameter A061,A062"));
        paste->trigger();
        QCOMPARE(r.P("A061")->UserSetting.Value, 45);
        QTRY_VERIFY_WITH_TIMEOUT(r.Idle() && inv->Recepts.empty(), 30000);
        QCOMPARE(r.DriveValue("A061").value_or(-1), 45);
        QCOMPARE(r.DriveValue("A062").value_or(-1), 90);
        QVERIFY2(r.boxes.isEmpty(), qPrintable(r.boxes.join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(tst_ClipboardDirect)
#include "tst_ClipboardDirect.moc"
