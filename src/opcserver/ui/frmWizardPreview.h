#pragma once

// The wizard result preview: a parameter template built by a wizard, shown
// in the template's own view before it reaches the inverter. The user
// applies it, saves it as a template file, or cancels.
//
// Two kinds of caller: the commissioning wizards of the program show it
// modally (exec) and apply the template themselves when it answers
// Accepted; an external wizard program shows it without modality (its
// showpreview command), and then Apply applies the result to the active
// inverter, selects that inverter's views and tells the wizard to end.
// Cancel, Esc and the close box close the window only.

#include <QDialog>

class QShowEvent;
class TMainServices;
class TParamGrid;
class TTemplate;
class TWizardOPCInterface;

namespace Ui {
class frmWizardPreview;
}

class TfrmWizardPreview : public QDialog {
    Q_OBJECT
public:
    // The window tells and asks through `services`, which outlive it.
    explicit TfrmWizardPreview(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmWizardPreview() override;

    // The first show has been handled.
    bool ColoursSet = false;
    // The external wizard whose result is shown; none for modal use. Cleared
    // on every show: the external caller sets it after showing.
    TWizardOPCInterface* Interface = nullptr;

    // The template shown (not owned; null: none); its view is shown in the
    // view panel.
    void SetTemplate(TTemplate* templ);
    TTemplate* Template() const { return m_template; }

    // An external wizard's result: shows the window without modality and
    // binds it to the wizard.
    void ShowForWizard(TWizardOPCInterface& wizard);
    // The template is about to be freed: the window lets go of it and closes.
    void TemplateGoing(const TTemplate* templ);

    void btApplyClick();
    void btSaveAsClick();
    void btCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void dropGrid();

    Ui::frmWizardPreview* ui;
    TMainServices& m_services;
    TTemplate* m_template = nullptr;
    TParamGrid* m_grid = nullptr;
};
