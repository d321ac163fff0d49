/*
 * Sets two pairs of label and version side by side above a details text and lets the user go on or
 * cancel. Fill() copies the texts out of the TCompatibilityInfo, so the dialog keeps no link to it
 * afterwards; the methods that read back take their text from the controls.
 */
#include "operation/ui/frmMsgVersionCompatyMode.h"

#include "ui_frmMsgVersionCompatyMode.h"

#include "common/CommonUtils.h"
#include "common/ui/TranslateForm.h"

#include <QPushButton>
#include <QStyle>

TfrmMsgVersionCompatyMode::TfrmMsgVersionCompatyMode(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgVersionCompatyMode>()) {
    ui->setupUi(this);
    TranslateForm(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    ui->imgPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    for (QGroupBox* box : {ui->gbProject, ui->gbConnected}) {
        // The change starts from the box's own font, so family and size stay as they were.
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
        box->setAlignment(Qt::AlignHCenter);
    }
    connect(ui->btOK, &QPushButton::clicked, this, [this] { done(MrOK); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(MrCancel); });
}

TfrmMsgVersionCompatyMode::~TfrmMsgVersionCompatyMode() = default;

void TfrmMsgVersionCompatyMode::Fill(const TCompatibilityInfo& info) {
    ui->lbInvLabelProject->setText(info.ProjectLabel);
    ui->lbInvLabelConnected->setText(info.ConnectedLabel);
    ui->lbInvVerProject->setText(info.ProjectVersion);
    ui->lbInvVerConnected->setText(info.ConnectedVersion);
    ui->memDetails->setPlainText(NormalizeLineBreaks(info.Details));
}

QString TfrmMsgVersionCompatyMode::LinesText() const {
    // The order is project label, project version, connected label, connected version, for example
    // "A|1.0|B|2.0".
    return QStringList{ui->lbInvLabelProject->text(), ui->lbInvVerProject->text(),
                       ui->lbInvLabelConnected->text(), ui->lbInvVerConnected->text()}
        .join(QLatin1Char('|'));
}

QString TfrmMsgVersionCompatyMode::DetailsText() const { return ui->memDetails->toPlainText(); }
