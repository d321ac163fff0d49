/*
 * Asks for one name from a list and reports its index in the order given. Exec is the modal entry
 * point: it creates the dialog, waits, and reads the index that Take stored. OK and a double click
 * both go through Take, which alone accepts the dialog.
 */
#include "project/ui/frmPrjAsTemplateChoice.h"

#include "common/ui/TranslateForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPrjAsTemplateChoice::TfrmPrjAsTemplateChoice(const QString& caption, const QStringList& names,
                                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmPrjAsTemplateChoice"));
    // remove() edits the string in place, so a copy is needed; "&Open" becomes "Open".
    QString title = caption;
    setWindowTitle(title.remove(QLatin1Char('&')));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Project file contains multitude of Inverters; choose one:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(label);
    lbInverters = new QListWidget(this);
    lbInverters->setObjectName(QStringLiteral("lbInverters"));
    lbInverters->addItems(names);
    layout->addWidget(lbInverters);
    auto* buttons = new QDialogButtonBox(this);
    btOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btOK->setObjectName(QStringLiteral("btOK"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btCancel"));
    layout->addWidget(buttons);
    // OK without a selection does nothing; the dialog stays open.
    connect(btOK, &QPushButton::clicked, this, &TfrmPrjAsTemplateChoice::Take);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbInverters, &QListWidget::itemDoubleClicked, this, &TfrmPrjAsTemplateChoice::Take);
    TranslateStartupForm(this);
}

// A current row need not be selected, so both are checked before the row is stored. m_chosen is
// written before accept, because Exec reads it once the dialog has closed.
void TfrmPrjAsTemplateChoice::Take() {
    const int row = lbInverters->currentRow();
    if (row < 0 || !lbInverters->currentItem() || !lbInverters->currentItem()->isSelected())
        return;
    m_chosen = row;
    accept();
}

bool TfrmPrjAsTemplateChoice::Exec(const QString& caption, const QStringList& names, QWidget* parent,
                                   int& chosen) {
    // On the heap: the window it is shown over may go while it is open.
    QPointer<TfrmPrjAsTemplateChoice> dialog = new TfrmPrjAsTemplateChoice(caption, names, parent);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The QPointer turns null if the parent deleted the dialog during exec; `chosen` is then left
    // untouched. After a cancel it is set to -1.
    if (!dialog)
        return false;
    chosen = accepted ? dialog->Chosen() : -1;
    delete dialog.data();
    return chosen >= 0;
}
