#include "drivemodel/InvParam.h"
// The main window's settings command and its side of the remote update: the
// dialog opened from the menu and by another program's request, its OK
// reaching the window; the install question at closing, which an answer
// given within 15 s spares.

#include "support/HttpFixture.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/Settings.h"
#include "common/ui/frmMsgDefault.h"
#include "inverter/Inverter.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "common/OptionKeys.h"
#include "shell/Remoteupdate.h"
#include "shell/WebDownload.h"
#include "shell/ui/UpdateCommand.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmConfig.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using qvtest::EAsk;

namespace {

TfrmMsgDefault* ShownQuestion() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* question = qobject_cast<TfrmMsgDefault*>(w); question && question->isVisible())
            return question;
    return nullptr;
}

} // namespace

class tst_UpdateCommand : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void settingsReachTheWindow() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        TfrmMain& form = *s.form;
        const bool units = form.Session().Settings()->Flag(TOptionKey::ShowUnits);
        const bool lines = form.Session().Settings()->Flag(TOptionKey::UseProductionLine);
        int shown = 0;
        form.DialogRunner() = [&shown](QDialog* dialog) {
            auto* config = qobject_cast<TfrmConfig*>(dialog);
            if (!config)
                return 0;
            ++shown;
            config->show();
            config->findChild<QCheckBox*>(QStringLiteral("cbShowUnits"))->click();
            config->findChild<QCheckBox*>(QStringLiteral("cbUseProductionLine"))->click();
            config->findChild<QComboBox*>(QStringLiteral("cbSerialPort"))->setCurrentIndex(shown == 1 ? 4 : 0);
            config->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
            return config->result();
        };
        QAction* settings = s.Action("mnuSettings");
        QVERIFY(settings);
        QCOMPARE(settings->shortcut(), QKeySequence(Qt::Key_F8));
        settings->trigger();
        QCOMPARE(shown, 1);
        QCOMPARE(form.Session().InverterContext().ParamSwitches().ShowUnits, !units); // the unit texts follow
        QCOMPARE(form.Session().Settings()->Flag(TOptionKey::UseProductionLine), !lines);
        QCOMPARE(form.Session().Settings()->Flag(TOptionKey::ShowUnits), !units);
        // Inverters on port 0 follow the default serial port.
        QCOMPARE(form.Session().InverterContext().DefaultComPort(), 5);
        // Another program's request opens it too.
        QCoreApplication::postEvent(&form, new QEvent(WM_MYMSG_SHOWSETTINGS));
        QTRY_COMPARE(shown, 2);
        QCOMPARE(form.Session().InverterContext().ParamSwitches().ShowUnits, units);
        QCOMPARE(form.Session().Settings()->Flag(TOptionKey::ShowUnits), units);
    }

    // The About box shows the update's panel; with no list configured the
    // check goes nowhere. The box is made when first asked for and shows
    // the panel as the update left it.
    void aboutShowsTheUpdatePanel() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        TfrmMain& form = *s.form;
        QVERIFY(TUpdateCommand::Of(form) && TUpdateCommand::Of(form)->Update());
        QVERIFY(!form.findChild<TfrmAbout*>());
        QVERIFY(form.Session().Config().UserConfig().UpdateListURL.isEmpty());
        // The session's wait after the start-up runs out.
        form.Session().StartUpdateCheckCountdown(TQvSession::HousekeepingMs);
        form.Session().HousekeepingTick(TQvSession::HousekeepingMs);
        auto* info = form.AboutWindow()->findChild<QLabel*>(QStringLiteral("lbUpdateInfo"));
        QVERIFY(info);
        QCOMPARE(info->text(), GetMLText(mlUpdNotStarted));
        TUpdateCommand::Of(form)->Update()->SetInfo(QStringLiteral("news"), false);
        QCOMPARE(info->text(), QStringLiteral("news"));
    }

    // An update found before the About box is first made: the box, made
    // then, shows the install button with the update's notes as its hint.
    void aboutMadeLaterShowsTheInstallButton() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        s.prompt.Always(EAsk::MsgDefault, IDCANCEL); // the install question at closing
        TfrmMain& form = *s.form;
        QVERIFY(!form.findChild<TfrmAbout*>());
        TRemoteupdate* update = TUpdateCommand::Of(form)->Update();
        // The list's newest version was downloaded before and is still there.
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("q-2.0.bin"));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("two") == 3);
        file.close();
        update->SetStored(QStringLiteral("2.0"), kept, QStringLiteral("stored notes"));
        qvtest::THttpFixture server;
        QVERIFY(server.Listening());
        server.Serve(QStringLiteral("/list.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuorvelInfo>\n  <updateentry>\n"
                     "    <vernum>2.0</vernum>\n    <date>2026-12-01</date>\n"
                     "    <downloadurl>" + server.Url(QStringLiteral("/q-2.0.bin")).toUtf8() + "</downloadurl>\n"
                     "    <changes><![CDATA[two]]></changes>\n  </updateentry>\n</QuorvelInfo>\n");
        QSignalSpy done(&update->Download(), &TWebDownload::done);
        update->Check(QStringLiteral("1.0"), server.Url(QStringLiteral("/list.xml")));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QTRY_VERIFY(update->InstallButtonShown());

        auto* button = form.AboutWindow()->findChild<QPushButton*>(QStringLiteral("btUpdInstall"));
        QVERIFY(button);
        QVERIFY(!button->isHidden() && button->isEnabled());
        QVERIFY(!update->InstallButtonHint().isEmpty());
        QCOMPARE(button->toolTip(), update->InstallButtonHint());
    }

    // An update is ready: closing asks whether to install it, unless the
    // question was answered within the last 15 s; "Install now" keeps the
    // window open (the queued installation closes it again).
    void installQuestionAtClosing_data() {
        QTest::addColumn<bool>("answeredBefore");
        QTest::addColumn<int>("answer"); // of the question at closing; 0: not asked
        QTest::addColumn<bool>("closes");
        QTest::newRow("answered \"Install later\" just before") << true << 0 << true;
        QTest::newRow("asked, install later") << false << int(IDCANCEL) << true;
        QTest::newRow("asked, install now") << false << int(IDOK) << false;
    }
    void installQuestionAtClosing() {
        QFETCH(bool, answeredBefore);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        TfrmMain& form = *s.form;
        TUpdateCommand* command = TUpdateCommand::Of(form);
        QVERIFY(command);
        command->UpdateNotification(1);
        QVERIFY(s.Action("acInstallUpdate")->isVisible());
        TfrmMsgDefault* question = ShownQuestion();
        QVERIFY(question);
        if (answeredBefore) {
            question->findChild<QPushButton*>(QStringLiteral("btUpdInstallLater"))->click();
            QVERIFY(command->Update()->Answered);
        } else {
            question->hide();
            s.prompt.Expect(EAsk::MsgDefault, QString(), answer);
        }
        QCOMPARE(form.close(), closes);
        QVERIFY(s.prompt.Verify());
        QCOMPARE(form.isVisible(), !closes);
        question->close();
        // The scene's own closing asks nothing more.
        s.Action("acInstallUpdate")->setVisible(false);
    }

    // A downloaded update is kept in settings 2613 to 2615 (version,
    // installer, change notes); the update made at the next start takes
    // them back.
    void downloadedUpdateIsKeptInItsSettings() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        TfrmMain& form = *s.form;
        TUpdateCommand* command = TUpdateCommand::Of(form);
        QVERIFY(command);
        const QString installer = form.Session().Config().DataFolders().User + QStringLiteral("q-2.0.bin");
        command->Update()->SetStored(QStringLiteral("2.0"), installer, QStringLiteral("Faster reads"));
        command->UpdateNotification(1);
        TSettings& settings = *form.Session().Settings();
        QCOMPARE(settings.Option(TOptionKey::UpdateVersion).toString(), QStringLiteral("2.0"));
        QCOMPARE(settings.Option(TOptionKey::UpdateInstaller).toString(), installer);
        QCOMPARE(settings.Option(TOptionKey::UpdateNotes).toString(), QStringLiteral("Faster reads"));
        if (TfrmMsgDefault* question = ShownQuestion())
            question->close();
        s.Action("acInstallUpdate")->setVisible(false);
        TUpdateCommand next(form.Session(), form);
        QCOMPARE(next.Update()->StoredVersion(), QStringLiteral("2.0"));
        QCOMPARE(next.Update()->StoredNotes(), QStringLiteral("Faster reads"));
    }
};

QTEST_MAIN(tst_UpdateCommand)
#include "tst_UpdateCommand.moc"
