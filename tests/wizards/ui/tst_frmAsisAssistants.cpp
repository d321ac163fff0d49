// The windows of the auto-tuning and initialisation assistants, offscreen:
// what they show of their assistant (pages, the rotation warning, the
// observation buttons, Start's state and the option pairs), Start and
// Cancel through their buttons, and the close rules the auto-tuning window
// applies when it closes.

#include "drivemodel/OnLineMode.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "wizards/ui/frmAsisAutotuning.h"
#include "wizards/ui/frmAsisInitInv.h"

#include "support/DriveStandIn.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

class tst_frmAsisAssistants : public QObject {
    Q_OBJECT
private slots:
    void autotuningPagesAndClose();
    void autotuningRefusesOtherClasses();
    void initInvOptionsAndStart();
};

void tst_frmAsisAssistants::autotuningPagesAndClose() {
    qvtest::TOwnServices own;
    // The inverters' program: a project is open.
    qvtest::TTestInverterContext program{own.services};
    program.projectOpen = true;
    QTemporaryDir dir;
    TTestClock clock(1000);
    auto inv = qvtest::LoadTestInverter(dir, QStringLiteral("MV52"), program, clock, {}, {});
    QVERIFY(inv);
    QStringList bar;
    TfrmAsisAutotuning::TContext context;
    context.Inverters = &program;
    context.ActiveInverter = [&inv] { return inv.get(); };
    context.InProject = [](const TInverter*) { return true; };
    // The control bar the assistant presses: each command is recorded.
    struct TRecorder final : TAsisAutotuningOwner {
        explicit TRecorder(QStringList& pressed) : bar(pressed) {}
        void PressBar(TInverter*, int command) override { bar << QString::number(command); }
        QStringList& bar;
    } recorder(bar);
    context.Assistant.Owner = &recorder;
    TfrmAsisAutotuning window(own.services, context);
    window.show();
    QVERIFY(inv->AltClients().FindAltCommData(eacAsisAutotuning));
    // The header names the inverter the window works.
    auto* bound = window.findChild<QLabel*>(QStringLiteral("lbBoundInv"));
    QVERIFY(bound && bound->isVisible());
    QVERIFY2(bound->text().startsWith(QLatin1Char('[') + inv->Name()), qPrintable(bound->text()));
    auto* pn1 = window.findChild<QWidget*>(QStringLiteral("pn1"));
    auto* warn = window.findChild<QWidget*>(QStringLiteral("pnWarnRotation"));
    auto* with = window.findChild<QRadioButton*>(QStringLiteral("rbWithRotation"));
    auto* start = window.findChild<QPushButton*>(QStringLiteral("btStart"));
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("btCancelClose"));
    QVERIFY(pn1 && warn && with && start && cancel);
    QVERIFY(pn1->isVisible());
    QVERIFY(!warn->isVisible());
    QVERIFY(start->isVisible() && start->isEnabled());
    with->click();
    QVERIFY(warn->isVisible());
    QCOMPARE(window.Assistant().Method(), 2);

    start->click();
    QCOMPARE(window.Assistant().Step(), 10);
    QCOMPARE(bar, QStringList{QString::number(ecbOnLine)});
    cancel->click();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.Assistant().Step(), 0);
    // Not running yet: no Stop/Reset; the inverter was off-line before Start.
    QCOMPARE(bar, (QStringList{QString::number(ecbOnLine), QString::number(ecbOffLine)}));
    qvtest::RunDeferredCalls(own.services);
    QVERIFY(!inv->AltClients().FindAltCommData(eacAsisAutotuning));

    // The next show starts again from the method page, without rotation.
    window.show();
    QVERIFY(pn1->isVisible());
    QVERIFY(!warn->isVisible());
    QCOMPARE(window.Assistant().Method(), 1);
    window.close();
}

void tst_frmAsisAssistants::autotuningRefusesOtherClasses() {
    qvtest::TOwnServices own;
    // The inverters' program: a project is open.
    qvtest::TTestInverterContext program{own.services};
    program.projectOpen = true;
    QTemporaryDir dir;
    TTestClock clock(1000);
    auto inv = qvtest::LoadTestInverter(dir, QStringLiteral("KT63"), program, clock, {}, {});
    QVERIFY(inv);
    TfrmAsisAutotuning::TContext context;
    context.Inverters = &program;
    context.ActiveInverter = [&inv] { return inv.get(); };
    context.InProject = [](const TInverter*) { return true; };
    TfrmAsisAutotuning window(own.services, context);
    window.show();
    QVERIFY(!inv->AltClients().FindAltCommData(eacAsisAutotuning));
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("btStart"))->isEnabled());
    window.close();
}

void tst_frmAsisAssistants::initInvOptionsAndStart() {
    qvtest::TOwnServices own;
    // The inverters' program: a project is open.
    qvtest::TTestInverterContext program{own.services};
    program.projectOpen = true;
    QTemporaryDir dir;
    TTestClock clock(1000);
    auto inv = qvtest::LoadTestInverter(dir, QStringLiteral("BEX-9"), program, clock, {}, {});
    QVERIFY(inv);
    TfrmAsisInitInv::TContext context;
    context.Inverters = &program;
    context.ActiveInverter = [&inv] { return inv.get(); };
    context.InProject = [](const TInverter*) { return true; };
    TfrmAsisInitInv window(own.services, context);
    window.show();
    auto* trip = window.findChild<QCheckBox*>(QStringLiteral("cbClearTripHistory"));
    auto* vexo = window.findChild<QCheckBox*>(QStringLiteral("cbClearVexo"));
    auto* calib = window.findChild<QCheckBox*>(QStringLiteral("cbClearCalib_C08x"));
    auto* ok = window.findChild<QPushButton*>(QStringLiteral("btOK"));
    auto* b049 = window.findChild<QCheckBox*>(QStringLiteral("cbB049Option"));
    QVERIFY(trip && vexo && calib && ok && b049);
    QVERIFY(!calib->isVisible());
    QVERIFY(!b049->isVisible());
    QVERIFY(!vexo->isEnabled()); // level 3: no sequence program
    QVERIFY(!ok->isEnabled());
    trip->click();
    QVERIFY(ok->isEnabled());
    ok->click();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.Assistant().Step(), 1);
    QCOMPARE(window.Assistant().Mode(), 1);
}

QTEST_MAIN(tst_frmAsisAssistants)
#include "tst_frmAsisAssistants.moc"
