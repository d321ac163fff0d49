/*
 * Asks the user to confirm a message that comes with a list of detail lines. Exec makes a fresh
 * dialog, fills it through PrepareInfoMessage and runs it modally. On one dialog, details from
 * several calls pile up until ClearDetails or done empties them.
 */
#include "project/ui/frmMsgConfirmCopyPaste.h"
#include "ui_frmMsgConfirmCopyPaste.h"

#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"

#include <QPointer>

TfrmMsgConfirmCopyPaste::TfrmMsgConfirmCopyPaste(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgConfirmCopyPaste>()) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    QFont bold = ui->lbMessage->font();
    bold.setBold(true);
    ui->lbMessage->setFont(bold);
    // Shows the message literally; the label's automatic detection could otherwise take a name
    // with tags in it for rich text.
    ui->lbMessage->setTextFormat(Qt::PlainText);
    ui->btOK->setText(GetMLText(mlDefFrmOk));
    ui->btCancel->setText(GetMLText(mlDefFrmCancel));
    connect(ui->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this);
}

TfrmMsgConfirmCopyPaste::~TfrmMsgConfirmCopyPaste() = default;

void TfrmMsgConfirmCopyPaste::PrepareInfoMessage(const QString& message, const QStringList& details) {
    ui->lbMessage->setText(message);
    QStringList lines;
    // Appending already starts a new paragraph, so one empty entry in front gives the blank line:
    // a memo holding A, given B, reads A, blank line, B.
    if (!ui->memDetails_->toPlainText().isEmpty())
        lines << QString();
    lines << details;
    ui->memDetails_->appendPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmMsgConfirmCopyPaste::ClearDetails() {
    ui->memDetails_->clear();
}

QString TfrmMsgConfirmCopyPaste::MessageText() const {
    return ui->lbMessage->text();
}

QString TfrmMsgConfirmCopyPaste::DetailsText() const {
    return ui->memDetails_->toPlainText();
}

// Both buttons and the window's close button end here, so this one place clears the details.
// DetailsText is empty afterwards.
void TfrmMsgConfirmCopyPaste::done(int result) {
    ClearDetails();
    QDialog::done(result);
}

bool TfrmMsgConfirmCopyPaste::Exec(const QString& message, const QStringList& details, QWidget* parent) {
    // On the heap: the window it is shown over may go while it is open.
    QPointer<TfrmMsgConfirmCopyPaste> dialog = new TfrmMsgConfirmCopyPaste(parent);
    dialog->PrepareInfoMessage(message, details);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Does nothing when the dialog has already gone with its parent, as the QPointer is null then.
    delete dialog.data();
    return accepted;
}
