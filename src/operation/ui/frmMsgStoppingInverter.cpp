/*
 * Shows a warning with a message and details, both put in by Fill(), and ends with 1 for stopping
 * the drive or 2 for cancelling.
 */
#include "operation/ui/frmMsgStoppingInverter.h"

#include "ui_frmMsgStoppingInverter.h"

#include "common/CommonUtils.h"
#include "common/ui/TranslateForm.h"

#include <QPushButton>
#include <QStyle>

TfrmMsgStoppingInverter::TfrmMsgStoppingInverter(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgStoppingInverter>()) {
    ui->setupUi(this);
    TranslateForm(this);
    // These flags replace the default ones: with CustomizeWindowHint and just the title hint the
    // window asks for no close button. Esc still ends it, with 0.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    ui->imgPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    connect(ui->btOKStopInv, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(2); });
}

TfrmMsgStoppingInverter::~TfrmMsgStoppingInverter() = default;

void TfrmMsgStoppingInverter::Fill(const QString& text, const QString& details) {
    ui->lbMessage->setText(NormalizeLineBreaks(text));
    // Trimming drops blank lines at both ends, so "\nA\n" is shown as "A".
    ui->memDetails->setPlainText(NormalizeLineBreaks(details).trimmed());
}

QString TfrmMsgStoppingInverter::MessageText() const { return ui->lbMessage->text(); }
QString TfrmMsgStoppingInverter::DetailsText() const { return ui->memDetails->toPlainText(); }
