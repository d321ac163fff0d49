/*
 * Runs a trouble report through short sequences of calls and checks its lines, error count, error
 * flag and show request afterwards. The sequences are strings of step letters, which one loop
 * turns into calls on a fresh report.
 */
#include "common/TroubleReport.h"

#include <QTest>

// Each step of a row: 'L' AddLine, 'E' AddError, 'C' Clear, 'R' RequestShow,
// 'S' the window shows (it clears the request).
class tst_TroubleReport : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void clearKeepsPendingRequest();
};

void tst_TroubleReport::sequences_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("hasErrors");
    QTest::addColumn<bool>("showRequested");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("errors");
    QTest::newRow("nothing") << "" << false << false << 0 << 0;
    // A request on an empty report is not kept, so ShowRequested stays false.
    QTest::newRow("request without lines") << "R" << false << false << 0 << 0;
    QTest::newRow("lines only") << "LLR" << false << true << 2 << 0;
    QTest::newRow("error") << "CER" << true << true << 1 << 1;
    // Errors are lines too: L, E and L give 3 lines, 1 of them an error.
    QTest::newRow("error among lines") << "LELR" << true << true << 3 << 1;
    QTest::newRow("clear after error") << "EC" << false << false << 0 << 0;
    QTest::newRow("clear then line") << "ECLR" << false << true << 1 << 0;
    // Showing resets only the request. The error line is still there, so the second R can set it
    // again.
    QTest::newRow("shown, then a second request") << "ERSR" << true << true << 1 << 1;
    QTest::newRow("shown") << "ERS" << true << false << 1 << 1;
}

void tst_TroubleReport::sequences() {
    QFETCH(QString, steps);
    TTroubleReport report;
    int n = 0;
    for (QChar step : steps) {
        const QString text = QStringLiteral("line %1").arg(++n);
        switch (step.toLatin1()) {
        case 'L': report.AddLine(text); break;
        case 'E': report.AddError(text); break;
        case 'C': report.Clear(); break;
        case 'R': report.RequestShow(); break;
        case 'S': report.ShowRequested = false; break;
        }
    }
    QTEST(report.HasErrors, "hasErrors");
    QTEST(report.ShowRequested, "showRequested");
    // QTEST needs the same type as the column, hence the cast from the container's size to int.
    QTEST(int(report.Lines().size()), "lines");
    QTEST(report.ErrorCount(), "errors");
    QCOMPARE(report.Texts().size(), report.Lines().size());
}

// A request stays until the window has dealt with it, even when the report
// is cleared for the next load meanwhile.
void tst_TroubleReport::clearKeepsPendingRequest() {
    TTroubleReport report;
    report.AddLine(QStringLiteral("first"));
    report.AddError(QStringLiteral("second"));
    QCOMPARE(report.Texts(), (QStringList{"first", "second"}));
    QVERIFY(!report.Lines()[0].IsError);
    QVERIFY(report.Lines()[1].IsError);
    report.RequestShow();
    // The report is empty from here on. A new request would now be refused, but the one already
    // made must survive.
    report.Clear();
    QVERIFY(report.ShowRequested);
    QVERIFY(!report.HasErrors);
}

QTEST_GUILESS_MAIN(tst_TroubleReport)
#include "tst_TroubleReport.moc"
