/*
 * Tests the notice that a parameter cannot be written, along its way from the services through the
 * installed prompt to the window. The same call also feeds the status line and the log, which work
 * even when no window may appear. The remaining test closes the window by its button and by
 * Escape.
 */
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/WidgetPrompt.h"
#include "common/ui/frmMsgParamNotwriteAble.h"
#include "support/ScriptedPrompt.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestfrmMsgParamNotwriteAble : public QObject {
    Q_OBJECT
private slots:
    void refusedWriteReachesWindowStatusAndLog();
    void okAndEscapeClose_data();
    void okAndEscapeClose();
    void serviceInstanceShowsNoWindow();
};

void TestfrmMsgParamNotwriteAble::refusedWriteReachesWindowStatusAndLog() {
    TMainServices svc;
    QStringList status, log;
    TfrmMsgParamNotwriteAble window;
    // The window is the context object, so the connection ends with it, before the lists that the
    // lambda writes to are destroyed.
    connect(&svc, &TMainServices::statusLine, &window, [&status](const QString& t) { status << t; });
    connect(&svc, &TMainServices::logLine, &window, [&log](const QString& t) { log << t; });
    TWidgetPrompt prompt(svc, nullptr);
    // The prompt shows the notice in this window, so the test can inspect it directly.
    prompt.ParamWindow = &window;
    svc.SetPrompt(&prompt);
    const QString text = FormatMLText(MLParamCannotDuringRun, {QStringLiteral("F001")});
    QCOMPARE(text, QStringLiteral("F001 cannot be written during RUN"));
    svc.ShowParamNotWriteable(text);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());
    QCOMPARE(window.windowTitle(), QStringLiteral("Write User setting"));
    QCOMPARE(window.MessageText(), text);
    QCOMPARE(status, QStringList{text});
    QCOMPARE(log, QStringList{text});
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // A second refusal while it shows replaces the text.
    svc.ShowParamNotWriteable(QStringLiteral("A004 cannot be written during RUN"));
    QCOMPARE(window.MessageText(), QStringLiteral("A004 cannot be written during RUN"));
    // Takes the prompt out of the services before it is destroyed: it is declared after svc and
    // therefore goes first.
    svc.ResetPrompt(&prompt);
}

void TestfrmMsgParamNotwriteAble::okAndEscapeClose_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("OK") << false;
    QTest::newRow("Esc") << true;
}

void TestfrmMsgParamNotwriteAble::okAndEscapeClose() {
    QFETCH(bool, escape);
    TfrmMsgParamNotwriteAble window;
    window.ShowMessage(QStringLiteral("b031 cannot be written during RUN"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (escape)
        QTest::keyClick(&window, Qt::Key_Escape);
    else
        window.findChild<QPushButton*>(QStringLiteral("btOK"))->click();
    QVERIFY(!window.isVisible());
}

void TestfrmMsgParamNotwriteAble::serviceInstanceShowsNoWindow() {
    TMainServices svc;
    QStringList status;
    connect(&svc, &TMainServices::statusLine, [&status](const QString& t) { status << t; });
    qvtest::TScriptedPrompt prompt(svc);
    svc.ServiceInstance = true;
    // As a service instance the call must stop short of the prompt, whose record stays empty, yet
    // the status line still receives the text once.
    svc.ShowParamNotWriteable(QStringLiteral("x"));
    QCOMPARE(prompt.NotWriteable, QStringList());
    QCOMPARE(status.size(), 1);
}

QTEST_MAIN(TestfrmMsgParamNotwriteAble)
#include "tst_frmMsgParamNotwriteAble.moc"
#include "support/ScriptedPrompt.h"
