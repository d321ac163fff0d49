/*
 * Shows an operator panel for a drive on screen, with TKT63Operator doing the work behind it. Key
 * buttons go to its PressKey(), and its Changed signal leads to Sync(), which copies picture,
 * lamps and texts back into the widgets. Showing the window binds the operator to the active
 * inverter if its class is served, and closing it releases the inverter. Developer mode adds the
 * key repetition and a panel for automatic runs, read-out and log.
 */
#include "operation/ui/frmKT63Operator.h"

#include "comm/LedPanel.h"
#include "common/ui/QvLed.h"
#include "common/ui/TranslateForm.h"
#include "inverter/Inverter.h"
#include "operation/ui/MyFormBoundToInvInfoPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// One lamp: object name, caption, colour and top left corner. The size is the same for all and is
// set where the lamps are created.
struct RLamp {
    const char* Name;
    const char* Caption;
    TLedType Type;
    QPoint At;
};
// The constructor pairs these rows with its lampFields array by index, so both must keep the same
// order: row 3, ledPercent, fills m_ledPercent. A swapped row would let Sync() switch the wrong
// lamp.
constexpr RLamp Lamps[] = {
    {"ledHz", "Hz", ltGREEN, {220, 40}},     {"ledV", "V", ltGREEN, {220, 60}},
    {"ledA", "A", ltGREEN, {220, 80}},       {"ledPercent", "%", ltGREEN, {220, 100}},
    {"ledRun", "RUN", ltRED, {20, 115}},     {"ledPRG", "PRG", ltRED, {90, 115}},
    {"ledVR", "VR", ltRED, {160, 115}},      {"ledAlarm", "Alarm", ltRED, {280, 40}},
    {"ledRunKey", "", ltGREEN, {20, 150}},
};

// The texts are converted with toInt() when one is chosen, so an entry must remain a plain number.
constexpr const char* RepeatItems[] = {"1", "5", "10", "20", "30", "40", "50", "100"};

// Where the developer panel begins; outside developer mode the window ends there.
constexpr int AutoPanelLeft = 371;

} // namespace

