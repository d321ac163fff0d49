#pragma once

// "Initialize Inverter...": the choices of the initialisation assistant
// (TAsisInitInv, which the dialog owns) for the active inverter. Start closes
// the dialog; the procedure then runs in the assistant's slot turns. A batch
// script's dialog hides Start and starts by itself.

#include "wizards/AsisInitInv.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TMyFormBoundToInvInfoPanel;

class TfrmAsisInitInv : public QDialog {
    Q_OBJECT
public:
    struct TContext {
        // The context of the program's inverters, where the window's client
        // binds itself to its slot (nullptr: it gets no turns).
        TInverterContext* Inverters = nullptr;
        std::function<TInverter*()> ActiveInverter;
        std::function<bool(const TInverter*)> InProject;
        TAsisInitInv::TContext Assistant;
        // The initialisation mode of a batch script waiting for the dialog
        // (empty or -1: none).
        std::function<int()> ScriptInitMode;
    };

    // `services`: the ones the assistant reports to.
    TfrmAsisInitInv(TMainServices& services, TContext context, QWidget* parent = nullptr);
    ~TfrmAsisInitInv() override;

    TAsisInitInv& Assistant() { return m_assistant; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Sync();
    void Start();

    TContext m_context;
    TAsisInitInv m_assistant;
    std::unique_ptr<TMyFormBoundToInvInfoPanel> m_binding;
    bool m_syncing = false;
    QLabel* m_lbMessage = nullptr;
    QWidget* m_pnActInv = nullptr;
    QWidget* m_pnFixedOptions = nullptr;
    QCheckBox* m_cbClearCalib = nullptr;
    QCheckBox* m_cbClearTripHistory = nullptr;
    QCheckBox* m_cbInitAllParams = nullptr;
    QCheckBox* m_cbClearVexo = nullptr;
    QCheckBox* m_cbB049 = nullptr;
    QComboBox* m_coB049 = nullptr;
    QCheckBox* m_cbOperatingMode = nullptr;
    QComboBox* m_coOperatingMode = nullptr;
    QPushButton* m_btOK = nullptr;
    QPushButton* m_btCancelClose = nullptr;
};
