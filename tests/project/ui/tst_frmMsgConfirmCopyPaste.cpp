// The "Copy Parameters" window: the message in bold above the rows to be
// copied; a second preparation follows the first after a blank line; OK
// copies, Cancel and Escape do not, and closing empties the list.

#include "project/ui/frmMsgConfirmCopyPaste.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// The tests look controls up by object name, so renaming lbMessage, memDetails_, btOK or btCancel
// in the dialog breaks them although the window looks the same.
class TestfrmMsgConfirmCopyPaste : public QObject {
    Q_OBJECT
private slots:
    void showsTheQuestion();
    void answers_data();
    void answers();
};

void TestfrmMsgConfirmCopyPaste::showsTheQuestion() {
    TfrmMsgConfirmCopyPaste dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Copy Parameters"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("lbMessage"));
    // The pointer is tested first, so a missing label fails the check instead of being
    // dereferenced.
    QVERIFY(label && label->font().bold());
    QVERIFY(dialog.findChild<QPlainTextEdit*>(QStringLiteral("memDetails_"))->isReadOnly());

    // The heading above the rows is simply the first entry of the list; the entries are joined
    // with line feeds.
    dialog.PrepareInfoMessage(QStringLiteral("Copy Parameters from \"Pump\" to \"Fan\""),
                              {QStringLiteral("Following parameters will be copied:"), QStringLiteral("A001 (7Hz)")});
    QCOMPARE(label->text(), QStringLiteral("Copy Parameters from \"Pump\" to \"Fan\""));
    QCOMPARE(dialog.DetailsText(), QStringLiteral("Following parameters will be copied:\nA001 (7Hz)"));
    dialog.PrepareInfoMessage(QStringLiteral("second"), {QStringLiteral("A002 (1)")});
    QCOMPARE(dialog.DetailsText(),
             QStringLiteral("Following parameters will be copied:\nA001 (7Hz)\n\nA002 (1)"));
    // Without this call the text goes on growing with each preparation.
    dialog.ClearDetails();
    QCOMPARE(dialog.DetailsText(), QString());
}

void TestfrmMsgConfirmCopyPaste::answers_data() {
    QTest::addColumn<QString>("button"); // empty: Escape
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "btOK" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "btCancel" << int(QDialog::Rejected);
    QTest::newRow("Esc") << "" << int(QDialog::Rejected);
}

void TestfrmMsgConfirmCopyPaste::answers() {
    QFETCH(QString, button);
    QFETCH(int, result);
    TfrmMsgConfirmCopyPaste dialog;
    dialog.PrepareInfoMessage(QStringLiteral("message"), {QStringLiteral("A001 (1)")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A fresh dialog already has the result Rejected (0), so Cancel and Escape would pass without
    // doing anything; -1 rules that out.
    dialog.setResult(-1);
    if (button.isEmpty())
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.findChild<QPushButton*>(button)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    // Holds for OK as well: whoever needs the rows after the window has closed must have kept
    // them, as DetailsText is empty by then.
    QCOMPARE(dialog.DetailsText(), QString());
}

QTEST_MAIN(TestfrmMsgConfirmCopyPaste)
#include "tst_frmMsgConfirmCopyPaste.moc"
