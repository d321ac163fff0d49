/*
 * Shows report lines as plain text and lets the user accept or reject them. Exec does the whole
 * round: it builds the dialog, fills it with SetReport, runs it modally, deletes it and returns
 * the answer as a bool.
 */
#include "project/ui/frmConvertTemplateClass.h"

#include "common/MLConst.h"
#include "ui_frmConvertTemplateClass.h"
#include "common/ui/TranslateForm.h"

#include <QPointer>

TfrmConvertTemplateClass::TfrmConvertTemplateClass(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmConvertTemplateClass>()) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Set after the form's translation, so these two texts are the ones that stay.
    ui->btOK->setText(GetMLText(mlDefFrmOk));
    ui->btCancel->setText(GetMLText(mlDefFrmCancel));
    connect(ui->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where the Ui class is complete, as the unique_ptr needs that to delete it.
TfrmConvertTemplateClass::~TfrmConvertTemplateClass() = default;

void TfrmConvertTemplateClass::SetReport(const QString& caption, const QStringList& lines) {
    setWindowTitle(caption.isEmpty() ? GetMLText(mlConvFormDefTitle) : caption);
    ui->memReport->setPlainText(lines.join(QLatin1Char('\n')));
}

QString TfrmConvertTemplateClass::ReportText() const {
    return ui->memReport->toPlainText();
}

bool TfrmConvertTemplateClass::Exec(const QString& caption, const QStringList& lines,
                                    QWidget* parent) {
    // On the heap: the window it is shown over may go while it is open.
    QPointer<TfrmConvertTemplateClass> dialog = new TfrmConvertTemplateClass(parent);
    dialog->SetReport(caption, lines);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // If the parent took the dialog with it, the QPointer is null and the delete does nothing.
    delete dialog.data();
    return accepted;
}
