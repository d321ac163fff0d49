/*
 * Asks before a read and returns the answer as a result code; the message has to be set for each
 * showing, since hiding the dialog wipes it.
 */
#include "operation/ui/frmMsgConfirmRead.h"

#include "ui_frmMsgConfirmRead.h"

#include "common/CommonUtils.h"
#include "common/ui/TranslateForm.h"

#include <QPushButton>
#include <QStyle>

TfrmMsgConfirmRead::TfrmMsgConfirmRead(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgConfirmRead>()) {
    ui->setupUi(this);
    TranslateForm(this);
    ui->imgPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    // Esc and the close button go through QDialog::reject() and give 0, so only 1 means that the
    // user agreed.
    connect(ui->btOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(2); });
}

TfrmMsgConfirmRead::~TfrmMsgConfirmRead() = default;

void TfrmMsgConfirmRead::SetMessage(const QString& text) {
    ui->lbMessage->setText(NormalizeLineBreaks(text));
}

QString TfrmMsgConfirmRead::MessageText() const { return ui->lbMessage->text(); }

void TfrmMsgConfirmRead::hideEvent(QHideEvent* e) {
    // MessageText() gives "?" once the dialog is hidden, so an old question cannot show up again.
    ui->lbMessage->setText(QStringLiteral("?"));
    QDialog::hideEvent(e);
}
