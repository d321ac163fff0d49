/*
 * Shows a message with a list that can be folded out below it. Fill sets both texts,
 * btDetailsClick folds the list, and hiding the dialog empties it, so Fill has to be called before
 * each show.
 */
#include "views/ui/frmMsgAPPGNeeded.h"

#include "ui_frmMsgAPPGNeeded.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"

#include <QPushButton>
#include <QStyle>

TfrmMsgAPPGNeeded::TfrmMsgAPPGNeeded(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgAPPGNeeded>()) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    ui->imgPicture->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    ui->memDetails->hide();
    connect(ui->btDetails, &QPushButton::clicked, this, &TfrmMsgAPPGNeeded::btDetailsClick);
    connect(ui->btOK, &QPushButton::clicked, this, &TfrmMsgAPPGNeeded::btOKClick);
}

TfrmMsgAPPGNeeded::~TfrmMsgAPPGNeeded() = default;

// The details are a title line followed by one line for each parameter.
void TfrmMsgAPPGNeeded::Fill(const QString& text, const QStringList& params) {
    ui->lbMessage->setText(NormalizeLineBreaks(text));
    ui->memDetails->setPlainText(GetMLText(mlACParDetailsTitle) + QLatin1Char('\n') +
                                 params.join(QLatin1Char('\n')));
}

QString TfrmMsgAPPGNeeded::MessageText() const { return ui->lbMessage->text(); }
QString TfrmMsgAPPGNeeded::DetailsText() const { return ui->memDetails->toPlainText(); }
// isVisible also depends on the dialog, so this is false while the dialog itself is not on screen.
bool TfrmMsgAPPGNeeded::DetailsShown() const { return ui->memDetails->isVisible(); }

void TfrmMsgAPPGNeeded::btDetailsClick() {
    ui->memDetails->setVisible(!ui->memDetails->isVisible());
    // The window grows or shrinks with the list; without this the folded list would leave its
    // space empty.
    adjustSize();
}

void TfrmMsgAPPGNeeded::showEvent(QShowEvent* e) {
    // Opens with the list hidden.
    ui->memDetails->hide();
    adjustSize();
    QDialog::showEvent(e);
}

// The message label keeps its text; only the list is dropped.
void TfrmMsgAPPGNeeded::hideEvent(QHideEvent* e) {
    ui->memDetails->clear();
    QDialog::hideEvent(e);
}
