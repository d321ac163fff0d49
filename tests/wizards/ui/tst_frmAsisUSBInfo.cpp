// The USB read-out window: it binds to a USB drive's inverter on show and
// takes slot 6, lists the start and stop lines with the English captions,
// and on closing stops the read-out and gives the slot up; another class
// leaves it unbound.

#include "common/MLConst.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"
#include "wizards/ui/frmAsisUSBInfo.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ui/ShownWhole.h"
#include "support/TestInverterContext.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

class TestfrmAsisUSBInfo : public QObject {
    Q_OBJECT
    qvtest::TOwnServices m_own;
    // The inverters' program: a project is open.
    qvtest::TTestInverterContext m_program{m_own.services};

private slots:
    void init() { m_program.projectOpen = true; }
    void cleanup() { qvtest::RunDeferredCalls(m_own.services); }
    void startStopAndCloseReleases();
    void otherClassStaysUnbound();
};

void TestfrmAsisUSBInfo::startStopAndCloseReleases() {
    TInverter inv(QStringLiteral("Usb"), false, nullptr, m_program);
    inv.SetInvClass(eicMQ52);
    TfrmAsisUSBInfo::TContext context;
    context.Inverters = &m_program;
    context.ActiveInverter = [&inv] { return &inv; };
    context.InProject = [&inv](const TInverter* i) { return i == &inv; };
    TfrmAsisUSBInfo form(std::move(context));
    form.show();
    QCOMPARE(form.ReadOut().Inverter(), &inv);
    QVERIFY(inv.AltClients().FindAltCommData(eacAsisUSBInfo));
    // The header names the inverter the window reads.
    auto* bound = form.findChild<QLabel*>(QStringLiteral("lbBoundInv"));
    QVERIFY(bound);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString cut = qvtest::ClippedBy(*bound);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    QVERIFY2(bound->text().startsWith(QStringLiteral("[Usb")), qPrintable(bound->text()));

    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("memBulk"));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btDumpStart")), Qt::LeftButton);
    QCOMPARE(form.ReadOut().State(), TAsisUSBInfo::Coils);
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btDumpStop")), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QStringLiteral("--Bulk Auslesen Start 1--\n--Bulk Auslesen Stop--"));
    form.close();
    QCOMPARE(form.ReadOut().State(), TAsisUSBInfo::Idle);
    QVERIFY(!inv.AltClients().FindAltCommData(eacAsisUSBInfo));
    QCOMPARE(form.ReadOut().Inverter(), nullptr);
}

void TestfrmAsisUSBInfo::otherClassStaysUnbound() {
    TInverter inv(QStringLiteral("Serial"), false, nullptr, m_program);
    TfrmAsisUSBInfo::TContext context;
    context.Inverters = &m_program;
    context.ActiveInverter = [&inv] { return &inv; };
    context.InProject = [](const TInverter*) { return true; };
    TfrmAsisUSBInfo form(std::move(context));
    form.show();
    QCOMPARE(form.ReadOut().Inverter(), nullptr);
    QVERIFY(!inv.AltClients().FindAltCommData(eacAsisUSBInfo));
    // Never bound: the header says so.
    auto* bound = form.findChild<QLabel*>(QStringLiteral("lbBoundInv"));
    QVERIFY(bound);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString cut = qvtest::ClippedBy(*bound);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    QCOMPARE(bound->text(), QStringLiteral("<none>"));
}

QTEST_MAIN(TestfrmAsisUSBInfo)
#include "tst_frmAsisUSBInfo.moc"
