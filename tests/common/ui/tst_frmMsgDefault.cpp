/*
 * Tests the message window TfrmMsgDefault together with TMsgDefaultWindows, the list that makes
 * the windows, keeps them and frees them. A test creates a window of some kind, clicks a button or
 * presses Escape, and reads the outcome from the window itself and through MsgDefaultAnswer. Other
 * tests follow what leaves the window: status and log lines sent through the services, and calls
 * to the owner that made the request. The windows are stamped from a clock that the tests advance
 * by hand, so the rules about age need no real waiting. The list outlives the single test, which
 * is why cleanup must leave its windows hidden and old.
 */
#include "common/Clock.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/frmMsgDefault.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace {

// Finds a child by its object name, so the layouts must keep these names. An unknown name gives
// null, and the callers here use the result without checking it.
QPushButton* Button(TfrmMsgDefault* w, const char* name) {
    return w->findChild<QPushButton*>(QLatin1String(name));
}

// Names of the visible buttons, left to right.
QStringList VisibleButtons(TfrmMsgDefault* w) {
    QList<QPushButton*> buttons;
    // isVisibleTo(w) tells whether the button would show once w is shown, so the answer does not
    // depend on w being on screen already.
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisibleTo(w))
            buttons << b;
    // findChildren follows the object tree, not the screen, so the buttons are sorted by their x
    // position before their names can be compared with an expected row.
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList names;
    for (QPushButton* b : buttons)
        names << b->objectName();
    return names;
}

QLabel* Label(TfrmMsgDefault* w, const char* name) {
    return w->findChild<QLabel*>(QLatin1String(name));
}

QRadioButton* Radio(TfrmMsgDefault* w, const char* name) {
    return w->findChild<QRadioButton*>(QLatin1String(name));
}

// Owns the choices of the windows a test makes and counts what they ask of
// it into counters that outlive it; a QObject, so that windows watch it go.
struct TCountingOwner : QObject, TMsgDefaultOwner {
    // Binds to counters of the calling test. They must be declared before the owner, because the
    // tests still read them after the owner has been destroyed.
    TCountingOwner(int& answered, int& installs) : Answered(answered), Installs(installs) {}
    bool ConvOnlyFuncPreset() const override { return Preset; }
    QString UpdateDescription(const QString& text) const override {
        // With Description left empty the owner passes the window's own text through unchanged, so
        // only a test that sets it sees a replaced message.
        return Description.isEmpty() ? text : Description;
    }
    void UpdateAnswered() override { ++Answered; }
    void InstallUpdateNow() override { ++Installs; }
    // The guard is built on this object, which ties a call that is still queued to the owner's
    // lifetime. ownerGoneBeforeTheInstallRuns depends on this to see the queued installation
    // dropped.
    TCallGuard CallGuard() const override { return TCallGuard(this); }

    // True preselects rbConvOnlyFuncParameter, false rbConvAllParameter.
    bool Preset = true;
    QString Description;
    int& Answered;
    int& Installs;
};

} // namespace

// QTest runs each private slot as a test, with init before and cleanup after every test and every
// data row; a slot ending in _data fills the table for its namesake. One instance serves all of
// them, so the clock, the services and the window list carry over from one test to the next.
class TestfrmMsgDefault : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutsShowTheirButtons_data();
    void layoutsShowTheirButtons();
    void answers_data();
    void answers();
    void captionTextAndStatusLine();
    void comPortMessageShowsItself();
    void closedWindowsAreFreedAfterASecond();
    void ownersFreeTheirOwnWindows();
    void convChoicePresetFromSetting_data();
    void convChoicePresetFromSetting();
    void stoWarningStacksItsTexts();
    void visibleKindIsReported();
    void updateButtonsAnswerToTheOwner();
    void ownerGoneBeforeTheInstallRuns();

private:
    // A message window stamped with the test's clock.
    TfrmMsgDefault* Create(const QString& text, const QString& caption, Enum_MsgDefaultKind kind,
                           QWidget* over = nullptr, TMsgDefaultOwner* owner = nullptr) {
        return m_windows.Create(text, caption, kind, over, owner, m_clock);
    }

    // The order of these members matters: m_windows is built on m_services, so the services must
    // be constructed first and destroyed last.
    TTestClock m_clock{10000};
    TMainServices m_services;
    TMsgDefaultWindows m_windows{m_services};
    QStringList m_status, m_log;
};

