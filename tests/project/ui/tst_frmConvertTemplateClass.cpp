/*
 * Checks the window that shows a conversion report: what SetReport puts into the title and the
 * text, and which result each way of closing gives. showsTheReport works on a dialog it never
 * shows, while answers runs once for each row of answers_data, on a fresh, visible dialog.
 */
#include "common/MLConst.h"
#include "project/ui/frmConvertTemplateClass.h"

#include <QPushButton>
#include <QTest>

class TestfrmConvertTemplateClass : public QObject {
    Q_OBJECT
private slots:
    void showsTheReport();
    void answers_data();
    void answers();
};

void TestfrmConvertTemplateClass::showsTheReport() {
    TfrmConvertTemplateClass dialog;
    dialog.SetReport(QString(), {QStringLiteral("Converting from"), QStringLiteral("KT52 (EU)")});
    // Without a title of its own the report gets the caption stored under mlConvFormDefTitle; a
    // given title is taken as it is, as the second SetReport shows.
    QCOMPARE(dialog.windowTitle(), GetMLText(mlConvFormDefTitle));
    QCOMPARE(dialog.ReportText(), QStringLiteral("Converting from\nKT52 (EU)"));
    dialog.SetReport(QStringLiteral("Convert Pump to..."), {});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Convert Pump to..."));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
}

void TestfrmConvertTemplateClass::answers_data() {
    QTest::addColumn<QString>("button"); // empty: Escape
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "btOK" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "btCancel" << int(QDialog::Rejected);
    QTest::newRow("Esc") << "" << int(QDialog::Rejected);
}

void TestfrmConvertTemplateClass::answers() {
    QFETCH(QString, button);
    QFETCH(int, result);
    TfrmConvertTemplateClass dialog;
    dialog.SetReport(QString(), {QStringLiteral("line")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // -1 is neither Accepted (1) nor Rejected (0), so the result compared below can only come from
    // the button or the key.
    dialog.setResult(-1);
    if (button.isEmpty())
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.findChild<QPushButton*>(button)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
}

QTEST_MAIN(TestfrmConvertTemplateClass)
#include "tst_frmConvertTemplateClass.moc"
