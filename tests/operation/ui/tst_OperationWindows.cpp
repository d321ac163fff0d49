// The operation windows as the user sees them, offscreen: their texts, the
// answer each button gives, and the details memos.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/OperationPrompt.h"
#include "operation/ui/OperationWindows.h"
#include "operation/ui/frmEnableRemoteControl.h"
#include "operation/ui/frmMsgConfirmDirectMode.h"
#include "operation/ui/frmMsgConfirmRead.h"
#include "operation/ui/frmMsgConfirmWriteToInverter.h"
#include "operation/ui/frmMsgStoppingInverter.h"
#include "operation/ui/frmMsgVersionCompatyMode.h"
#include "support/OwnContexts.h"
#include "views/ui/frmMsgAPPGNeeded.h"
#include "views/ui/frmMsgOffLineStoreNeeded.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

#include <functional>

namespace {

// Opens the window without a nested loop, presses the button and answers
// the window's result.
int Press(QDialog* dialog, const QString& button) {
    dialog->open();
    auto* b = dialog->findChild<QAbstractButton*>(button);
    if (!b)
        return -1;
    b->click();
    return dialog->result();
}

// Presses the button once the window shows: inside the window's own modal
// loop, which runs the queued click first.
class TPressWhenShown : public QObject {
public:
    TPressWhenShown(QDialog* dialog, QString button) : m_button(std::move(button)) {
        dialog->installEventFilter(this);
    }
    int Shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            ++Shown;
            auto* b = watched->findChild<QAbstractButton*>(m_button);
            QMetaObject::invokeMethod(watched, [b] { if (b) b->click(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QString m_button;
};

// Runs `act` from the event loop once a window of class TWindow shows,
// whenever that window is made.
template <class TWindow> class TWhenShown : public QObject {
public:
    explicit TWhenShown(std::function<void()> act) : m_act(std::move(act)) { qApp->installEventFilter(this); }
    int Shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<TWindow*>(watched)) {
            ++Shown;
            QMetaObject::invokeMethod(this, m_act, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_act;
};

QString Label(const QDialog* dialog) {
    const QLabel* label = dialog->findChild<QLabel*>(QStringLiteral("lbMessage"));
    return label ? label->text() : QString();
}

} // namespace

class tst_OperationWindows : public QObject {
    Q_OBJECT

    // The operation context of the confirmations: no settings store.
    qvtest::TOwnOperationContext m_operation;

private slots:
    // Every button of every window gives its modal result.
    void buttons_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("read OK") << "read" << "btOK" << 1;
        QTest::newRow("read Cancel") << "read" << "btCancel" << 2;
        QTest::newRow("direct Read") << "direct" << "btRead" << 6;
        QTest::newRow("direct Write") << "direct" << "btWrite" << 8;
        QTest::newRow("direct Cancel") << "direct" << "btCancel" << 2;
        QTest::newRow("compatibility OK") << "compat" << "btOK" << 1;
        QTest::newRow("compatibility Cancel") << "compat" << "btCancel" << 2;
        QTest::newRow("stopping Stop") << "stopping" << "btOKStopInv" << 1;
        QTest::newRow("stopping Cancel") << "stopping" << "btCancel" << 2;
        QTest::newRow("store-needed Stop&Store") << "store" << "btStopAndStore" << 8;
        QTest::newRow("store-needed Ignore") << "store" << "btIgnore" << 1;
        QTest::newRow("store-needed Cancel") << "store" << "btCancel" << 2;
        QTest::newRow("APPG OK") << "appg" << "btOK" << 1;
        QTest::newRow("write Cancel") << "write" << "btCancel" << 2;
        QTest::newRow("remote Cancel") << "remote" << "btCancel" << 2;
    }
    void buttons() {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(int, result);
        TOperationWindows w(nullptr);
        QDialog* dialogs[] = {w.ConfirmRead(),      w.DirectMode(), w.Compatibility(),
                              w.StoppingInverter(), w.StoreNeeded(), w.AppgNeeded(),
                              w.ConfirmWrite(),     w.RemoteControl()};
        const QStringList names{"read", "direct", "compat", "stopping",
                                "store", "appg",   "write",  "remote"};
        QCOMPARE(Press(dialogs[names.indexOf(window)], button), result);
    }

    // The texts come from the message table with its "\n\r" line breaks
    // shown as line breaks.
    void messagesShowLineBreaks() {
        TOperationWindows w(nullptr);
        const QString read = FormatMLText(MLWarnReading, {QStringLiteral("Drive")});
        w.ConfirmRead()->SetMessage(read);
        QCOMPARE(Label(w.ConfirmRead()),
                 QStringLiteral("Changes in User settings will be lost on Inverter \"Drive\".\n"
                                "Do you want to continue?"));
        w.StoreNeeded()->SetMessage(GetMLText(mlGoOffLineStrNded));
        QVERIFY(!Label(w.StoreNeeded()).contains(QLatin1Char('\r')));
        QCOMPARE(Label(w.StoreNeeded()).count(QLatin1Char('\n')), 4);
        // Closing the read confirmation leaves "?".
        Press(w.ConfirmRead(), QStringLiteral("btOK"));
        QCOMPARE(Label(w.ConfirmRead()), QStringLiteral("?"));
    }

    // The store-needed notice names its buttons as they are shown, with
    // one "&" (a label shows "&&" as it stands).
    void storeNeededNamesItsButtons() {
        TOperationWindows w(nullptr);
        w.StoreNeeded()->SetMessage(GetMLText(mlGoOffLineStrNded));
        const QString text = Label(w.StoreNeeded());
        QVERIFY2(!text.contains(QLatin1String("&&")), qPrintable(text));
        for (const char* name : {"btStopAndStore", "btIgnore", "btCancel"}) {
            QString shown = w.StoreNeeded()->findChild<QAbstractButton*>(QLatin1String(name))->text();
            shown.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'));
            shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
            QVERIFY2(text.contains(QStringLiteral("Press ") + shown + QLatin1Char(' ')), qPrintable(shown));
        }
        QVERIFY(!text.contains(QLatin1String("Press OK")));
    }

    // The store-needed notice has no close button; Escape stays on-line.
    void storeNeededEscapeCancels() {
        TOperationWindows w(nullptr);
        TfrmMsgOffLineStoreNeeded* notice = w.StoreNeeded();
        QVERIFY(!(notice->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(notice->windowTitle(), QStringLiteral("Write to inverter"));
        notice->open();
        QTest::keyClick(notice, Qt::Key_Escape);
        QCOMPARE(notice->result(), 2);
        QVERIFY(!notice->isVisible());
        QCOMPARE(notice->findChild<QAbstractButton*>(QStringLiteral("btStopAndStore"))->text(),
                 QStringLiteral("Stop&&Store"));
    }

    // The APPG notice opens with its list hidden; Details shows it and hides
    // it again. The same list twice is shown once by the inverter, and an
    // open notice is not opened again.
    void appgDetails() {
        TOperationWindows w(nullptr);
        TfrmMsgAPPGNeeded* notice = w.AppgNeeded();
        notice->Fill(GetMLText(mlACParAPPGFailZ41), {QStringLiteral("b031"), QStringLiteral("C001")});
        notice->open();
        QVERIFY(!notice->DetailsShown());
        QCOMPARE(notice->MessageText(),
                 QStringLiteral("Action process parameter is changed.\nTo apply changes power "
                                "off/on the inverter."));
        notice->btDetailsClick();
        QVERIFY(notice->DetailsShown());
        QCOMPARE(notice->DetailsText(), GetMLText(mlACParDetailsTitle) + QStringLiteral("\nb031\nC001"));
        notice->btDetailsClick();
        QVERIFY(!notice->DetailsShown());
        notice->btOKClick();
        QCOMPARE(notice->result(), 1);
    }

    void directModeDetails() {
        TOperationWindows w(nullptr);
        TfrmMsgConfirmDirectMode* d = w.DirectMode();
        d->SetMessage(GetMLText(MLDirectReadWrite));
        d->FillDetails({QStringLiteral("A001"), QStringLiteral("A002")});
        d->open();
        QVERIFY(!d->DetailsShown());
        d->btDetailsClick();
        QVERIFY(d->DetailsShown());
        QCOMPARE(d->DetailsText(), GetMLText(mlDirectMDetailsCapt) + QStringLiteral("\nA001, A002"));
        QVERIFY(d->MessageText().startsWith(QStringLiteral("Entering direct mode.\nParameters")));
    }

    // The write confirmation shows its model; the motor-data box puts the
    // motor data into the write and enables OK.
    void writeConfirmationFollowsItsBoxes() {
        TOperationWindows w(nullptr);
        TWriteConfirmation c(m_operation);
        c.Message = GetMLText(mlWrtieConfirm);
        c.MotorBox = {true, false};
        c.UpdateDetails();
        TfrmMsgConfirmWriteToInverter* window = w.ConfirmWrite();
        window->Bind(&c);
        window->open();
        QVERIFY(!window->OkEnabled());
        QCOMPARE(window->DetailsText(),
                 GetMLText(mlWriteDetailsCapt) + QLatin1Char('\n') + GetMLText(mlWriteDetailsNothing));
        auto* motor = window->findChild<QCheckBox*>(QStringLiteral("cbOverwriteHparams"));
        QVERIFY(motor->isEnabled());
        QVERIFY(!window->findChild<QCheckBox*>(QStringLiteral("cbVexoWriteAsWell"))->isEnabled());
        QCOMPARE(window->MessageText(), QStringLiteral("Writing to inverter\nDo you want to continue?"));
        QCOMPARE(Press(window, QStringLiteral("btCancel")), 2);
    }

    // The remote-control choice: a box already remote is checked and
    // disabled; OK follows the other box.
    void remoteControlOk() {
        TOperationWindows w(nullptr);
        TRemoteControlChoice choice;
        choice.Freq = {false, true};
        choice.Run = {true, false};
        choice.FreqCaption = QStringLiteral("Frequency control (A001=3)");
        choice.RunCaption = QStringLiteral("Run control (A002=3)");
        TfrmEnableRemoteControl* window = w.RemoteControl();
        window->Bind(&choice);
        window->open();
        QVERIFY(!window->OkEnabled());
        QCOMPARE(window->FreqCaption(), QStringLiteral("Frequency control (A001=3)"));
        window->findChild<QCheckBox*>(QStringLiteral("cbRunControl"))->click();
        QVERIFY(choice.Run.Checked);
        QVERIFY(window->OkEnabled());
        QCOMPARE(Press(window, QStringLiteral("btOK")), 1);
    }

    void compatibilityLines() {
        TOperationWindows w(nullptr);
        TCompatibilityInfo info{QStringLiteral("KT52-015"), QStringLiteral("KT52-015"),
                                QStringLiteral("1.2"), QStringLiteral("1.4"),
                                QStringLiteral("Not supported:\r\nA001")};
        w.Compatibility()->Fill(info);
        QCOMPARE(w.Compatibility()->LinesText(), QStringLiteral("KT52-015|1.2|KT52-015|1.4"));
        QCOMPARE(w.Compatibility()->DetailsText(), QStringLiteral("Not supported:\nA001"));
    }

    // Installed, the windows close the stop question when an inverter leaves
    // on-line operation; uninstalled or gone, that reaches nothing of them.
    void installFillsTheQuestions() {
        TMainServices services;
        TOperationContext operation(services);
        {
            TOperationWindows w(nullptr);
            w.Install(operation);
            w.StoppingInverter()->show();
            emit operation.OnLineOperationEnded(nullptr);
            QVERIFY(!w.StoppingInverter()->isVisible());
            QCOMPARE(w.StoppingInverter()->result(), 2);

            w.Uninstall();
            w.StoppingInverter()->setResult(0);
            w.StoppingInverter()->show();
            emit operation.OnLineOperationEnded(nullptr);
            QVERIFY(w.StoppingInverter()->isVisible());
            w.Install(operation);
        }
        emit operation.OnLineOperationEnded(nullptr); // the windows are gone
    }

    // No window is made before it is asked for: a notice never made is not
    // open. The stop question asked after the windows were installed is made
    // over the owner, and an inverter leaving on-line operation closes it.
    void windowsAreMadeWhenFirstAskedFor() {
        TMainServices services;
        TOperationContext operation(services);
        TOperationPrompt prompt(services, nullptr);
        services.SetPrompt(&prompt);
        QWidget owner;
        {
            TOperationWindows w(&owner);
            prompt.Windows = &w;
            w.Install(operation);
            emit operation.OnLineOperationEnded(nullptr);
            QVERIFY(!w.StoreNeededVisible());
            QVERIFY(owner.findChildren<QDialog*>().isEmpty());

            TWhenShown<TfrmMsgStoppingInverter> ended([&] { emit operation.OnLineOperationEnded(nullptr); });
            QCOMPARE(services.ConfirmStopInverter(QStringLiteral("Stop the drive?"), QString()), IDCANCEL);
            QCOMPARE(ended.Shown, 1);
            const QList<QDialog*> made = owner.findChildren<QDialog*>();
            QCOMPARE(made.size(), 1);
            QCOMPARE(made.first(), w.StoppingInverter());
            QCOMPARE(w.StoppingInverter()->result(), 2);
        }
        services.ResetPrompt(&prompt);
    }

    // The program's prompt asks the read confirmation and the stop question
    // in these windows, with their texts, and answers the button pressed;
    // once the windows have gone it asks as the plain widget prompt does.
    void promptAsksInTheWindows() {
        TMainServices services;
        TOperationPrompt prompt(services, nullptr);
        services.SetPrompt(&prompt);
        {
            TOperationWindows w(nullptr);
            prompt.Windows = &w;
            TPressWhenShown read(w.ConfirmRead(), QStringLiteral("btCancel"));
            QCOMPARE(services.ConfirmRead(QStringLiteral("Overwrite the edits?")), 2);
            QCOMPARE(read.Shown, 1);
            TPressWhenShown stop(w.StoppingInverter(), QStringLiteral("btOKStopInv"));
            QCOMPARE(services.ConfirmStopInverter(QStringLiteral("Stop the drive?"),
                                                  QStringLiteral("A001")),
                     1);
            QCOMPARE(stop.Shown, 1);
            QCOMPARE(w.StoppingInverter()->DetailsText(), QStringLiteral("A001"));
            TWriteConfirmation c(m_operation);
            c.Message = GetMLText(mlWrtieConfirm);
            c.UpdateDetails();
            TPressWhenShown write(w.ConfirmWrite(), QStringLiteral("btCancel"));
            QCOMPARE(prompt.ConfirmWrite(c), MrCancel);
            QCOMPARE(write.Shown, 1);
        }
        QVERIFY(!prompt.Windows);
        QCOMPARE(services.ConfirmStopInverter(QStringLiteral("Stop the drive?"), QString()), IDCANCEL);
        TWriteConfirmation c(m_operation);
        QCOMPARE(prompt.ConfirmWrite(c), PromptNotAsked);
        services.ResetPrompt(&prompt);
    }
};

QTEST_MAIN(tst_OperationWindows)
#include "tst_OperationWindows.moc"
