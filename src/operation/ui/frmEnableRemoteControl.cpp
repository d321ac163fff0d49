/*
 * Edits a TRemoteControlChoice that the dialog points to but does not own: a click writes into it,
 * and Refresh() then sets the boxes and OK from it. Hiding the dialog drops the pointer, so Bind()
 * is needed again before the next use, and the choice must live until then.
 */
#include "operation/ui/frmEnableRemoteControl.h"

#include "ui_frmEnableRemoteControl.h"
#include "common/ui/TranslateForm.h"

#include <QCheckBox>
#include <QPushButton>

TfrmEnableRemoteControl::TfrmEnableRemoteControl(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmEnableRemoteControl>()) {
    ui->setupUi(this);
    TranslateForm(this);
    connect(ui->btOK, &QPushButton::clicked, this, [this] { done(MrOK); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(MrCancel); });
    // Uses clicked rather than toggled: setChecked() in Refresh() does not emit clicked, so
    // refreshing cannot run this handler again.
    connect(ui->cbFreqControl, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_choice)
            m_choice->Freq.Checked = checked;
        Refresh();
    });
    connect(ui->cbRunControl, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_choice)
            m_choice->Run.Checked = checked;
        Refresh();
    });
}

TfrmEnableRemoteControl::~TfrmEnableRemoteControl() = default;

void TfrmEnableRemoteControl::Bind(TRemoteControlChoice* choice) {
    m_choice = choice;
    if (choice) {
        ui->cbFreqControl->setText(choice->FreqCaption);
        ui->cbRunControl->setText(choice->RunCaption);
        ui->cbFreqControl->adjustSize();
        ui->cbRunControl->adjustSize();
    }
    Refresh();
}

void TfrmEnableRemoteControl::Refresh() {
    // Without a bound choice the controls keep their last state.
    if (!m_choice)
        return;
    ui->cbFreqControl->setEnabled(m_choice->Freq.Enabled);
    ui->cbFreqControl->setChecked(m_choice->Freq.Checked);
    ui->cbRunControl->setEnabled(m_choice->Run.Enabled);
    ui->cbRunControl->setChecked(m_choice->Run.Checked);
    ui->btOK->setEnabled(m_choice->OkEnabled());
}

bool TfrmEnableRemoteControl::OkEnabled() const { return ui->btOK->isEnabled(); }
QString TfrmEnableRemoteControl::FreqCaption() const { return ui->cbFreqControl->text(); }
QString TfrmEnableRemoteControl::RunCaption() const { return ui->cbRunControl->text(); }

void TfrmEnableRemoteControl::hideEvent(QHideEvent* e) {
    // The user's checks are already in the caller's choice, so nothing is lost by letting go of it
    // here.
    m_choice = nullptr;
    QDialog::hideEvent(e);
}
