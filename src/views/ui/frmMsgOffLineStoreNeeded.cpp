/*
 * Offers three ways out, each ending the dialog through done with its own result. The caller has
 * to compare the value exec returns with the Result constants: ResultIgnore equals
 * QDialog::Accepted, and the other two are neither Accepted nor Rejected.
 */
#include "views/ui/frmMsgOffLineStoreNeeded.h"

#include "ui_frmMsgOffLineStoreNeeded.h"

#include "common/CommonUtils.h"
#include "common/ui/TranslateForm.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>

TfrmMsgOffLineStoreNeeded::TfrmMsgOffLineStoreNeeded(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgOffLineStoreNeeded>()) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    // A dialog frame without system buttons that stays on top.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    ui->imgPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    connect(ui->btStopAndStore, &QPushButton::clicked, this,
            &TfrmMsgOffLineStoreNeeded::btStopAndStoreClick);
    connect(ui->btIgnore, &QPushButton::clicked, this, &TfrmMsgOffLineStoreNeeded::btIgnoreClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &TfrmMsgOffLineStoreNeeded::btCancelClick);
}

TfrmMsgOffLineStoreNeeded::~TfrmMsgOffLineStoreNeeded() = default;

// Can be called again before each show; the text stays until it is replaced.
void TfrmMsgOffLineStoreNeeded::SetMessage(const QString& text) {
    ui->lbMessage->setText(NormalizeLineBreaks(text));
}

QString TfrmMsgOffLineStoreNeeded::MessageText() const { return ui->lbMessage->text(); }

// QDialog would answer Escape with reject and thus result 0, which is none of the three; here it
// gives 2 like the Cancel button. Other keys keep their usual handling.
void TfrmMsgOffLineStoreNeeded::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        btCancelClick();
        return;
    }
    QDialog::keyPressEvent(e);
}