void TestfrmMsgDefault::init() {
    m_status.clear();
    m_log.clear();
    // Connected anew for each test. cleanup has to drop these connections again, or the next test
    // would record each line twice and the checks on the number of status lines would fail.
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    connect(&m_services, &TMainServices::logLine, this, [this](const QString& t) { m_log << t; });
}

void TestfrmMsgDefault::cleanup() {
    disconnect(&m_services, nullptr, this, nullptr);
    // Hiding a window does not free it. Hiding all of them and moving the clock on by 5000 makes
    // them closed and older than a second, so the next Create on this list frees them and no test
    // inherits the windows of another.
    for (TfrmMsgDefault* w : m_windows.Windows())
        w->hide();
    m_clock.Advance(5000);
}

void TestfrmMsgDefault::layoutsShowTheirButtons_data() {
    // The kind travels as an int, which QFETCH handles without the enum being registered as a
    // metatype; the test casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("picture");
    QTest::newRow("warning") << int(emdWarning) << QStringList{"btOK"} << "imgWarn";
    QTest::newRow("error") << int(emdError) << QStringList{"btOK"} << "imgError";
    QTest::newRow("continue anyway") << int(emdContinueAnyway) << QStringList{"btAnyWay", "btCancel"} << "imgInvDig";
    QTest::newRow("inv-pc cancel") << int(emdInvPcCancel) << QStringList{"btCancel"} << "imgInvPc";
    QTest::newRow("adapt project") << int(emdAdaptProject) << QStringList{"btAdaptPrj", "btCancel"} << "imgInvPc";
    QTest::newRow("adapt both")
        << int(emdAdaptProjectOrInverter) << QStringList{"btAdaptPrj", "btAdaptInv", "btCancel"} << "imgInvPc";
    // An empty picture name means that none of the pictures may show.
    QTest::newRow("conversion") << int(emdConvChoice) << QStringList{"btOK"} << "";
    QTest::newRow("update") << int(emdUpdateInstall) << QStringList{"btUpdInstallNow", "btUpdInstallLater"} << "imgUpdateNow";
    QTest::newRow("stop") << int(emdStopInverter) << QStringList{"btStopInv", "btCancel"} << "imgInvSTOP";
    QTest::newRow("STO") << int(emdBoldCaption) << QStringList{"btOK", "btCancel"} << "imgWarn";
}

void TestfrmMsgDefault::layoutsShowTheirButtons() {
    QFETCH(int, kind);
    QFETCH(QStringList, buttons);
    QFETCH(QString, picture);
    TfrmMsgDefault* w = Create(QStringLiteral("Drive 1 does not answer."), QString(),
                                         Enum_MsgDefaultKind(kind));
    w->show();
    // Compares names and order at once: a missing button, an extra one or two swapped ones all
    // fail here.
    QCOMPARE(VisibleButtons(w), buttons);
    // Buttons lie inside the window, below the message, and do not overlap.
    QRect previous;
    for (const QString& name : buttons) {
        QPushButton* b = w->findChild<QPushButton*>(name);
        QVERIFY2(w->rect().contains(b->geometry()), qPrintable(name));
        // On the first pass previous is a null rectangle, which intersects nothing, so the first
        // button passes and each later one is compared with its left neighbour.
        QVERIFY(!b->geometry().intersects(previous));
        previous = b->geometry();
    }
    // A row of several buttons is centred as a group.
    const QPushButton* first = w->findChild<QPushButton*>(buttons.first());
    const QPushButton* last = w->findChild<QPushButton*>(buttons.last());
    // The gaps left and right of the whole group are compared. Two pixels of difference are
    // allowed because halving an odd remainder cannot be exact: a 77 wide button in a 450 wide
    // window leaves 373, which splits into 186 and 187.
    const int leftGap = first->x();
    const int rightGap = w->width() - (last->x() + last->width());
    QVERIFY2(qAbs(leftGap - rightGap) <= 2, qPrintable(QStringLiteral("%1 %2").arg(leftGap).arg(rightGap)));
    if (!picture.isEmpty()) {
        auto* img = w->findChild<QLabel*>(picture);
        QVERIFY(img->isVisibleTo(w));
        QCOMPARE(img->pos(), QPoint(12, 10));
    }
    // Counts over all the pictures, so one left showing from another layout is found even when the
    // expected picture is in its place.
    int pictures = 0;
    for (const char* name : {"imgComPort", "imgInvDig", "imgInvPc", "imgUpdateNow", "imgInvSTOP", "imgWarn", "imgError"})
        pictures += w->findChild<QLabel*>(QLatin1String(name))->isVisibleTo(w) ? 1 : 0;
    QCOMPARE(pictures, picture.isEmpty() ? 0 : 1);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    w->hide();
}

