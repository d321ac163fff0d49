// Paste in Direct mode: a template pasted onto the view of a pty drive in
// Direct mode is applied and its changed values are written to the drive at
// once, where they are read back.

#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/ui/PumpScene.h"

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
#include <memory>
#include <optional>

namespace {

// The drive on its own port, so that the test runs beside the other
// window tests with a drive.
struct TScene : qvtest::TPumpScene {
    TScene() : TPumpScene(24) {}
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
