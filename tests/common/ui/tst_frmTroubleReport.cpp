/*
 * Tests the error report window, a view on a TTroubleReport that exists apart from it and can
 * collect lines before the window does. Lines may come in through the window or directly into the
 * report, and the memo must show both in one order. The report also carries the request to be
 * shown, which the window raises and clears.
 */
#include "common/TroubleReport.h"
#include "common/ui/frmTroubleReport.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class TestfrmTroubleReport : public QObject {
    Q_OBJECT
private slots:
    void memoShowsEveryLineInOrder();
    void creationAndShowingClearTheRequest();
    void okAndEscapeClose_data();
    void okAndEscapeClose();
    void clearEmptiesTheMemoAndTheErrorMark();
};

void TestfrmTroubleReport::memoShowsEveryLineInOrder() {
    TTroubleReport report;
    report.AddLine(QStringLiteral("Unknown key \"Colour\" in section [Drive]"));
    TfrmTroubleReport window(report);
    window.AddError(QStringLiteral("Check line of drive.idf does not match"));
    report.AddLine(QStringLiteral("Alias P9 unknown")); // added behind the window's back
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Error report"));
    // One line was there before the window, one came through it and one went past it; all three
    // appear in the order they were added.
    QCOMPARE(window.MemoText(), QStringLiteral("Unknown key \"Colour\" in section [Drive]\n"
                                               "Check line of drive.idf does not match\n"
                                               "Alias P9 unknown"));
    QVERIFY(window.findChild<QPlainTextEdit*>(QStringLiteral("memMem"))->isReadOnly());
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(report.HasErrors);
}

void TestfrmTroubleReport::creationAndShowingClearTheRequest() {
    TTroubleReport report;
    report.AddLine(QStringLiteral("line"));
    report.RequestShow();
    TfrmTroubleReport window(report);
    // The request made beforehand is dropped when the window is constructed, before anything has
    // been shown.
    QVERIFY(!report.ShowRequested);
    window.RequestShow();
    QVERIFY(report.ShowRequested);
    // Showing the window fulfils the request, so it must not remain set and bring the window up
    // again.
    window.show();
    QVERIFY(!report.ShowRequested);
}

void TestfrmTroubleReport::okAndEscapeClose_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("OK") << false;
    QTest::newRow("Esc") << true;
}

void TestfrmTroubleReport::okAndEscapeClose() {
    QFETCH(bool, escape);
    TTroubleReport report;
    TfrmTroubleReport window(report);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (escape)
        QTest::keyClick(&window, Qt::Key_Escape);
    else
        window.findChild<QPushButton*>(QStringLiteral("btOK"))->click();
    QVERIFY(!window.isVisible());
}

void TestfrmTroubleReport::clearEmptiesTheMemoAndTheErrorMark() {
    TTroubleReport report;
    TfrmTroubleReport window(report);
    window.AddError(QStringLiteral("bad menu"));
    // Clearing through the window empties the report behind it as well, both its lines and its
    // error mark.
    window.Clear();
    QVERIFY(!report.HasErrors);
    QVERIFY(report.Lines().isEmpty());
    QVERIFY(window.MemoText().isEmpty());
    window.RequestShow(); // nothing to show: no request
    QVERIFY(!report.ShowRequested);
}

QTEST_MAIN(TestfrmTroubleReport)
#include "tst_frmTroubleReport.moc"
