// The choice of one inverter of a project opened as a template: the names
// listed, OK needing a selection, a double click taking a name, Cancel none.

#include "project/ui/frmPrjAsTemplateChoice.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

// Runs the choice dialog through one way of answering per data row. Each row names the list row to
// select, the button or double click to use, and the expected outcome. The test builds a fresh
// dialog of three names, acts on it, then checks whether it closed and which index it reports.
class TestfrmPrjAsTemplateChoice : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
};

void TestfrmPrjAsTemplateChoice::answers_data() {
    QTest::addColumn<int>("select");   // row selected first; -1 none
    QTest::addColumn<QString>("how");  // "ok", "double", "cancel"
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("chosen");
    QTest::newRow("OK takes the selected name") << 1 << "ok" << true << 1;
    QTest::newRow("OK without a selection stays open") << -1 << "ok" << false << -1;
    QTest::newRow("a double click takes its name") << 2 << "double" << true << 2;
    QTest::newRow("Cancel takes none") << 0 << "cancel" << true << -1;
}

void TestfrmPrjAsTemplateChoice::answers() {
    QFETCH(int, select);
    QFETCH(QString, how);
    TfrmPrjAsTemplateChoice dialog(QStringLiteral("Open &Project As Template..."),
                                   {QStringLiteral("Pump"), QStringLiteral("Fan"), QStringLiteral("Mixer")});
    // The ampersand that marks a menu shortcut must be gone from the title.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Open Project As Template..."));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lbInverters"));
    QVERIFY(list);
    QCOMPARE(list->count(), 3);
    // Shown without exec(), which would block here until the dialog closed.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With -1 the list stays as the dialog opened it, so that row also fails if a name is
    // preselected.
    if (select >= 0)
        list->setCurrentRow(select);
    if (how == QLatin1String("double")) {
        QListWidgetItem* item = list->item(select);
        // The rectangle is in viewport coordinates, so the clicks go to the viewport, not the
        // list.
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        dialog.findChild<QPushButton*>(how == QLatin1String("ok") ? QStringLiteral("btOK")
                                                                  : QStringLiteral("btCancel"))
            ->click();
    }
    QTEST(!dialog.isVisible(), "closed");
    QTEST(dialog.Chosen(), "chosen");
}

QTEST_MAIN(TestfrmPrjAsTemplateChoice)
#include "tst_frmPrjAsTemplateChoice.moc"
