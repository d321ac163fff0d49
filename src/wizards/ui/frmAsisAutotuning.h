#pragma once

// "Autotuning": the auto-tuning assistant of the class-26 and class-29
// drives. The window shows the pages of the assistant (TAsisAutotuning) it
// owns: the method choice with the rotation warning, the preparation, the
// progress with the class-26 observation buttons, the STOP/RESET request and
// the result with the measured motor constants. It binds to the main
// window's active inverter on every show and applies the close rules when it
// closes.

#include "wizards/AsisAutotuning.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class TMyFormBoundToInvInfoPanel;
class TParamGrid;
class TVisualGroup;

class TfrmAsisAutotuning : public QDialog {
    Q_OBJECT
public:
    struct TContext {
        // The context of the program's inverters, where the window's client
        // binds itself to its slot (nullptr: it gets no turns).
        TInverterContext* Inverters = nullptr;
        std::function<TInverter*()> ActiveInverter;
        // The inverter belongs to the open project (false without one).
        std::function<bool(const TInverter*)> InProject;
        // The assistant's own context (the control bar).
        TAsisAutotuning::TContext Assistant;
    };

    // `services`: the status line and trace the window and its assistant
    // report to.
    TfrmAsisAutotuning(TMainServices& services, TContext context, QWidget* parent = nullptr);
    ~TfrmAsisAutotuning() override;

    TAsisAutotuning& Assistant() { return m_assistant; }
    TMyFormBoundToInvInfoPanel* Binding() const { return m_binding.get(); }
    // The parameter view of the measured motor constants (nullptr while
    // none is shown).
    TVisualGroup* ResultView() const { return m_resultView.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Sync();
    void SyncResults();
    void FreeResultView();

    TMainServices& m_services;
    TContext m_context;
    TAsisAutotuning m_assistant;
    std::unique_ptr<TMyFormBoundToInvInfoPanel> m_binding;
    QWidget* m_pnActInv = nullptr;
    QWidget* m_pn1 = nullptr;
    QRadioButton* m_rbWithoutRotation = nullptr;
    QRadioButton* m_rbWithRotation = nullptr;
    QWidget* m_pnWarnRotation = nullptr;
    QWidget* m_pnPreparation = nullptr;
    QWidget* m_pnProgress = nullptr;
    QLabel* m_lbProgressTitle = nullptr;
    QLabel* m_lbLookToDisplay = nullptr;
    QPushButton* m_btObservedSuccess = nullptr;
    QPushButton* m_btObservedError = nullptr;
    QWidget* m_pnWaitingStopReset = nullptr;
    QWidget* m_pnATResult = nullptr;
    QLabel* m_lbATResult = nullptr;
    QLabel* m_imSuccess = nullptr;
    QLabel* m_imError = nullptr;
    QLabel* m_lbH002Hint = nullptr;
    QWidget* m_pnReadOutResults = nullptr;
    std::unique_ptr<TVisualGroup> m_resultView;
    TParamGrid* m_resultGrid = nullptr;
    QMetaObject::Connection m_resultInverterGone;
    QPushButton* m_btStart = nullptr;
    QPushButton* m_btCancelClose = nullptr;
    bool m_closing = false;
};
