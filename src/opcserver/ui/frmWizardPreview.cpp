/*
 * Shows a parameter template in a grid built on the template's own view and carries out the user's
 * choice to apply, save or cancel it. SetTemplate swaps the grid, ShowForWizard also binds the
 * window to an external wizard, and TemplateGoing undoes both before the template is freed.
 * Interface selects the mode: while it is null, Apply and Cancel give a dialog result; while it is
 * set, Apply works through the wizard and both close the window.
 */
#include "opcserver/ui/frmWizardPreview.h"

#include "common/ui/TranslateForm.h"
#include "ui_frmWizardPreview.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "project/WizardOPCInterface.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QDir>
#include <QFileInfo>
#include <QShowEvent>

namespace {

const QString TemplateFileFilter = QStringLiteral("Template files (*.ptm)");

} // namespace

TfrmWizardPreview::TfrmWizardPreview(TMainServices& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui(new Ui::frmWizardPreview), m_services(services) {
    ui->setupUi(this);
    ui->pnVGHeader->setBackgroundRole(QPalette::Dark);
    connect(ui->btApply, &QPushButton::clicked, this, [this] { btApplyClick(); });
    connect(ui->btSaveAs, &QPushButton::clicked, this, [this] { btSaveAsClick(); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    TranslateStartupForm(this);
}

TfrmWizardPreview::~TfrmWizardPreview() {
    dropGrid();
    delete ui;
}

void TfrmWizardPreview::dropGrid() {
    // The grid refers to the template's view: it goes first.
    delete m_grid;
    m_grid = nullptr;
}

void TfrmWizardPreview::SetTemplate(TTemplate* templ) {
    // A repeated call with the same template keeps the grid that is already there.
    if (templ == m_template && (m_grid || !templ))
        return;
    // The old template must still exist here, because the grid built on its view is deleted only
    // now.
    dropGrid();
    m_template = templ;
    if (!templ)
        return;
    m_grid = new TParamGrid(*templ->View(), ui->pnVGHolder);
    m_grid->setObjectName(QStringLiteral("grdWizardResult"));
    ui->pnVGHolder->layout()->addWidget(m_grid);
    m_grid->ApplyColumnWidths();
    m_grid->show();
}

void TfrmWizardPreview::ShowForWizard(TWizardOPCInterface& wizard) {
    SetTemplate(wizard.ResultTemplate());
    if (isVisible() && isModal())
        return; // a modal caller has the window; the wizard waits
    // show() leads through showEvent to FormShow, which clears Interface. The binding is therefore
    // made last; set any earlier, it would be lost and Apply would merely accept.
    show();
    raise();
    activateWindow();
    Interface = &wizard;
}

void TfrmWizardPreview::TemplateGoing(const TTemplate* templ) {
    if (!templ || templ != m_template)
        return;
    SetTemplate(nullptr);
    Interface = nullptr;
    // A modal window stays open, now without a template, until its user answers.
    if (isVisible() && !isModal())
        close();
}

void TfrmWizardPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not reach FormShow, or the wizard's binding would be lost.
    if (!event->spontaneous())
        FormShow();
}

void TfrmWizardPreview::FormShow() {
    if (!ColoursSet) {
        ui->pnVGHolder->setBackgroundRole(backgroundRole());
        ColoursSet = true;
    }
    Interface = nullptr;
}

void TfrmWizardPreview::btApplyClick() {
    if (!Interface) {
        accept();
        return;
    }
    TInverter* applied = nullptr;
    if (Interface->ApplyResult(&applied) != TWizardOPCInterface::EApply::Applied)
        return; // no active inverter, or one the result was not made for
    if (TInverterHost* host = applied->Host())
        host->FocusInverter(applied);
    m_services.ShowStatusMsg(GetMLText(mlWizExtApplied), 1, 1);
    // The pointer is copied and cleared first, so whatever SignalExit sets off finds the window
    // already unbound.
    TWizardOPCInterface* wizard = Interface;
    Interface = nullptr;
    wizard->SignalExit();
    close();
}

void TfrmWizardPreview::btSaveAsClick() {
    if (!m_template)
        return;
    const QString base = MakeValidFileName(m_template->TName.isEmpty() ? QStringLiteral("Wizard result")
                                                                         : m_template->TName);
    const QString path = m_services.AskSaveFileName(
        QStringLiteral("Save Template"),
        QDir::homePath() + QLatin1Char('/') + base + QStringLiteral(".ptm"), TemplateFileFilter);
    // The template is tested again because TemplateGoing may have cleared it while the user was
    // being asked.
    if (path.isEmpty() || !m_template)
        return;
    QString error;
    // Written to a temporary file and renamed over the target: the message
    // says "saved" only when that succeeded.
    if (!m_template->SaveToFile(path, error)) {
        m_services.ShowErrorBox(error);
        return;
    }
    // From here the template goes by its file: saved as "pump.v2.ptm", it is named "pump.v2".
    m_template->TOrgFName = path;
    m_template->TName = QFileInfo(path).completeBaseName();
    m_services.ShowStatusMsg(FormatMLText(mlWizSavedAsTempl, {path}), 1, 3);
}

void TfrmWizardPreview::btCancelClick() {
    if (Interface)
        close();
    else
        reject();
}
