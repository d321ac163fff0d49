/*
 * Mirrors the progress model in one window and, for batch scripts, turns the same window into a
 * prompt with buttons. Each Changed signal runs Sync, which copies title, bar and panel picture
 * and shows or hides the window. The wait methods set m_buttonMode, which keeps Sync from changing
 * the panel layout until NormalMode clears it. The buttons read the script's step through the
 * Script hooks and queue the next one only at the step they wait for.
 */
#include "common/ui/frmProgress.h"

#include <QPixmap>

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"
#include "common/ui/LayoutUtils.h"
#include "ui_frmProgress.h"
#include "common/ui/TranslateForm.h"

#include <QApplication>
#include <QScreen>

TfrmProgress::TfrmProgress(TMainServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmProgress>()), m_services(services),
      m_layers(services.Progress()) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    setModal(false);
    // Taken once from the designed layout; NormalMode and ApplyPanel return to this height
    // whenever the panel picture goes.
    m_baseHeight = ui->pnBarHolder->y() + ui->pnBarHolder->height() + 2;
    connect(ui->btNext, &QPushButton::clicked, this, &TfrmProgress::btNextClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &TfrmProgress::btCancelClick);
    NormalMode();
    ui->pnLCDHolder->hide();
    connect(&m_layers, &TProgressLayers::Changed, this, &TfrmProgress::Sync);
}

// The QObject base would cut the connection only after ui has been freed, and Sync works on ui.
TfrmProgress::~TfrmProgress() {
    // A change of the model while the form is torn down is not shown.
    disconnect(&m_layers, nullptr, this, nullptr);
}

QLabel* TfrmProgress::TitleLabel() const {
    return ui->lbTitle;
}

QProgressBar* TfrmProgress::Bar() const {
    return ui->pbProgr;
}

QWidget* TfrmProgress::PanelHolder() const {
    return ui->pnLCDHolder;
}

QLabel* TfrmProgress::PanelPicture() const {
    return ui->imgKplLCD;
}

void TfrmProgress::NormalMode() {
    m_buttonMode = false;
    ui->pbProgr->show();
    ui->btNext->hide();
    ui->btCancel->hide();
    // Undoes the bold, wrapped and taller title that DefineStep sets up.
    QFont f = ui->lbTitle->font();
    f.setBold(false);
    ui->lbTitle->setFont(f);
    ui->lbTitle->setWordWrap(false);
    ui->lbTitle->resize(ui->lbTitle->width(), 37);
    resize(width(), m_baseHeight);
}

void TfrmProgress::ApplyPanel(bool shown) {
    // While the buttons are shown, WaitUserClick has set the height; resizing for the panel here
    // could cut them off.
    if (m_buttonMode)
        return;
    if (shown) {
        // With the bar holder at y 50 and the bar at y 5 and 20 high, the panel goes to y 85.
        ui->pnLCDHolder->move(ui->pnLCDHolder->x(), ui->pnBarHolder->y() + ui->pbProgr->y() +
                                                        ui->pbProgr->height() + 10);
        ui->pnLCDHolder->show();
        resize(width(), ui->pnLCDHolder->y() + ui->pnLCDHolder->height() + 10);
    } else {
        ui->pnLCDHolder->hide();
        resize(width(), m_baseHeight);
    }
}

void TfrmProgress::Sync() {
    const QString title = m_layers.ShownTitle();
    // An empty title leaves the last title and window caption standing.
    if (!title.isEmpty()) {
        ui->lbTitle->setText(title);
        if (const TPrgrsLayer* current = m_layers.CurrentLayer())
            setWindowTitle(current->Title);
    }
    // The maximum goes first, since QProgressBar ignores a value outside its range. A position of
    // 70 with a maximum of 50 shows as 50, a negative maximum counts as 0.
    ui->pbProgr->setMaximum(qMax(0, m_layers.BarMax()));
    ui->pbProgr->setValue(qBound(0, m_layers.BarPosition(), qMax(0, m_layers.BarMax())));
    ApplyPanel(m_layers.PanelShown());
    if (m_layers.PanelShown() && !m_layers.PanelImage.isNull())
        PanelPicture()->setPixmap(QPixmap::fromImage(m_layers.PanelImage));
    if (m_layers.Shown() && !isVisible()) {
        // Clears a button mode left from an earlier wait. ApplyPanel has to run again, as the call
        // above returned early in that mode and NormalMode has just set the base height.
        NormalMode();
        ApplyPanel(m_layers.PanelShown());
        show();
        // Centred on the main window when there is one, else on the screen.
        QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
        if (main && main->isVisible())
            CenterFormInRect(this, main->frameGeometry());
        else if (const QScreen* screen = QApplication::primaryScreen())
            CenterFormInRect(this, screen->availableGeometry());
    } else if (!m_layers.Shown() && isVisible()) {
        hide();
    }
}

void TfrmProgress::WaitUserClick() {
    m_buttonMode = true;
    ui->pbProgr->hide();
    ui->pnLCDHolder->hide();
    const int top = ui->pnBarHolder->y() + ui->pnBarHolder->height() + 10;
    ui->btNext->move(ui->btNext->x(), top);
    ui->btCancel->move(ui->btCancel->x(), top);
    ui->btNext->show();
    ui->btCancel->show();
    // Set on each wait, because WaitUserClickDone leaves "Done" on this button.
    ui->btCancel->setText(GetMLText(mlDefFrmCancel));
    ui->btNext->setDefault(true);
    resize(width(), top + ui->btNext->height() + 10);
    if (isVisible()) {
        activateWindow();
        ui->btNext->setFocus();
    }
}

// The changes come after WaitUserClick, which shows Next and sets the Cancel text.
void TfrmProgress::WaitUserClickDone() {
    WaitUserClick();
    ui->btNext->hide();
    ui->btCancel->setText(GetMLText(mlDefDone));
}

void TfrmProgress::DefineStep(const QString& text) {
    QFont f = ui->lbTitle->font();
    f.setBold(true);
    ui->lbTitle->setFont(f);
    ui->lbTitle->setWordWrap(true);
    // The text lasts only until Sync finds a non-empty title in the model or btNextClick brings
    // the model's title back.
    ui->lbTitle->setText(text);
    ui->lbTitle->resize(560, 111);
    m_services.ShowStatusMsg(GetMLText(mlScriptGenMsg) + QStringLiteral(": ") + text, 1);
}

void TfrmProgress::btNextClick() {
    // The hook is tested first because calling an empty std::function throws.
    if (Script.Step && Script.Step() == NextWaitStep) {
        // The innermost layer's title returns.
        if (m_layers.LayerCount() > 0 && m_layers.CurrentLayer())
            ui->lbTitle->setText(m_layers.ShownTitle());
        // Reset before the next step is queued, so a wait which that step sets up is not undone
        // here.
        NormalMode();
        if (Script.QueueStep)
            Script.QueueStep();
        return;
    }
    m_services.ShowErrorBox(QStringLiteral("Nothing to do on Next Button Click"));
}

// Serves both captions: at DoneWaitStep it continues the script, at any other step or without a
// hook it aborts the batch script.
void TfrmProgress::btCancelClick() {
    if (Script.Step && Script.Step() == DoneWaitStep) {
        if (Script.QueueStep)
            Script.QueueStep();
        return;
    }
    m_services.AbortBatchScript();
}
