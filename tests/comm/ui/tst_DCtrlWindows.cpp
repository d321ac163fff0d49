// The distant-control windows against qv-relaysim: the status window with
// and without a configured user and with and without administrator rights,
// the administrator view's list, its placeholder and its selection across a
// refresh, and the edit dialog adding, editing and deleting users as the
// relay records them. A user added in the dialog logs in from a second
// client; once deleted, the login is refused. No password or digest shows
// on the status line, in the trace or in the relay's record.

#include "comm/DCtrlUserListModel.h"
#include "comm/DistantControl.h"
#include "comm/Phrase.h"
#include "comm/ui/frmDCtrlAdmin.h"
#include "comm/ui/frmDCtrlAdminEditUser.h"
#include "comm/ui/frmDCtrlStatus.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestDistantOwner.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The relay simulator with what it printed.
struct TRelay {
    QProcess Proc;
    QStringList Lines;
    quint16 Port = 0;

    // A case can leave early through a failed check, so the simulator is stopped here rather than
    // at the end of the case. Waiting after kill makes sure that the process has ended before Proc
    // is destroyed.
    ~TRelay() {
        if (Proc.state() != QProcess::NotRunning) {
            Proc.kill();
            Proc.waitForFinished(20000);
        }
    }
    bool Start(const QString& users) {
        // Port 0 lets the system choose a free port, so runs side by side do not collide. The
        // simulator then has to say which one it got.
        Proc.start(qvtest::ToolPath(QStringLiteral("qv-relaysim")),
                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--users"), users});
        if (!Proc.waitForStarted(20000))
            return false;
        QDeadlineTimer deadline(20000);
        // Ends when a whole line is there, when 20 s are over, or when the process has stopped, so
        // a simulator that fails at once does not cost the full wait.
        while (!Proc.canReadLine() && !deadline.hasExpired() && Proc.state() == QProcess::Running)
            Proc.waitForReadyRead(200);
        const QString line = QString::fromUtf8(Proc.readLine()).trimmed();
        // The prefix is 6 characters long, so "port: 40123" gives 40123. Any other first line, or
        // none, gives 0, and Start reports failure.
        Port = line.startsWith(QStringLiteral("port: ")) ? quint16(line.mid(6).toUInt()) : 0;
        return Port != 0;
    }
    void Read() {
        while (Proc.canReadLine())
            Lines << QString::fromUtf8(Proc.readLine()).trimmed();
    }
    bool Printed(const QString& line) {
        // Takes in new output first, then looks for the exact line among everything printed so
        // far. A line once printed stays found, so texts waited for must differ from earlier ones.
        Read();
        return Lines.contains(line);
    }
};

// The owner a client keeps, made before the client that asks it.
struct TOwnerHeld {
    qvtest::TTestDistantOwner Owner;
};

// A client that keeps its own owner.
class TOwningClient : private TOwnerHeld, public TDistantControl {
public:
    // The owner sits in a base class listed before TDistantControl because bases are built in that
    // order. As an ordinary member it would be built only after TDistantControl had been given its
    // address.
    TOwningClient(TMainServices& services, const TDistantControlEnv& env, const TDCtrlLogin& login,
                  TClock& clock)
        : TOwnerHeld{}, TDistantControl(services, env, &Owner, clock) {
        // Filled in after the client is built, but before the first tick, which is when a case
        // lets it start work.
        Owner.login = login;
    }
};

std::unique_ptr<TDistantControl> Client(TMainServices& services, TClock& clock, quint16 port,
                                        const QString& user, const QString& password,
                                        const QString& station) {
    TDistantControlEnv env;
    env.Host = QStringLiteral("127.0.0.1");
    env.Port = port;
    TDCtrlLogin login;
    login.UserName = user;
    // The client is given the digest; the password in plain goes no further than this function.
    login.PasswordDigest = HashPhrase(password);
    login.StationName = station;
    return std::make_unique<TOwningClient>(services, env, login, clock);
}

QString UsersFile(const QTemporaryDir& dir) {
    // Each line holds a name, a digest and the rights as a number. Rights 8 has bit 3 set, which
    // makes alice an administrator; bob has 0. The cases rely on bob having id 2 and on the next
    // user added getting 3.
    return qvtest::WriteFile(dir, QStringLiteral("users.txt"),
                             QStringLiteral("alice %1 8\nbob %2 0\n")
                                 .arg(HashPhrase(QStringLiteral("alice_pw1")),
                                      HashPhrase(QStringLiteral("bob_pw22")))
                                 .toLatin1());
}

template <class T> T* Child(QWidget* w, const char* name) {
    // Searches all levels below w by object name and gives null when there is no such child. A
    // misspelt name therefore ends in a null pointer at the caller.
    return w->findChild<T*>(QLatin1String(name));
}

} // namespace

