#pragma once

// The session's watch over the ports drives are connected to: the
// port-scanning worker, which lists and probes the serial ports of the port
// map (it never runs in the service instance), and the USB detection, which
// tells the driver service when a maker drive arrives or goes and asks for
// a new scan when a USB-serial bridge comes or goes. The session's Start
// makes them; closing stops the scan first, and they go before the drivers.
// Main thread only.

#include <QObject>

#include <functional>
#include <memory>

class TQvSession;
class TScanables;
class TUsbDetection;
class TUsbDeviceSource;

class TSessionPorts final : public QObject {
    Q_OBJECT
public:
    explicit TSessionPorts(TQvSession& session);
    ~TSessionPorts() override;

    // The port-scanning worker and the USB detection (from the start on;
    // nullptr when the start made none).
    TScanables* Scanables() const { return m_scanables.get(); }
    TUsbDetection* UsbDetection() const { return m_usbDetection.get(); }
    // Where the USB detection takes the device list from (empty: libudev);
    // tests hand in their own before the start.
    void SetUsbDeviceSource(std::function<std::unique_ptr<TUsbDeviceSource>()> factory) {
        m_usbSource = std::move(factory);
    }
    // A maker USB drive is attached.
    bool IsUSBInverterPresent() const;

private:
    // The session starts and ends them in its order.
    friend class TQvSession;
    void StartScanning();
    void StartUsbDetection();
    // The scan is asked to stop.
    void Terminate();
    // Both go, the scan stopped first.
    void Free();

    TQvSession& m_session;
    std::unique_ptr<TScanables> m_scanables;
    std::unique_ptr<TUsbDetection> m_usbDetection;
    std::function<std::unique_ptr<TUsbDeviceSource>()> m_usbSource;
};