// result is what the window itself holds, answer what MsgDefaultAnswer makes of it. For most kinds
// both are the same; the two adapt kinds and the conversion turn a confirmation into the number of
// the choice and a cancel into 0. So "adapt inverter" closes with IDOK but answers 2. An answer
// can only be read together with its kind, since IDCANCEL is also 2 on Windows.
void TestfrmMsgDefault::answers_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button"); // empty: Escape
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("answer"); // through MsgDefaultAnswer
    QTest::newRow("warning OK") << int(emdWarning) << "btOK" << IDOK << IDOK;
    QTest::newRow("warning Esc") << int(emdWarning) << "" << IDCANCEL << IDCANCEL;
    QTest::newRow("error OK") << int(emdError) << "btOK" << IDOK << IDOK;
    QTest::newRow("anyway") << int(emdContinueAnyway) << "btAnyWay" << IDOK << IDOK;
    QTest::newRow("anyway cancel") << int(emdContinueAnyway) << "btCancel" << IDCANCEL << IDCANCEL;
    QTest::newRow("anyway Esc") << int(emdContinueAnyway) << "" << IDCANCEL << IDCANCEL;
    QTest::newRow("inv-pc cancel") << int(emdInvPcCancel) << "btCancel" << IDCANCEL << IDCANCEL;
    QTest::newRow("adapt project") << int(emdAdaptProject) << "btAdaptPrj" << IDOK << 1;
    QTest::newRow("adapt project cancel") << int(emdAdaptProject) << "btCancel" << IDCANCEL << 0;
    QTest::newRow("adapt inverter") << int(emdAdaptProjectOrInverter) << "btAdaptInv" << IDOK << 2;
    QTest::newRow("adapt both, project") << int(emdAdaptProjectOrInverter) << "btAdaptPrj" << IDOK << 1;
    QTest::newRow("adapt both cancel") << int(emdAdaptProjectOrInverter) << "btCancel" << IDCANCEL << 0;
    QTest::newRow("adapt both Esc") << int(emdAdaptProjectOrInverter) << "" << IDCANCEL << 0;
    // This row has no owner and leaves the radio buttons alone, so the first choice stands and the
    // answer is 1.
    QTest::newRow("conversion OK") << int(emdConvChoice) << "btOK" << IDOK << 1;
    QTest::newRow("conversion Esc") << int(emdConvChoice) << "" << IDCANCEL << 0;
    QTest::newRow("install now") << int(emdUpdateInstall) << "btUpdInstallNow" << IDOK << IDOK;
    QTest::newRow("install later") << int(emdUpdateInstall) << "btUpdInstallLater" << IDCANCEL << IDCANCEL;
    QTest::newRow("stopped") << int(emdStopInverter) << "btStopInv" << IDOK << IDOK;
    QTest::newRow("stop cancel") << int(emdStopInverter) << "btCancel" << IDCANCEL << IDCANCEL;
    QTest::newRow("STO continue") << int(emdBoldCaption) << "btOK" << IDOK << IDOK;
    QTest::newRow("STO Esc") << int(emdBoldCaption) << "" << IDCANCEL << IDCANCEL;
}

void TestfrmMsgDefault::answers() {
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(int, answer);
    TfrmMsgDefault* w = Create(QStringLiteral("Question"), QString(), Enum_MsgDefaultKind(kind));
    w->show();
    // The key press goes to the window, so the test waits until it is really on screen before
    // sending input.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    if (button.isEmpty())
        QTest::keyClick(w, Qt::Key_Escape);
    else
        w->findChild<QPushButton*>(button)->click();
    QVERIFY(!w->isVisible()); // not modal: the button closed it
    // Closing only hides the window; the list still holds it, so the result can be read after the
    // click.
    QCOMPARE(w->result(), result);
    QCOMPARE(MsgDefaultAnswer(*w), answer);
}