class tst_DCtrlWindows : public QObject {
    Q_OBJECT

    TTestClock m_clock{1000};
    QTemporaryDir m_dir;
    // Not owned. A client has to be taken out before it is destroyed if more ticks follow, because
    // Tick calls every entry.
    QList<TDistantControl*> m_clients;
    QStringList m_lines; // status and trace lines
    std::unique_ptr<qvtest::TOwnServices> m_own;
    // Points to a relay that is local to the case, so init sets it back to null before the next
    // one.
    TRelay* m_relay = nullptr;

    void Tick() {
        // Each round moves the test clock by 30 ms and then gives the sockets about 2 ms of real
        // time. Test time therefore passes faster than real time, and the clients' time limits
        // come sooner than a watch would show.
        m_clock.Advance(30);
        for (TDistantControl* c : m_clients)
            c->Tick();
        QTest::qWait(2);
        if (m_relay)
            m_relay->Read();
    }
    bool TickUntil(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(20000);
        // The condition is checked before the first tick, so nothing moves when it already holds.
        // The 20 s limit is real time, not time on m_clock.
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            Tick();
        }
        return true;
    }
    // Until the client's login was answered (logged in or refused).
    bool LoginAnswered(TDistantControl& c) {
        // A refusal shows as a last error, so true means only that there was an answer; callers
        // check LoggedIn separately.
        return TickUntil([&] { return c.LoggedIn() || !c.Conn().LastError().isEmpty(); });
    }
    static qint32 CurrentId(TfrmDCtrlAdmin& view) {
        const TUserListItemData* user = view.Model().UserAt(view.Grid()->currentIndex().row());
        // 0 stands for no user, which is also the case when no row is selected or the row is the
        // placeholder.
        return user ? user->UserId : 0;
    }
    static void SelectRow(TfrmDCtrlAdmin& view, int row) {
        view.Grid()->setCurrentIndex(view.Model().index(row, 0));
    }
    // The edit dialog, typed into as a user would, then OK.
    static std::function<int(TfrmDCtrlAdminEditUser&)> Typing(const QString& name, const QString& password,
                                                              int admin, const QString& adminPassword,
                                                              QStringList* passFieldsAfter = nullptr) {
        // Everything is captured by value because the dialog runs later, when the arguments are
        // gone; the list behind passFieldsAfter must still exist then. A null name or password
        // leaves that field alone, and so does a negative admin for the check box.
        return [=](TfrmDCtrlAdminEditUser& d) {
            d.show();
            if (!name.isNull()) {
                Child<QLineEdit>(&d, "edUserName")->selectAll();
                QTest::keyClicks(Child<QLineEdit>(&d, "edUserName"), name);
            }
            if (!password.isNull()) {
                Child<QLineEdit>(&d, "edUserPass")->selectAll();
                // Removes the selected text even when the new password is empty, in which case
                // keyClicks would type nothing and the old text would stay.
                QTest::keyClick(Child<QLineEdit>(&d, "edUserPass"), Qt::Key_Delete);
                QTest::keyClicks(Child<QLineEdit>(&d, "edUserPass"), password);
            }
            // A click toggles the box, so it is made only when the box does not yet show the
            // wanted state.
            if (admin >= 0 && Child<QCheckBox>(&d, "cbAdmin")->isChecked() != (admin != 0))
                Child<QCheckBox>(&d, "cbAdmin")->click();
            QTest::keyClicks(Child<QLineEdit>(&d, "edAdminPass"), adminPassword);
            QTest::mouseClick(Child<QPushButton>(&d, "btOK"), Qt::LeftButton);
            // A dialog that refused the input stays open after OK. It is closed here so that the
            // runner returns Rejected instead of leaving it on the screen.
            if (d.isVisible())
                d.reject();
            // Read after the dialog has closed, so that the caller can check that both password
            // fields were emptied.
            if (passFieldsAfter)
                *passFieldsAfter = {Child<QLineEdit>(&d, "edUserPass")->text(),
                                    Child<QLineEdit>(&d, "edAdminPass")->text()};
            return d.result();
        };
    }

    // What the administrator does in the view: see the placeholder, add
    // dave, log him in, edit his administrator bit, delete him, see his
    // login refused.
    void AdminSession(TfrmDCtrlAdmin& view, TRelay& relay) {
        view.show();
        // The placeholder while the list is asked for; Edit and Delete
        // have no user to act on.
        QCOMPARE(view.Model().rowCount(), 1);
        QCOMPARE(view.Model().CellText(0, TDCtrlUserListModel::ecolName), GetMLText(mlRefreshingView));
        SelectRow(view, 0);
        bool asked = false;
        // This runner must not be called: with the placeholder selected, neither button may open
        // the dialog.
        view.EditRunner = [&](TfrmDCtrlAdminEditUser&) {
            asked = true;
            return int(QDialog::Rejected);
        };
        QTest::mouseClick(Child<QPushButton>(&view, "btEditUser"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(&view, "btDeleteUser"), Qt::LeftButton);
        QVERIFY(!asked);
        // The row count alone could match too early, so the refresh must be over as well before
        // the rows are read.
        QVERIFY(TickUntil([&] { return view.Model().rowCount() == 2 && !view.Model().Refreshing(); }));
        QCOMPARE(view.Model().CellText(0, TDCtrlUserListModel::ecolName), QStringLiteral("alice"));
        QCOMPARE(view.Model().CellText(1, TDCtrlUserListModel::ecolRights), QStringLiteral("0"));
        QCOMPARE(view.Model().CellText(1, TDCtrlUserListModel::ecolLastLogin), GetMLText(mlTimeIndicatorNever));

        // Add: dave, no administrator.
        QStringList fields;
        view.EditRunner = Typing(QStringLiteral("dave"), QStringLiteral("dave_pw4"), 0,
                                 QStringLiteral("alice_pw1"), &fields);
        QTest::mouseClick(Child<QPushButton>(&view, "btAddUser"), Qt::LeftButton);
        QCOMPARE(view.EditDialog()->windowTitle(), GetMLText(mlAdmnTitleAddUser));
        QCOMPARE(fields, (QStringList{QString(), QString()}));
        // The request has taken the digest by now, and the dialog must not keep it once it is
        // done.
        QVERIFY(view.EditDialog()->NewPassDigest.isEmpty());
        QVERIFY(TickUntil([&] { return relay.Printed(QStringLiteral("user added 3 dave rights 0")); }));
        QVERIFY(TickUntil([&] { return view.Model().rowCount() == 3; }));

        // The added user logs in from a second client.
        auto dave = Client(m_own->services, m_clock, relay.Port, QStringLiteral("dave"),
                           QStringLiteral("dave_pw4"), QStringLiteral("ST_D"));
        // Only clients in this list are ticked, so without this line dave's login would never make
        // progress.
        m_clients << dave.get();
        QVERIFY(LoginAnswered(*dave));
        QVERIFY(dave->LoggedIn());
        // dave is destroyed when this function ends, while m_clients lives on; from here on only
        // the administrator's client is ticked.
        m_clients.removeOne(dave.get());

        // Edit: only the administrator box; the password stays.
        SelectRow(view, 2);
        // Null name and password leave those fields as the dialog filled them, so the relay must
        // report rights 8 and the password as kept.
        view.EditRunner = Typing(QString(), QString(), 1, QStringLiteral("alice_pw1"));
        QTest::mouseClick(Child<QPushButton>(&view, "btEditUser"), Qt::LeftButton);
        QCOMPARE(view.EditDialog()->windowTitle(), FormatMLText(mlAdmnTitleEditUser, {QStringLiteral("3")}));
        QVERIFY(TickUntil([&] {
            return relay.Printed(QStringLiteral("user edited 3 dave rights 8 password kept"));
        }));
        // Moves the selection away before the new list arrives. Finding id 3 current again then
        // shows that the view restored it from the remembered id, not that the grid simply kept
        // its row.
        SelectRow(view, 0);
        QVERIFY(TickUntil([&] { return view.Model().CellText(2, TDCtrlUserListModel::ecolRights) == "8"; }));
        // The edited row is selected again after the refresh.
        QCOMPARE(CurrentId(view), 3);

        // Delete the last row: the one before it is selected afterwards.
        QString deleteInfo, deleteTitle;
        // The label and title are read before the dialog is worked, then the usual typing runs
        // with only the administrator's password. The strings are captured by reference and
        // compared after the click.
        view.EditRunner = [&](TfrmDCtrlAdminEditUser& d) {
            deleteInfo = Child<QLabel>(&d, "lbDeleteInfo")->text();
            deleteTitle = d.windowTitle();
            return Typing(QString(), QString(), -1, QStringLiteral("alice_pw1"))(d);
        };
        QTest::mouseClick(Child<QPushButton>(&view, "btDeleteUser"), Qt::LeftButton);
        QCOMPARE(deleteInfo, FormatMLText(mlAdmnSureToDeleteUs, {QStringLiteral("dave")}));
        QCOMPARE(deleteTitle, FormatMLText(mlAdmnTitleDelUserId, {QStringLiteral("3")}));
        // The row to be deleted cannot be selected afterwards, so the view already remembers bob's
        // id, 2, before the relay has answered.
        QCOMPARE(view.RememberedId(), 2);
        QVERIFY(TickUntil([&] { return relay.Printed(QStringLiteral("user deleted 3 dave")); }));
        QVERIFY(TickUntil([&] { return view.Model().rowCount() == 2 && !view.Model().Refreshing(); }));
        QCOMPARE(CurrentId(view), 2);

        // The deleted user cannot log in any more.
        auto again = Client(m_own->services, m_clock, relay.Port, QStringLiteral("dave"),
                            QStringLiteral("dave_pw4"), QStringLiteral("ST_D2"));
        m_clients << again.get();
        // An answer is expected here too, but this time it has to be the refusal, which the next
        // check makes sure of.
        QVERIFY(LoginAnswered(*again));
        QVERIFY(!again->LoggedIn());
        QVERIFY(relay.Printed(QStringLiteral("login refused dave at ST_D2")));
        m_clients.removeOne(again.get());
    }

private slots:
    void init() {
        m_lines.clear();
        m_clients.clear();
        m_relay = nullptr;
        m_own = std::make_unique<qvtest::TOwnServices>();
        m_own->services.DeveloperMode = true;
        m_own->services.LoggingAllowed = true;
        connect(&m_own->services, &TMainServices::statusLine, this, [this](const QString& t) { m_lines << t; });
        connect(&m_own->services, &TMainServices::logLine, this, [](const QString&) {});
        connect(&m_own->services, &TMainServices::traceLine, this, [this](const QString& t) { m_lines << t; });
    }
    void cleanup() {
        // Disconnected before the services are destroyed, so nothing they still report on the way
        // down is recorded.
        disconnect(&m_own->services, nullptr, this, nullptr);
        m_own.reset();
    }

    // Adding, editing and deleting users, each as the relay records it, the
    // selection across each refresh, and the logins of the added user.
    void usersAddedEditedDeleted() {
        // Declared first and so destroyed last: the window and the client are gone before the
        // simulator is stopped.
        TRelay relay;
        QVERIFY(relay.Start(UsersFile(m_dir)));
        m_relay = &relay;
        qvtest::TScriptedPrompt prompt(m_own->services);
        auto admin = Client(m_own->services, m_clock, relay.Port, QStringLiteral("alice"),
                            QStringLiteral("alice_pw1"), QStringLiteral("ST_A"));
        m_clients = {admin.get()};
        QVERIFY(TickUntil([&] { return admin->LoggedIn(); }));

        TfrmDCtrlStatus status(m_own->services, admin.get(), nullptr, [] { return true; });
        status.show();
        QVERIFY(Child<QPushButton>(&status, "btAdministrate")->isVisible());
        QVERIFY(Child<QLabel>(&status, "lbDCtrlStatus")->text().startsWith(GetMLText(mlDCtrlLoginOk)));

        bool ran = false;
        // Runs in place of the dialog's own modal loop, so the session can work the view and tick
        // the clients itself. The click below returns only after this function has.
        status.AdminRunner = [&](TfrmDCtrlAdmin& view) {
            ran = true;
            AdminSession(view, relay);
            view.close();
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(Child<QPushButton>(&status, "btAdministrate"), Qt::LeftButton);
        // Without this check a button that opens nothing would let the case pass with none of the
        // session's checks made.
        QVERIFY(ran);
        // A failed check inside AdminSession returns from that function alone, so the failure has
        // to be asked for here to end the case.
        if (QTest::currentTestFailed())
            return;

        // Neither the passwords nor their digests showed anywhere.
        const QStringList secrets{QStringLiteral("dave_pw4"), QStringLiteral("alice_pw1"),
                                  HashPhrase(QStringLiteral("dave_pw4")),
                                  HashPhrase(QStringLiteral("alice_pw1")),
                                  ScramblePhrase(HashPhrase(QStringLiteral("dave_pw4")))};
        for (const QString& secret : secrets) {
            for (const QString& line : m_lines + relay.Lines)
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
        QVERIFY(prompt.Verify());
    }

    // What the dialog refuses, with the text it says so with; it stays open.
    void refusals_data() {
        QTest::addColumn<int>("editId");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("adminPassword");
        QTest::addColumn<QString>("text");
        // An id of 0 means adding a user. Six characters are refused as too short, while the eight
        // of "dave_pw4" get past that check and run into the next one, the missing administrator
        // password.
        QTest::newRow("add, empty password") << 0 << "" << "alice_pw1" << GetMLText(mlAdmnPassShort);
        QTest::newRow("add, six characters") << 0 << "abc123" << "alice_pw1" << GetMLText(mlAdmnPassShort);
        QTest::newRow("add, no admin password") << 0 << "dave_pw4" << "" << GetMLText(mlAdmnPassNeeded);
        QTest::newRow("edit, no admin password") << 5 << "dave_pw5" << "" << GetMLText(mlAdmnPassNeeded);
        // The hyphen is the character refused; the underscore in the other passwords is allowed.
        // Length and administrator password are in order, so only the alphabet can stop this row.
        QTest::newRow("add, character outside the alphabet")
            << 0 << "dave-pw4" << "alice_pw1" << QStringLiteral("Phrase contains unallowed char");
    }
    void refusals() {
        QFETCH(int, editId);
        QFETCH(QString, password);
        QFETCH(QString, adminPassword);
        QFETCH(QString, text);
        qvtest::TScriptedPrompt prompt(m_own->services);
        prompt.Expect(qvtest::EAsk::MessageBox, text, IDOK);
        TfrmDCtrlAdminEditUser dialog(m_own->services);
        // The id is set before Prepare, and SetUser comes after it, the same order in which
        // editDigests uses the dialog.
        dialog.EditUserId = editId;
        dialog.Prepare();
        if (editId)
            dialog.SetUser(QStringLiteral("dave"), false);
        dialog.show();
        Child<QLineEdit>(&dialog, "edUserName")->clear();
        QTest::keyClicks(Child<QLineEdit>(&dialog, "edUserName"), QStringLiteral("dave"));
        Child<QLineEdit>(&dialog, "edUserPass")->clear();
        QTest::keyClicks(Child<QLineEdit>(&dialog, "edUserPass"), password);
        QTest::keyClicks(Child<QLineEdit>(&dialog, "edAdminPass"), adminPassword);
        QTest::mouseClick(Child<QPushButton>(&dialog, "btOK"), Qt::LeftButton);
        QVERIFY(prompt.Verify());
        QVERIFY(dialog.isVisible());
        // A refused input must not leave a full digest behind that could still be sent.
        QVERIFY(dialog.NewPassDigest.size() != DigestLengthForTest);
        // The refusal is also reported on the status line or in the trace, not just in the message
        // box.
        QVERIFY(m_lines.contains(text));
        // Masked while typed; cleared when the dialog closes.
        QCOMPARE(Child<QLineEdit>(&dialog, "edUserPass")->echoMode(), QLineEdit::Password);
        QCOMPARE(Child<QLineEdit>(&dialog, "edAdminPass")->echoMode(), QLineEdit::Password);
        QTest::mouseClick(Child<QPushButton>(&dialog, "btCancel"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QVERIFY(Child<QLineEdit>(&dialog, "edUserPass")->text().isEmpty());
        QVERIFY(Child<QLineEdit>(&dialog, "edAdminPass")->text().isEmpty());
    }

    // An edit that changes nothing ends as cancelled; after a change the
    // admin confirmation shows, and an untouched password goes as "-!!-".
    void editDigests() {
        TfrmDCtrlAdminEditUser dialog(m_own->services);
        dialog.EditUserId = 4;
        dialog.Prepare();
        dialog.SetUser(QStringLiteral("erin"), false);
        dialog.show();
        // The administrator's password is asked for only once something has changed, so the panel
        // starts hidden.
        QVERIFY(!Child<QWidget>(&dialog, "pnAdminConfirmation")->isVisible());
        QTest::mouseClick(Child<QPushButton>(&dialog, "btOK"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        // The same dialog object is used again, so it has to be prepared and filled anew for each
        // run.
        dialog.Prepare();
        dialog.SetUser(QStringLiteral("erin"), false);
        dialog.show();
        QCOMPARE(Typing(QString(), QString(), 1, QStringLiteral("alice_pw1"))(dialog), int(QDialog::Accepted));
        QCOMPARE(dialog.NewPassDigest, QStringLiteral("-!!-"));
        QCOMPARE(dialog.AdminPassDigest, HashPhrase(QStringLiteral("alice_pw1")));
        // Checking the administrator box sets bit 3, which is 8; with the box clear the rights are
        // 0, as in the adding run below.
        QCOMPARE(dialog.NewRights, 8);
        dialog.ClearSecrets();
        QVERIFY(dialog.AdminPassDigest.isEmpty());

        // Adding sends both digests.
        dialog.EditUserId = 0;
        dialog.Prepare();
        QCOMPARE(Typing(QStringLiteral("fay"), QStringLiteral("fay_pw66"), 0, QStringLiteral("alice_pw1"))(dialog),
                 int(QDialog::Accepted));
        QCOMPARE(dialog.NewPassDigest, HashPhrase(QStringLiteral("fay_pw66")));
        QCOMPARE(dialog.UserName(), QStringLiteral("fay"));
        QCOMPARE(dialog.NewRights, 0);
    }

    // The status window: not configured, and Administrate only with rights
    // bit 3.
    void statusWindow_data() {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("administrate");
        QTest::newRow("not configured") << false << QString() << QString() << false;
        QTest::newRow("administrator") << true << "alice" << "alice_pw1" << true;
        QTest::newRow("no rights bit 3") << true << "bob" << "bob_pw22" << false;
    }
    void statusWindow() {
        QFETCH(bool, configured);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, administrate);
        TRelay relay;
        QVERIFY(relay.Start(UsersFile(m_dir)));
        // Stays null in the row without a configured user, and the status window has to cope with
        // that.
        std::unique_ptr<TDistantControl> client;
        if (configured) {
            client = Client(m_own->services, m_clock, relay.Port, user, password,
                            QStringLiteral("ST_S"));
            m_clients = {client.get()};
            QVERIFY(TickUntil([&] { return client->LoggedIn(); }));
        }
        TfrmDCtrlStatus status(m_own->services, client.get(), nullptr,
                               [configured] { return configured; });
        status.show();
        QCOMPARE(status.windowTitle(), QStringLiteral("Status of connections"));
        QCOMPARE(Child<QLabel>(&status, "lbDCtrlNotConfiged")->isVisible(), !configured);
        QCOMPARE(Child<QLabel>(&status, "lbDCtrlStatus")->isVisible(), configured);
        QCOMPARE(Child<QLabel>(&status, "lbDCtrlLastErrorStatus")->isVisible(), configured);
        QCOMPARE(Child<QPushButton>(&status, "btAdministrate")->isVisible(), administrate);
        if (client) {
            // A dropped connection hides Administrate.
            client->OnDisconnect();
            QVERIFY(!Child<QPushButton>(&status, "btAdministrate")->isVisible());
        }

        // The station controls of an inverter on another station.
        status.CreateStationControls(QStringLiteral("ST_B"));
        QCOMPARE(Child<QLabel>(&status, "lbDStationStatus")->text(),
                 GetMLText(mlDCtrlStStatOf) + QStringLiteral(" \"ST_B\":"));
        QCOMPARE(Child<QPushButton>(&status, "btDStation0")->text(), GetMLText(mlDCtrlStRestartDrv));
        QCOMPARE(Child<QPushButton>(&status, "btDStation1")->text(), GetMLText(mlDCtrlStRestartPc));
        // The third button stands at x 250, 15 pixels below the label's height: a label 17 high
        // puts it at y 32.
        QCOMPARE(Child<QPushButton>(&status, "btDStation2")->geometry(), QRect(250, Child<QLabel>(&status, "lbDStationStatus")->height() + 15, 100, 31));
        status.FreeStationControls();
        // No event loop runs in between, so the label must be gone as soon as FreeStationControls
        // returns.
        QVERIFY(!Child<QLabel>(&status, "lbDStationStatus"));
    }

private:
    static constexpr int DigestLengthForTest = phrase::DigestLength;
};

// Widgets need a full QApplication, which this macro creates; the guiless variant would not do
// here.
QTEST_MAIN(tst_DCtrlWindows)
#include "tst_DCtrlWindows.moc"
