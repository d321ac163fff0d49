/*
 * Edits one name in a form built from a Ui class and ties the OK button to whether the text is
 * empty.
 */
#include "project/ui/frmSaveParamFilter.h"
#include "ui_frmSaveParamFilter.h"

#include "common/ui/TranslateForm.h"

TfrmSaveParamFilter::TfrmSaveParamFilter(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmSaveParamFilter>()) {
    ui->setupUi(this);
    connect(ui->edName, &QLineEdit::textChanged, this, &TfrmSaveParamFilter::updateOK);
    connect(ui->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // setupUi emits nothing to updateOK, which is connected after it, so the first state is set by
    // hand.
    updateOK();
    TranslateStartupForm(this);
}

TfrmSaveParamFilter::~TfrmSaveParamFilter() = default;

void TfrmSaveParamFilter::SetName(const QString& name) { ui->edName->setText(name); }

QString TfrmSaveParamFilter::Name() const { return ui->edName->text(); }

// Selects the preset name at each show, so typing replaces it at once.
void TfrmSaveParamFilter::showEvent(QShowEvent* e) {
    ui->edName->setFocus();
    ui->edName->selectAll();
    updateOK();
    QDialog::showEvent(e);
}

// Only emptiness counts: a name of blanks enables OK.
void TfrmSaveParamFilter::updateOK() { ui->btOK->setEnabled(!ui->edName->text().isEmpty()); }
