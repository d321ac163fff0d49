/*
 * Shows the state of a TWriteConfirmation and sends the clicks on the boxes back to it; the rules
 * themselves stay in the confirmation. Bind() comes before the showing, a click changes the
 * confirmation, and Refresh() then copies its state to the controls. done() lets go of the
 * confirmation, so the next showing needs a new Bind().
 */
#include "operation/ui/frmMsgConfirmWriteToInverter.h"

#include "ui_frmMsgConfirmWriteToInverter.h"

#include "common/CommonUtils.h"
#include "common/ui/TranslateForm.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyle>

TfrmMsgConfirmWriteToInverter::TfrmMsgConfirmWriteToInverter(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgConfirmWriteToInverter>()) {
    ui->setupUi(this);
    TranslateForm(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    ui->imgPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    connect(ui->btWrOK, &QPushButton::clicked, this, [this] { done(MrOK); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(MrCancel); });
    // Clicks only: the boxes are set from the confirmation without firing.
    connect(ui->cbOverwriteHparams, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_confirmation)
            m_confirmation->ClickMotorBox(checked);
        // Qt has already toggled the clicked box; the refresh brings the controls back in line
        // with what the confirmation made of the click.
        Refresh();
    });
    connect(ui->cbOverwritePparams, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_confirmation)
            m_confirmation->ClickSeqParamBox(checked);
        Refresh();
    });
    connect(ui->cbVexoWriteAsWell, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_confirmation)
            m_confirmation->ClickVexoBox(checked);
        Refresh();
    });
}

TfrmMsgConfirmWriteToInverter::~TfrmMsgConfirmWriteToInverter() = default;

void TfrmMsgConfirmWriteToInverter::Bind(TWriteConfirmation* confirmation) {
    m_confirmation = confirmation;
    // The boxes are fitted to their texts at the first Bind() only; this class does not change
    // those texts after the constructor.
    if (!m_fitted) {
        m_fitted = true;
        for (QCheckBox* box : {ui->cbOverwriteHparams, ui->cbOverwritePparams, ui->cbVexoWriteAsWell})
            box->adjustSize();
    }
    Refresh();
}

void TfrmMsgConfirmWriteToInverter::Refresh() {
    // Without a bound confirmation the controls keep what they show.
    if (!m_confirmation)
        return;
    const TWriteConfirmation& c = *m_confirmation;
    ui->lbMessage->setText(NormalizeLineBreaks(c.Message));
    auto set = [](QCheckBox* box, const TConfirmBox& state) {
        box->setEnabled(state.Enabled);
        box->setChecked(state.Checked);
    };
    set(ui->cbOverwriteHparams, c.MotorBox);
    set(ui->cbOverwritePparams, c.SeqParamBox);
    set(ui->cbVexoWriteAsWell, c.VexoBox);
    ui->memDetails->setPlainText(c.Details.join(QLatin1Char('\n')));
    ui->btWrOK->setVisible(c.OkVisible);
    ui->btWrOK->setEnabled(c.OkEnabled);
}

QString TfrmMsgConfirmWriteToInverter::MessageText() const { return ui->lbMessage->text(); }
QString TfrmMsgConfirmWriteToInverter::DetailsText() const { return ui->memDetails->toPlainText(); }
bool TfrmMsgConfirmWriteToInverter::OkEnabled() const { return ui->btWrOK->isEnabled(); }

// The buttons, Esc and the close button all end here, the last two by way of QDialog::reject().
// The pointer is dropped before the base class ends the dialog, so a late click or Refresh() does
// not touch a confirmation that its owner may have deleted.
void TfrmMsgConfirmWriteToInverter::done(int result) {
    ui->memDetails->clear();
    m_confirmation = nullptr;
    QDialog::done(result);
}
