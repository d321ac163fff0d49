/*
 * Lets the user choose one of three ways out of a conflict of parameter values; each button ends
 * the dialog with its own result code. The caller sets the message and fills the details, and
 * btDetailsClick() folds the memo in and out. Hiding the dialog empties the memo, so the details
 * have to be filled again for each showing.
 */
#include "operation/ui/frmMsgConfirmDirectMode.h"

#include "ui_frmMsgConfirmDirectMode.h"

#include "common/CommonUtils.h"
#include "operation/OperationDialogs.h"
#include "common/ui/TranslateForm.h"

#include <QPushButton>
#include <QStyle>

TfrmMsgConfirmDirectMode::TfrmMsgConfirmDirectMode(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgConfirmDirectMode>()) {
    ui->setupUi(this);
    TranslateForm(this);
    ui->imgPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    ui->memDetails->hide();
    connect(ui->btDetails, &QPushButton::clicked, this, &TfrmMsgConfirmDirectMode::btDetailsClick);
    connect(ui->btRead, &QPushButton::clicked, this, [this] { done(MrYes); });
    connect(ui->btWrite, &QPushButton::clicked, this, [this] { done(MrAll); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(MrCancel); });
}

TfrmMsgConfirmDirectMode::~TfrmMsgConfirmDirectMode() = default;

void TfrmMsgConfirmDirectMode::SetMessage(const QString& text) {
    ui->lbMessage->setText(NormalizeLineBreaks(text));
}

void TfrmMsgConfirmDirectMode::FillDetails(const QStringList& idents) {
    ui->memDetails->setPlainText(DirectModeDetails(idents).join(QLatin1Char('\n')));
}

QString TfrmMsgConfirmDirectMode::MessageText() const { return ui->lbMessage->text(); }
QString TfrmMsgConfirmDirectMode::DetailsText() const { return ui->memDetails->toPlainText(); }
// isVisible() also depends on the dialog: while that is hidden this gives false, whatever the
// memo's own state.
bool TfrmMsgConfirmDirectMode::DetailsShown() const { return ui->memDetails->isVisible(); }

void TfrmMsgConfirmDirectMode::btDetailsClick() {
    ui->memDetails->setVisible(!ui->memDetails->isVisible());
    adjustSize();
}

void TfrmMsgConfirmDirectMode::showEvent(QShowEvent* e) {
    // A showing starts folded even if the memo was open when the dialog last closed; the size is
    // fitted after the hiding, so no gap is left.
    ui->memDetails->hide();
    adjustSize();
    QDialog::showEvent(e);
}

void TfrmMsgConfirmDirectMode::hideEvent(QHideEvent* e) {
    ui->memDetails->clear();
    QDialog::hideEvent(e);
}
