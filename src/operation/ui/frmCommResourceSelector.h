#pragma once

// The "Comm Port Selector": how one inverter is reached. A serial inverter
// gets its port ("Default serial port" or "Com n", each with the device the
// port stands for on this computer), a Modbus inverter its address 1..255;
// both may hang on a remote station of the distant control, named here.

#include "comm/Scanables.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmCommResourceSelector;
}

class TInverter;
class TMainServices;
class TSettings;

class TfrmCommResourceSelector : public QDialog {
    Q_OBJECT
public:
    // `services`: where a value it refuses is told.
    explicit TfrmCommResourceSelector(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmCommResourceSelector() override;

    // The inverter the dialog edits; set before it is shown.
    void SetInverter(TInverter* inverter) { m_inv = inverter; }
    TInverter* Inverter() const { return m_inv; }

    // The ports of the last scan (empty: the port map alone).
    std::function<QList<TScannedPort>()> ScannedPorts;
    // The settings store whose serial port map names each port's device
    // (none: the devices of the scan alone).
    const TSettings* PortMap = nullptr;
    // After OK: the main window's distant-control status, the project's
    // modified flag.
    std::function<void()> UpdateDistantStatus;
    std::function<void()> SetProjectModified;

    // Fills the port list: the default port, then "Com 1".."Com 32", each
    // with its device when the port map or the scan knows one.
    void FillPortList();
    // Reads the inverter into the controls (the show does it).
    void LoadFromInverter();
    // OK: false (the dialog stays open) when the address is refused.
    bool Apply();

    Ui::frmCommResourceSelector* Form() const { return ui.get(); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void rbLocal_Remote_Click();
    void btOKClick();

    std::unique_ptr<Ui::frmCommResourceSelector> ui;
    TMainServices& m_services;
    TInverter* m_inv = nullptr;
};