void TestfrmMsgDefault::captionTextAndStatusLine() {
    TfrmMsgDefault* w = Create(QStringLiteral("Check the cable"), QString(), emdError);
    QCOMPARE(w->windowTitle(), QStringLiteral("Quorvel"));
    QCOMPARE(Label(w, "lbMessage")->text(), QStringLiteral("Check the cable"));
    // The window has not been shown yet: creating it is enough to send its text to the status line
    // and the log.
    QCOMPARE(m_status.last(), QStringLiteral("Check the cable"));
    QCOMPARE(m_log.last(), QStringLiteral("Check the cable"));
    QCOMPARE(Button(w, "btOK")->text(), GetMLText(mlDefFrmOk));
    QCOMPARE(Button(w, "btOK")->width(), 77);
    QCOMPARE(w->height(), 200);
    TfrmMsgDefault* named = Create(QString(), QStringLiteral("Write"), emdWarning);
    QCOMPARE(named->windowTitle(), QStringLiteral("Write"));
    QCOMPARE(m_status.size(), 1); // an empty text is not shown
}

void TestfrmMsgDefault::comPortMessageShowsItself() {
    TfrmMsgDefault* w = Create(QStringLiteral("COM3 cannot be opened"), QString(), emdComPort);
    // Create returns before the window shows. It appears only once the event loop runs, which
    // QTRY_VERIFY lets happen while it polls.
    QVERIFY(!w->isVisible());
    QCOMPARE(w->height(), 220);
    QTRY_VERIFY(w->isVisible()); // through the deferred-call queue
    // Through the service nobody waits for it.
    QCOMPARE(ExecMsgDefault(m_windows, QStringLiteral("again"), QString(), emdComPort, nullptr, nullptr, m_clock), 0);
}

void TestfrmMsgDefault::closedWindowsAreFreedAfterASecond() {
    // Run by hand to hide and age whatever earlier tests left behind. init must follow, because
    // cleanup also cuts the connections to the services.
    cleanup();
    init();
    // QPointer turns null when its window is destroyed, which is how the test sees a window being
    // freed without touching a dangling pointer.
    QPointer<TfrmMsgDefault> first = Create(QStringLiteral("one"), QString(), emdWarning);
    first->show();
    Button(first, "btOK")->click(); // closed
    // The first window is 600 old when the second is created and 1200 old when the third is. The
    // limit of one second lies between the two, so only the third Create frees it.
    m_clock.Advance(600);
    QPointer<TfrmMsgDefault> second = Create(QStringLiteral("two"), QString(), emdWarning);
    QVERIFY(first); // younger than a second: kept
    second->show();
    m_clock.Advance(600);
    Create(QStringLiteral("three"), QString(), emdWarning);
    // Checked right after Create with no turn of the event loop, so the window has to be deleted
    // at once; a deleteLater would still be pending here.
    QVERIFY(!first); // closed and older: freed
    QVERIFY(second); // still open: kept, however old
    QVERIFY(m_windows.Windows().contains(second.data()));
    second->hide();
}

// Each owner frees only the windows it made: a closed old window of another
// owner stays until that owner frees it, open or closed, or goes.
void TestfrmMsgDefault::ownersFreeTheirOwnWindows() {
    // A second list on the same services and the same clock, so that only the ownership differs
    // between the two.
    auto other = std::make_unique<TMsgDefaultWindows>(m_services);
    QPointer<TfrmMsgDefault> closed = other->Create(QStringLiteral("closed"), QString(), emdWarning, nullptr,
                                                    nullptr, m_clock);
    QPointer<TfrmMsgDefault> open = other->Create(QStringLiteral("open"), QString(), emdWarning, nullptr,
                                                  nullptr, m_clock);
    open->show();
    // Puts both windows of the other list past the age limit. The Create that follows sweeps its
    // own list only, so the closed one must survive it.
    m_clock.Advance(2000);
    Create(QStringLiteral("mine"), QString(), emdWarning);
    QVERIFY(closed);
    // Exactly one window: this Create has also freed those that earlier tests left hidden and
    // aged.
    QCOMPARE(m_windows.Windows().size(), 1);
    // The window just created has not been shown, so its list reports nothing visible, while the
    // other list reports its open window of the same kind.
    QVERIFY(!m_windows.Visible(emdWarning));
    QVERIFY(other->Visible(emdWarning));
    // Windows() lists them in the order of creation.
    QCOMPARE(other->Windows(), (QList<TfrmMsgDefault*>{closed.data(), open.data()}));
    // Unlike the sweep in Create, Free ignores both age and visibility: the open window goes too.
    other->Free();
    QVERIFY(!closed);
    QVERIFY(!open);
    QVERIFY(other->Windows().isEmpty());
    QPointer<TfrmMsgDefault> left = other->Create(QStringLiteral("left"), QString(), emdWarning, nullptr,
                                                  nullptr, m_clock);
    left->show();
    // Destroying the list frees its windows as well, even one that is showing, and leaves the
    // windows of the other list alone.
    other.reset();
    QVERIFY(!left);
    QCOMPARE(m_windows.Windows().size(), 1);
}

