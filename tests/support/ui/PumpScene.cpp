/*
 * Builds a whole working set-up in a temporary folder: a definition, a project naming the drive's
 * port, and a memory dump for the drive tool. Start writes these, launches the tool, shows the
 * window and then registers the scripted answers, which fill the lists a test looks at.
 * OpenSelectOnLineRead then works the window as a user would, and the small accessors look up the
 * drive and its parameters afresh on each call, so they follow whichever project is open.
 */
#include "support/ui/PumpScene.h"

#include "support/OperationDrive.h"
#include "support/QvTest.h"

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
#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"

#include <QLabel>
#include <QTest>

namespace qvtest {

namespace {

// The operation tests' drive with the run source A002 (the drive holds 2,
// the tool's run command), and a change script on A061: A062 follows at
// twice its value. Without the default lines, which the loader reports (a
// report would open modally).
QStringList Definition() {
    QStringList lines = OperationDefinitionLines();
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("default=")); });
    // The index is looked up after the removal, which shifts the lines. The script goes directly
    // under the identifier line and so belongs to A061's section; A061 at 10 gives A062 20.
    const qsizetype a061 = lines.indexOf(QStringLiteral("identifier=A061"));
    lines.insert(a061 + 1, QStringLiteral("changeus=A062.us := thisparam.us * 2;"));
    lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=A002")
          << QStringLiteral("name=en \"A002\"") << QStringLiteral("address=$0314") << QStringLiteral("size=2")
          << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=1000");
    return lines;
}
// Adds A002's two bytes at its address $0314, low byte first: 02 00 is 2.
QByteArray Dump() { return OperationDumpBytes() + "Adr: $314\r\n0200\r\n"; }

// One line with the drive "Pump" on the pty's port.
QByteArray ProjectText(int driveCom) {
    return "[General]\r\nFileversion=313\r\nVersion=1\r\n\r\n"
           "[ProductionLine]\r\nProduction line name=Line A\r\nComment=\r\n\r\n"
           "[Inverter]\r\nTvNodeState=1\r\nIDF=road.idf\r\nInverter name=Pump\r\nIDENT_Label=3\r\n"
           "Com port=" + QByteArray::number(driveCom) + "\r\n";
}

} // namespace

// Keeps the list's order; two parameters give "A061 A062", an empty list an empty string.
QString Idents(const QList<TInvParam*>& params) {
    QStringList idents;
    for (const TInvParam* p : params)
        idents << p->Desc().Ident;
    return idents.join(QLatin1Char(' '));
}

TPumpScene::TPumpScene(int driveCom) : driveCom(driveCom) {}

TPumpScene::~TPumpScene() {
    form.reset(); // while the drive still answers
    tool.kill();
    // Gives the killed tool up to 5 s to end before the QProcess member is destroyed.
    tool.waitForFinished(5000);
}

bool TPumpScene::Start() {
    WriteStampedIdf(dir, QStringLiteral("road.idf"), Definition());
    projectFile = WriteFile(dir, QStringLiteral("Road.qvp"), ProjectText(driveCom));
    const QString dump = WriteFile(dir, QStringLiteral("drive.txt"), Dump());
    if (!StartPtyDrive(tool, dump, driveCom))
        return false;
    // The drive's definition file, and the copied template's with it.
    Form().Session().Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
    Form().resize(1300, 700);
    if (!Show())
        return false;
    form->activateWindow();
    prompt.Always(EAsk::MsgDefault, [this](const TAsked& q) {
        boxes << q.Text;
        return 0;
    });
    prompt.Always(EAsk::ConfirmRead, IDOK);
    // The path is read when the chooser asks, so a test can change openFile between two openings.
    prompt.Always(EAsk::OpenFile, [this](const TAsked&) { return openFile; });
    RecordStatusLine();
    // The list is recorded before the answer is chosen, so a confirmation that ends in cancel is
    // in `confirmed` too, as one string per box.
    prompt.Always(EAsk::ConfirmWrite, [this](const TAsked& q) {
        TWriteConfirmation& c = *q.Confirmation;
        confirmed << Idents(c.ToWrite());
        return c.OkEnabled ? MrOK : MrCancel;
    });
    prompt.Always(EAsk::DirectMode, [this](const TAsked& q) {
        const QStringList& idents = q.Idents;
        // Appends the identifiers one by one, so the questions of several boxes run together in
        // one flat list.
        directQuestions << idents;
        return MrCancel;
    });
    return true;
}

// Null without a project or with an empty tree. P, and what looks parameters up through it, use
// the result unchecked, so they need the project open.
TInverter* TPumpScene::Pump() const {
    return form->Session().Project() ? form->Session().Project()->InvertersInTreeOrder().value(0) : nullptr;
}
TInvParam* TPumpScene::P(const char* ident) const {
    return Pump()->Params.FindByIdentifier(QLatin1String(ident));
}
QString TPumpScene::StatusLine() const { return form->findChild<QLabel*>(QStringLiteral("lbStatus"))->text(); }
bool TPumpScene::Idle() const { return BarIdle(Pump()); }
QString TPumpScene::Cell(const char* ident, int headerId) const { return TMainScene::Cell(P(ident), headerId); }
bool TPumpScene::Type(const char* ident, const QString& text) { return TMainScene::Type(P(ident), text); }

std::optional<qint32> TPumpScene::DriveValue(const char* ident) {
    TInvParam* p = P(ident);
    // Clearing the flag first makes the wait end on this read and not on an earlier one's value.
    // The wait keeps the event loop running; after 30 s without a value the result is empty.
    p->EELastRead.Valid = false;
    p->QueueRead(nullptr, 0);
    if (!QTest::qWaitFor([&] { return p->EELastRead.Valid; }, 30000))
        return std::nullopt;
    return p->EELastRead.Value;
}

// Stops with false at the first step that fails; each step needs the state the one before it left.
bool TPumpScene::OpenSelectOnLineRead() {
    openFile = projectFile;
    Action("acOpenProject")->trigger();
    if (!Pump() || !Pump()->BoundCommDriver)
        return false;
    TInverter* inv = Pump();
    // The click must have reached the project list, the control bar and the grid alike, since the
    // buttons pressed next act through that panel.
    if (!ClickViewInTree(inv->MasterGroup) || form->Session().Projects().ActiveInverter() != inv || Panel()->Inverter() != inv ||
        !form->GridOf(inv->MasterGroup))
        return false;
    if (!Press(ecbOnLine) || !QTest::qWaitFor([&] { return inv->OnLineModeValue() == eolmOnLine && Idle(); }, 30000))
        return false;
    if (!Press(ecbRead))
        return false;
    // Taken straight after the press, while the window is still up; if none is visible,
    // readProgress keeps its former text.
    if (TfrmProgress* progress = form->ProgressWindow(); progress && progress->isVisible())
        readProgress = progress->TitleLabel()->text();
    // Done once the values read are copied into the user settings.
    return QTest::qWaitFor([&] { return Idle() && !inv->HasReceptOfKind(erkReadAllAS) && Said(GetMLText(mlReadUSSuccess)); },
                           30000) &&
           Cell("A061", ehiActualValue) == QLatin1String("10");
}

} // namespace qvtest
