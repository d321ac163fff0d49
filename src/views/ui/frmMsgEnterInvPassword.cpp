/*
 * Asks for the password of Inverter and closes with OK once TPropertyEditLink::ApplyPassword takes
 * it. Inverter and InverterInProject have to be set beforehand, since the OK button does nothing
 * without them. The typed text is cleared after each checked attempt and whenever the dialog is
 * hidden.
 */
#include "views/ui/frmMsgEnterInvPassword.h"
#include "ui_frmMsgEnterInvPassword.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/ParamOwner.h"
#include "views/PropertyEditLink.h"
#include "common/ui/TranslateForm.h"

#include <QStyle>
#include <QThread>

namespace {

// Wait before a wrong password is reported, so that guessing is slow.
constexpr unsigned long WrongPasswordWaitMs = 70;

} // namespace

TfrmMsgEnterInvPassword::TfrmMsgEnterInvPassword(TMainServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgEnterInvPassword>()), m_services(services) {
    ui->setupUi(this);
    TranslateForm(this);
    ui->imPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    // The typed text stays out of the clipboard and of input-method history.
    ui->edPassword->setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(ui->btOK, &QPushButton::clicked, this, &TfrmMsgEnterInvPassword::btOKClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmMsgEnterInvPassword::~TfrmMsgEnterInvPassword() = default;

void TfrmMsgEnterInvPassword::showEvent(QShowEvent* e) {
    // Set on each show because one dialog serves different inverters; "x" stands in when there is
    // none.
    ui->lbMessage->setText(FormatMLText(
        mlPassMsgEnt, {Inverter ? Inverter->Name() : QStringLiteral("x")}));
    ui->edPassword->setFocus();
    QDialog::showEvent(e);
}

// Covers Cancel and Escape, which do not pass through btOKClick.
void TfrmMsgEnterInvPassword::hideEvent(QHideEvent* e) {
    ui->edPassword->clear();
    QDialog::hideEvent(e);
}

void TfrmMsgEnterInvPassword::btOKClick() {
    // Asked at the click and not at the show, as the project may have been closed in between; the
    // inverter is not touched before this test.
    if (!Inverter || !InverterInProject || !InverterInProject(Inverter))
        return;
    if (TPropertyEditLink::ApplyPassword(Inverter, ui->edPassword->text())) {
        ui->edPassword->clear();
        accept();
        return;
    }
    // Blocks the user interface thread, so the wait has to stay short.
    QThread::msleep(WrongPasswordWaitMs);
    ui->edPassword->clear();
    m_services.ShowStatusMsg(GetMLText(mlPassIncorrect), 1, 1);
}
