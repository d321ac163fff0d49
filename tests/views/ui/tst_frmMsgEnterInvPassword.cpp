// The drive's password prompt: the right password unlocks the parameters, a
// wrong one is reported and the prompt stays; the password is typed hidden
// and reaches neither the status line, the log nor a message box.

#include "common/MainServices.h"
#include "support/GridTestInverter.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"
#include "views/ui/frmMsgEnterInvPassword.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

namespace {

// Makes acceptance visible to the test: PasswordAccepted clears Locked, and prompt() reads that
// flag as the verdict.
class TLockedInverter : public TGridTestInverter {
public:
    void PasswordAccepted() override { Locked = false; }
};

} // namespace

class TestfrmMsgEnterInvPassword : public QObject {
    Q_OBJECT

private slots:
    void prompt_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("inProject");
        QTest::addColumn<bool>("unlocked");
        // The typed text is read as hexadecimal, with or without the $ and in either case: both
        // "$1A2B" and "1a2b" must match 0x1A2B, while "$1A2C" is one too high.
        QTest::newRow("right, with $") << "$1A2B" << true << true;
        QTest::newRow("right, plain") << "1a2b" << true << true;
        QTest::newRow("wrong") << "$1A2C" << true << false;
        QTest::newRow("no number") << "zz" << true << false;
        // The password is right here, so only the project check can keep the inverter locked.
        QTest::newRow("inverter no longer in the project") << "$1A2B" << false << false;
    }
    void prompt() {
        QFETCH(QString, typed);
        QFETCH(bool, inProject);
        QFETCH(bool, unlocked);
        TLockedInverter inv;
        inv.Locked = true;
        TInvParam* protect = inv.Add(RTestParam{QStringLiteral("IDENT_Protect")});
        // The value last read from the drive is what the typed text has to match.
        protect->EELastRead = RInverterValue::Of(0x1A2B);
        TInvParam* row = inv.Add(RTestParam{QStringLiteral("IDENT_Password")});
        qvtest::TOwnServices own;
        TMainServices& services = own.services;
        inv.UserServices = &services;
        QStringList seen;
        QObject listener;
        // The listener is declared after the list it fills, so it is destroyed first and its
        // connections end before the list goes.
        for (auto signal : {&TMainServices::statusLine, &TMainServices::logLine, &TMainServices::traceLine})
            connect(&services, signal, &listener, [&](const QString& t) { seen << t; });
        qvtest::TScriptedPrompt boxes(services);
        // Answering IDOK at once keeps a message box from blocking the run; the caption is kept
        // too, since it could also leak the password.
        boxes.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked& q) {
            seen << q.Text << q.Caption;
            return IDOK;
        });

        TfrmMsgEnterInvPassword prompt(services);
        prompt.Inverter = &inv;
        prompt.InverterInProject = [&](const TParamOwner* i) { return inProject && i == &inv; };
        prompt.show();
        QCOMPARE(prompt.findChild<QLabel*>(QStringLiteral("lbMessage"))->text(),
                 QStringLiteral("Inv1 is password protected, enter password:"));
        auto* edit = prompt.findChild<QLineEdit*>(QStringLiteral("edPassword"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, typed);
        prompt.grab().save(QDir::temp().filePath(QStringLiteral("qv-password.png")));
        prompt.btOKClick();
        // Runs the event loop until no deferred call is pending, so the checks below see the final
        // state.
        QTRY_COMPARE(services.PendingCalls(), qsizetype(0));

        QCOMPARE(!inv.Locked, unlocked);
        QCOMPARE(prompt.isVisible(), !unlocked);
        // An accepted password leaves valid values in both parameters; a rejected one must leave
        // neither valid.
        QCOMPARE(protect->UserSetting.Valid, unlocked);
        QCOMPARE(row->GetPrimaryAS().Valid, unlocked);
        if (unlocked)
            QCOMPARE(row->GetPrimaryAS().Value, 0x1A2B);
        // With the inverter out of the project, no message is demanded.
        if (inProject && !unlocked)
            QVERIFY(seen.contains(QStringLiteral("The password is incorrect")));
        // Once checked, the typed text is gone from the box; it was never
        // shown or logged.
        if (inProject)
            QCOMPARE(edit->text(), QString());
        // Case is ignored so that "1a2b" echoed as "1A2B" is still caught.
        for (const QString& line : seen)
            QVERIFY2(!line.contains(typed, Qt::CaseInsensitive), qPrintable(line));
    }
};

QTEST_MAIN(TestfrmMsgEnterInvPassword)
#include "tst_frmMsgEnterInvPassword.moc"