void TestfrmMsgDefault::convChoicePresetFromSetting_data() {
    QTest::addColumn<bool>("withOwner");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("chooseSecond");
    QTest::addColumn<int>("answer");
    // Answer 1 stands for rbConvOnlyFuncParameter and 2 for rbConvAllParameter. The setting only
    // decides which is checked at the start: in "user picks keep" it preselects the first, the
    // click moves to the second, and the answer is 2.
    QTest::newRow("setting true") << true << true << false << 1;
    QTest::newRow("setting false") << true << false << false << 2;
    QTest::newRow("user picks keep") << true << true << true << 2;
    // setting is true here because the test also uses it as the expected preselection; without an
    // owner no setting is read.
    QTest::newRow("no owner: first choice") << false << true << false << 1;
}

void TestfrmMsgDefault::convChoicePresetFromSetting() {
    QFETCH(bool, withOwner);
    QFETCH(bool, setting);
    QFETCH(bool, chooseSecond);
    QFETCH(int, answer);
    int answered = 0, installs = 0;
    // The owner is local and goes at the end of the test, while the window stays in the list until
    // a later Create, so the window must cope with losing it.
    TCountingOwner owner(answered, installs);
    owner.Preset = setting;
    TfrmMsgDefault* w = Create(QStringLiteral("Power size changes"), QString(), emdConvChoice,
                                         nullptr, withOwner ? &owner : nullptr);
    QCOMPARE(w->Owner(), withOwner ? static_cast<TMsgDefaultOwner*>(&owner) : nullptr);
    QCOMPARE(Radio(w, "rbConvOnlyFuncParameter")->isChecked(), setting);
    QCOMPARE(Radio(w, "rbConvAllParameter")->isChecked(), !setting);
    QCOMPARE(Radio(w, "rbConvOnlyFuncParameter")->text(), QStringLiteral("Einstellungen auf Werkseinstellung setzen"));
    QCOMPARE(Radio(w, "rbConvAllParameter")->text(), QStringLiteral("Einstellungen Übernehmen"));
    QCOMPARE(w->size(), QSize(450, 250));
    w->show();
    if (chooseSecond)
        Radio(w, "rbConvAllParameter")->click();
    Button(w, "btOK")->click();
    QCOMPARE(MsgDefaultAnswer(*w), answer);
}

void TestfrmMsgDefault::stoWarningStacksItsTexts() {
    TfrmMsgDefault* w = Create(QStringLiteral("Parameters C001 contradict the switches"),
                                         QString(), emdBoldCaption);
    QLabel* lbBoldCapt = Label(w, "lbBoldCapt");
    QLabel* lbMessage = Label(w, "lbMessage");
    QLabel* lbMsgBottom = Label(w, "lbMsgBottom");
    QPushButton* btOK = Button(w, "btOK");
    QPushButton* btCancel = Button(w, "btCancel");
    QCOMPARE(w->windowTitle(), GetMLText(mlWarnCaption_STO));
    QCOMPARE(lbBoldCapt->text(), GetMLText(mlWarn1_STO));
    QVERIFY(lbBoldCapt->font().bold());
    // The texts are stacked by their actual heights, so a longer message pushes down what follows.
    // A caption at y 10 that is 40 high puts the message at 10 + 40 + 20 = 70.
    QCOMPARE(lbMessage->y(), lbBoldCapt->y() + lbBoldCapt->height() + 20);
    QCOMPARE(lbMsgBottom->y(), lbMessage->y() + lbMessage->height() + 20);
    // The window height follows from the stack as well, measured from the top of the last text; a
    // change to the 20 pixel gaps therefore moves it too.
    QCOMPARE(w->height(), lbMsgBottom->y() + 80);
    QCOMPARE(btOK->text(), GetMLText(mlDefContinue) + QStringLiteral("..."));
    QCOMPARE(btOK->width(), 125);
    QCOMPARE(btCancel->x(), btOK->x() + btOK->width() + 6);
    QVERIFY(btOK->y() > lbMsgBottom->y());
}

