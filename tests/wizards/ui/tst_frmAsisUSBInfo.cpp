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
#include <QSignalSpy>
#include <QTextDocument>
#include <QTest>

#include <memory>

class TestfrmAsisUSBInfo : public QObject {
    Q_OBJECT
    qvtest::TOwnServices m_own;
    // The inverters' program: a project is open.
    qvtest::TTestInverterContext m_program{m_own.services};

    // The window's context with `inv` the project's only and active inverter.
    TfrmAsisUSBInfo::TContext ContextFor(TInverter& inv) {
        TfrmAsisUSBInfo::TContext context;
        context.Inverters = &m_program;
        context.ActiveInverter = [&inv] { return &inv; };
        context.InProject = [&inv](const TInverter* i) { return i == &inv; };
        return context;
    }

private slots:
    void init() { m_program.projectOpen = true; }
    void cleanup() { qvtest::RunDeferredCalls(m_own.services); }
    void startStopAndCloseReleases();
    void fastLinesAreShownTogether();
    void otherClassStaysUnbound();
};

void TestfrmAsisUSBInfo::startStopAndCloseReleases() {
    TInverter inv(QStringLiteral("Usb"), false, nullptr, m_program);
    inv.SetInvClass(eicMQ52);
    TfrmAsisUSBInfo form(ContextFor(inv));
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

// A read-out adds a line per reply, far more than a user can read: the lines
// that come while one was just shown are shown together at the next showing,
// every one of them, in order.
void TestfrmAsisUSBInfo::fastLinesAreShownTogether() {
    TInverter inv(QStringLiteral("Usb"), false, nullptr, m_program);
    inv.SetInvClass(eicMV52);
    TfrmAsisUSBInfo form(ContextFor(inv));
    form.show();
    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("memBulk"));
    QVERIFY(memo);
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btDumpStart")), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QStringLiteral("--Bulk Auslesen Start 1--"));

    QSignalSpy shown(memo, &QPlainTextEdit::textChanged);
    TAsisUSBInfo& readOut = form.ReadOut();
    constexpr int Replies = 200;
    for (int i = 0; i < Replies; ++i) {
        QVERIFY(readOut.NextRequest());
        readOut.AltCommReceived(QByteArray(1, char(i & 1)));
    }
    QCOMPARE(readOut.Lines().size(), Replies + 1);
    const QString all = readOut.Lines().join(QLatin1Char('\n'));
    QTRY_COMPARE(memo->toPlainText(), all);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(memo->document()->blockCount(), Replies + 1);

    // Stop is shown at once, with whatever waited before it.
    readOut.NextRequest();
    readOut.AltCommReceived(QByteArray(1, '\1'));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btDumpStop")), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), readOut.Lines().join(QLatin1Char('\n')));
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral("\n--Bulk Auslesen Stop--")));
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