// Qt::Window makes this a window of its own even when it has a parent. m_operator reads m_context,
// into which the parameter has been moved, so m_context has to be initialized first.
TfrmKT63Operator::TfrmKT63Operator(TContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_context(std::move(context)),
      m_operator(m_context.Inverters) {
    setObjectName(QStringLiteral("frmKT63Operator"));
    setWindowTitle(QStringLiteral("Classic Operator Panel"));
    resize(850, 646);

    m_pnBoundInv = new QWidget(this);
    m_pnBoundInv->setObjectName(QStringLiteral("pnBoundInv"));
    m_pnBoundInv->setGeometry(0, 0, 850, 25);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setGeometry(20, 40, TKT63Operator::ImageWidth, TKT63Operator::ImageHeight);

    // Holds the addresses of the member pointers so that the loop can fill them. The loop runs
    // over the length of Lamps, so a new lamp needs an entry in both arrays; otherwise it would
    // read past the end of this one.
    TQvLed** lampFields[] = {&m_ledHz,  &m_ledV,   &m_ledA,     &m_ledPercent, &m_ledRun,
                             &m_ledPRG, &m_ledVR, &m_ledAlarm, &m_ledRunKey};
    for (size_t i = 0; i < std::size(Lamps); ++i) {
        auto* led = new TQvLed(this);
        led->setObjectName(QString::fromLatin1(Lamps[i].Name));
        led->SetCaption(QString::fromLatin1(Lamps[i].Caption));
        led->SetLedType(Lamps[i].Type);
        led->setGeometry(QRect(Lamps[i].At, QSize(70, 20)));
        *lampFields[i] = led;
    }

    KeyButton("btRun", QStringLiteral("Run"), TKT63Operator::KeyRun, {20, 175, 70, 30});
    KeyButton("btStop", QStringLiteral("Stop"), TKT63Operator::KeyStop, {100, 175, 70, 30});
    KeyButton("btFunc", QStringLiteral("FUNC"), TKT63Operator::KeyFunc, {20, 215, 70, 30});
    KeyButton("btUp", QStringLiteral("\u2191"), TKT63Operator::KeyUp, {100, 215, 70, 30});
    // This button is kept in a member because showEvent() derives the window height from its
    // position.
    m_btDown = KeyButton("btDown", QStringLiteral("\u2193"), TKT63Operator::KeyDown, {180, 215, 70, 30});
    KeyButton("btSTR", QStringLiteral("STR"), TKT63Operator::KeyStr, {260, 215, 70, 30});
    // Kept in a member because it is shown in developer mode only.
    m_btUpDown = KeyButton("btUp_Down", QStringLiteral("Up+Down"), TKT63Operator::KeyUpDown,
                           {100, 255, 150, 30});

    m_lbRepeat = new QLabel(QStringLiteral("Repeat key:"), this);
    m_lbRepeat->setObjectName(QStringLiteral("lbRepeatKey"));
    m_lbRepeat->setGeometry(20, 300, 80, 22);
    m_cbRepeatKey = new QComboBox(this);
    m_cbRepeatKey->setObjectName(QStringLiteral("cbRepeatKey"));
    m_cbRepeatKey->setGeometry(100, 300, 80, 22);
    for (const char* item : RepeatItems)
        m_cbRepeatKey->addItem(QString::fromLatin1(item));
    // Adding the first item made it current; this clears the selection again. It happens before
    // the connection below, so filling the box does not reach SetRepeatCount().
    m_cbRepeatKey->setCurrentIndex(-1);
    connect(m_cbRepeatKey, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The number shown is passed on, not the row: row 2 gives 10. No selection gives 0.
        m_operator.SetRepeatCount(index >= 0 ? m_cbRepeatKey->itemText(index).toInt() : 0);
    });

    // The widgets created on this panel are its children, so hiding the panel in showEvent() hides
    // them all. It ends at 371 + 470 = 841 and 30 + 606 = 636, inside the 850 by 646 window.
    m_pnAutoFunctions = new QWidget(this);
    m_pnAutoFunctions->setObjectName(QStringLiteral("pnAutoFunctions"));
    m_pnAutoFunctions->setGeometry(AutoPanelLeft, 30, 470, 606);
    m_edDecoded = new QLineEdit(m_pnAutoFunctions);
    m_edDecoded->setObjectName(QStringLiteral("edDecoded"));
    m_edDecoded->setReadOnly(true);
    m_edDecoded->setGeometry(0, 0, 300, 22);
    auto button = [this](const char* name, const QString& text, const QRect& at) {
        auto* b = new QPushButton(text, m_pnAutoFunctions);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(at);
        return b;
    };
    connect(button("btRunAuto", QStringLiteral("Run Automatic"), {0, 30, 140, 26}),
            &QPushButton::clicked, this, [this] {
                // The three modes are copied only when a run is started, so choosing another radio
                // button takes effect at the next press. Walkthrough and pause further down are
                // passed on as soon as they are toggled.
                m_operator.Options.ReadOnlyCheckSingleParam = m_rbSingle->isChecked();
                m_operator.Options.ReadOnlyCycle = m_rbCycle->isChecked();
                m_operator.Options.FocusOnEachParam = m_rbFocus->isChecked();
                m_operator.RunAutomatic();
            });
    connect(button("btStopAutomatic", QStringLiteral("Stop Automatic"), {150, 30, 140, 26}),
            &QPushButton::clicked, &m_operator, &TKT63Operator::StopAutomatic);
    // Radio buttons with the same parent exclude each other, so checking one of these unchecks the
    // others.
    auto radio = [this](const char* name, const QString& text, int y) {
        auto* r = new QRadioButton(text, m_pnAutoFunctions);
        r->setObjectName(QString::fromLatin1(name));
        r->setGeometry(0, y, 300, 20);
        return r;
    };
    m_rbSingle = radio("rbReadOnlyCheckSingleParam", QStringLiteral("Read only check single param"), 62);
    m_rbCycle = radio("rbReadOnlyCycle", QStringLiteral("Read only cycle - check ranges"), 84);
    m_rbFocus = radio("rbFocusOnEachParam", QStringLiteral("Focus on each param"), 106);
    m_rbCycle->setChecked(true);
    m_cbWithWalkthrough = new QCheckBox(QStringLiteral("With Walkhrough"), m_pnAutoFunctions);
    m_cbWithWalkthrough->setObjectName(QStringLiteral("cbWithWalkthrough"));
    m_cbWithWalkthrough->setGeometry(20, 128, 200, 20);
    m_cbWithWalkthrough->setEnabled(false);
    m_cbPause = new QCheckBox(QStringLiteral("Pause"), m_pnAutoFunctions);
    m_cbPause->setObjectName(QStringLiteral("cbPause"));
    m_cbPause->setGeometry(240, 128, 100, 20);
    // A change of mode emits toggled from the button that loses the check as well as from the one
    // that gains it. The handler therefore asks m_rbFocus itself instead of relying on which
    // button sent the signal.
    for (QRadioButton* r : {m_rbSingle, m_rbCycle, m_rbFocus})
        connect(r, &QRadioButton::toggled, this,
                [this] { m_cbWithWalkthrough->setEnabled(m_rbFocus->isChecked()); });
    connect(m_cbWithWalkthrough, &QCheckBox::toggled, this,
            [this](bool on) { m_operator.Options.WithWalkthrough = on; });
    connect(m_cbPause, &QCheckBox::toggled, this, [this](bool on) { m_operator.Options.Pause = on; });
    connect(button("btBinReadOut", QStringLiteral("Bin read-out"), {0, 154, 140, 26}),
            &QPushButton::clicked, &m_operator, &TKT63Operator::StartReadOut);
    connect(button("btSendF0_BulkStore", QStringLiteral("Bulk store"), {150, 154, 140, 26}),
            &QPushButton::clicked, &m_operator, &TKT63Operator::RequestBulkStore);
    m_lbErrors = new QLabel(m_pnAutoFunctions);
    m_lbErrors->setObjectName(QStringLiteral("lbErrors"));
    m_lbErrors->setGeometry(300, 30, 160, 20);
    m_lbRounds = new QLabel(m_pnAutoFunctions);
    m_lbRounds->setObjectName(QStringLiteral("lbReadOnlyRoundruns"));
    m_lbRounds->setGeometry(300, 54, 160, 20);
    m_log = new QPlainTextEdit(m_pnAutoFunctions);
    m_log->setObjectName(QStringLiteral("memKplpLog"));
    m_log->setReadOnly(true);
    m_log->setGeometry(0, 186, 466, 416);

    connect(&m_operator, &TKT63Operator::Changed, this, &TfrmKT63Operator::Sync);
    connect(&m_operator, &TKT63Operator::LogAdded, m_log, &QPlainTextEdit::appendPlainText);
    // The comparison is run by the owner of the callback; the number of differences comes back
    // through CompareResult().
    connect(&m_operator, &TKT63Operator::CompareRequested, this, [this] {
        if (m_context.Compare)
            m_context.Compare();
    });
    connect(&m_operator, &TKT63Operator::CompareCloseRequested, this, [this] {
        if (m_context.CloseCompare)
            m_context.CloseCompare();
    });
    // Brings picture, lamps and texts in line with the operator before its first Changed signal.
    Sync();
    TranslateStartupForm(this);
}

