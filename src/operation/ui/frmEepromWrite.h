#pragma once

// "EEPROM options": the service dialog that changes a factory option of a
// class-26 drive (B012 overload 120 % or 150 %) through TEepromWrite. It
// binds to the main window's active inverter on every show; the options it
// offers follow the service flags the main window sets with its keywords,
// and none is offered while the machine-wide file gives no unlock value:
// the dialog then says so and Execute is disabled.

#include "operation/EepromWrite.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TMyFormBoundToInvInfoPanel;

class TfrmEepromWrite : public QDialog {
    Q_OBJECT
public:
    struct TContext {
        // The context of the program's inverters, where the window's client
        // binds itself to its slot (nullptr: it gets no turns).
        TInverterContext* Inverters = nullptr;
        std::function<TInverter*()> ActiveInverter;
        std::function<bool(const TInverter*)> InProject;
        // The unlock value of the machine-wide configuration file, and that
        // file's path (named when the value is missing).
        std::function<std::optional<quint16>()> UnlockValue;
        std::function<QString()> UnlockFile;
        // Queues the main window's "Compare with inverter...".
        std::function<void()> Compare;
    };

    // `services`: where the success is told.
    TfrmEepromWrite(TMainServices& services, TContext context, QWidget* parent = nullptr);
    ~TfrmEepromWrite() override;

    // Set by the main window with a service keyword: the flags (bit 1 the
    // 120 % option, bit 2 the 150 % option) and the option to preselect; the
    // list is rebuilt at the next show.
    void SetServiceOptions(int serviceFlags, int defaultOption);

    TEepromWrite& Eeprom() { return m_eeprom; }
    void btEewrOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReportSuccess(const QString& optionText);

    TMainServices& m_services;
    TContext m_context;
    TEepromWrite m_eeprom;
    std::unique_ptr<TMyFormBoundToInvInfoPanel> m_binding;
    QWidget* pnActInv = nullptr;
    QComboBox* cbEewrOption = nullptr;
    QLabel* lbEewrInfo = nullptr; // why nothing can be written
    QPushButton* btEewrOK = nullptr;
    QPushButton* btEewrClose = nullptr;
    int m_serviceFlags = 0;
    int m_defaultOption = 1;
    bool m_rebuildList = false;
};