void TestfrmMsgDefault::visibleKindIsReported() {
    QVERIFY(!m_windows.Visible(emdUpdateInstall));
    TfrmMsgDefault* w = Create(QStringLiteral("New version"), QString(), emdUpdateInstall);
    // A window that exists but is hidden does not count as visible.
    QVERIFY(!m_windows.Visible(emdUpdateInstall));
    w->show();
    QVERIFY(m_windows.Visible(emdUpdateInstall));
    QVERIFY(!m_windows.Visible(emdWarning));
    w->hide();
    QVERIFY(!m_windows.Visible(emdUpdateInstall));
}

void TestfrmMsgDefault::updateButtonsAnswerToTheOwner() {
    int installs = 0, answered = 0;
    TCountingOwner owner(answered, installs);
    owner.Description = QStringLiteral("Version 2.1: faster reads");
    TfrmMsgDefault* w = Create(QString(), QString(), emdUpdateInstall, nullptr, &owner);
    // The window was created without a text, so what it shows comes from the owner's
    // UpdateDescription.
    QCOMPARE(Label(w, "lbMessage")->text(), QStringLiteral("Version 2.1: faster reads"));
    w->show();
    Button(w, "btUpdInstallNow")->click();
    QCOMPARE(answered, 1);
    // The owner hears of the answer during the click, but the installation waits for the event
    // loop, so it cannot start while the button's handler is still running.
    QCOMPARE(installs, 0); // queued, not run inside the click
    QTRY_COMPARE(installs, 1);
    TfrmMsgDefault* later = Create(QString(), QString(), emdUpdateInstall, nullptr, &owner);
    later->show();
    Button(later, "btUpdInstallLater")->click();
    QCOMPARE(answered, 2);
    // Lets the event loop run long enough for a wrongly queued installation to show up; the count
    // must stay at the 1 from the first window.
    QTest::qWait(20);
    QCOMPARE(installs, 1);
    // Without an owner the window shows the text it was given and only answers.
    TfrmMsgDefault* alone = Create(QStringLiteral("New version"), QString(), emdUpdateInstall);
    QCOMPARE(Label(alone, "lbMessage")->text(), QStringLiteral("New version"));
    alone->show();
    Button(alone, "btUpdInstallNow")->click();
    QCOMPARE(alone->result(), int(IDOK));
    QTest::qWait(20);
    QCOMPARE(answered, 2);
    QCOMPARE(installs, 1);
}

// The owner of an open question may go first (the program closes): the
// window then asks nothing of it, and an installation queued before it went
// is dropped.
void TestfrmMsgDefault::ownerGoneBeforeTheInstallRuns() {
    int installs = 0, answered = 0;
    // Held by a unique_ptr so that the test can destroy the owner at a chosen moment, between the
    // click and the queued call.
    auto owner = std::make_unique<TCountingOwner>(answered, installs);
    TfrmMsgDefault* queued = Create(QString(), QString(), emdUpdateInstall, nullptr, owner.get());
    TfrmMsgDefault* open = Create(QString(), QString(), emdUpdateInstall, nullptr, owner.get());
    queued->show();
    Button(queued, "btUpdInstallNow")->click();
    QCOMPARE(answered, 1);
    // The event loop has not run since the click, so the installation is still queued when the
    // owner goes.
    owner.reset();
    QCOMPARE(open->Owner(), nullptr);
    open->show();
    Button(open, "btUpdInstallLater")->click();
    QTest::qWait(20);
    // The 1 comes from the click made while the owner lived; the click on the other window finds
    // no owner and adds nothing.
    QCOMPARE(answered, 1);
    QCOMPARE(installs, 0);
}

// The moc output is included after the class because Q_OBJECT stands in a .cpp file; without it
// the test's meta-object would not be defined.
QTEST_MAIN(TestfrmMsgDefault)
#include "tst_frmMsgDefault.moc"
