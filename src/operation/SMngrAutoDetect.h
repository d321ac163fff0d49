#pragma once

// The auto-detection procedure ("btAutodetectClick"): it waits for the
// driver service's Modbus-address list and for the serial-port scan, then
// has the add-inverter dialog probe each address and each port in turn, one
// pass after the other, and ends with the dialog's detection end.

#include <QList>
#include <QtGlobal>

// Wait numbers of the detection procedure.
inline constexpr qint32 SWaitModbAdrDetect = 1010;
inline constexpr qint32 SWaitPortScan = 1020;
inline constexpr qint32 SWaitProbe = 1030;

// What the procedure asks of the add-inverter dialog.
class TADetectClient {
public:
    virtual ~TADetectClient() = default;
    // The driver service is still looking for Modbus addresses.
    virtual bool ModbAdrDetectionRunning() const = 0;
    // The port scan requested at the dialog's show has finished.
    virtual bool SerialScanDone() const = 0;
    // Shows the port scan's progress while the procedure waits for it.
    virtual void ShowScanProgress() = 0;
    virtual void PrepareDetection() = 0;
    virtual QList<int> UsbAddresses() const = 0;
    virtual QList<int> SerialPorts() const = 0;
    // Probes one address (usb) or port; answers the number of reads started
    // (0: nothing to wait for), -1 when the run must stop.
    virtual int StartDetectionPass(bool usb, int addressOrPort) = 0;
    // The run ended (success false: stopped early).
    virtual void DetectionFinished(bool success) = 0;
};