TfrmKT63Operator::~TfrmKT63Operator() = default;

// Creates one panel key that sends its code through PressKey() at each click. The window owns the
// button, so callers may ignore the returned pointer. Without a focus policy of its own the button
// does not take the keyboard focus when clicked.
QPushButton* TfrmKT63Operator::KeyButton(const char* name, const QString& text, quint16 key,
                                         const QRect& at) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(at);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, key] { m_operator.PressKey(key); });
    return b;
}

void TfrmKT63Operator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Created at the first show and reused by later ones.
    if (!m_binding)
        m_binding = std::make_unique<TMyFormBoundToInvInfoPanel>(*m_pnBoundInv, m_context.InProject);
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // The class is checked first, so BindInverter() is not called for an inverter the operator
    // does not serve.
    if (inv && TKT63Operator::ServesClass(inv->InvClass()) && m_binding->BindInverter(inv))
        m_operator.Bind(inv);
    const bool developer = m_context.DeveloperMode && m_context.DeveloperMode();
    // Without the DeveloperMode callback these widgets are hidden as well.
    for (QWidget* w : {static_cast<QWidget*>(m_lbRepeat), static_cast<QWidget*>(m_btUpDown),
                       static_cast<QWidget*>(m_cbRepeatKey), m_pnAutoFunctions})
        w->setVisible(developer);
    // Cuts the window off left of the developer panel and 50 pixels below the Down key. With the
    // geometry from the constructor bottom() is 215 + 30 - 1 = 244, so the height becomes 244 + 1
    // + 50 = 295.
    if (!developer)
        resize(AutoPanelLeft, m_btDown->geometry().bottom() + 1 + 50);
    m_operator.ResetAutoTest();
}

void TfrmKT63Operator::closeEvent(QCloseEvent* event) {
    // A close event for a window that is already hidden releases nothing.
    if (isVisible()) {
        TInverter* inv = m_operator.Inverter();
        // The inverter may have left the project while the window was open, so Release() is told
        // whether it is still there. Without an inverter or an InProject callback the answer is
        // false.
        const bool stillThere = inv && m_context.InProject && m_context.InProject(inv);
        m_operator.Release(stillThere);
    }
    QWidget::closeEvent(event);
}

void TfrmKT63Operator::CompareResult(int differences) {
    // A result that arrives after the window was closed is dropped.
    if (isVisible())
        m_operator.CompareResult(differences);
}

// Copies the operator's whole state on every change instead of tracking what changed. Each lamp is
// lit when its mask matches in the unit byte or the status byte, and is switched off otherwise, so
// no lamp keeps an old state.
void TfrmKT63Operator::Sync() {
    m_image->setPixmap(QPixmap::fromImage(m_operator.Picture()));
    const quint8 units = m_operator.UnitLamps();
    const quint8 status = m_operator.StatusLamps();
    m_ledPercent->SetONOFF(units & LedLamp::Percent);
    m_ledA->SetONOFF(units & LedLamp::Ampere);
    m_ledV->SetONOFF(units & LedLamp::Volt);
    m_ledHz->SetONOFF(units & LedLamp::Hertz);
    m_ledVR->SetONOFF(status & LedLamp::VR);
    m_ledRunKey->SetONOFF(status & LedLamp::RunKey);
    m_ledPRG->SetONOFF(status & LedLamp::PRG);
    m_ledRun->SetONOFF(status & LedLamp::Run);
    m_ledAlarm->SetONOFF(status & LedLamp::Alarm);
    m_edDecoded->setText(m_operator.DecodedText());
    m_lbErrors->setText(m_operator.ErrorsText());
    m_lbRounds->setText(m_operator.RoundsText());
}
