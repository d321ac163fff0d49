// The main window's serial-port scanning and USB device detection.

#include "shell/ui/frmMain.h"

#include "comm/ComPort.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/Scanables.h"
#include "comm/UsbDetection.h"
#include "common/StartupGlobals.h"
#include "shell/CommServices.h"

// Creates the port scanner and the USB detector at most once each and joins them to the session
// through callbacks. A maker drive's arrival or removal sets a request flag on the driver service
// link, and a bridge change asks the scanner for a new scan.
void TfrmMain::InitPortScanning() {
    if (Scanables)
        return;
    // In the service instance the worker is never started: requests are
    // numbered, but no scan ever finishes.
    Scanables = std::make_unique<TScanables>(m_services, SystemSerialPorts, ProbeSerialPort, !ServiceInstanceMode);
    Scanables->PortsInUse = [this] {
        QList<int> ports;
        // A port counts as in use only while its driver's port object is connected. Without Comm
        // or a driver collection the list is empty.
        if (TDriverCollection* drivers = m_session->Comm ? m_session->Comm->Drivers() : nullptr)
            for (int i = 0; i < drivers->Count(); ++i)
                if (const TInvCommDriver* driver = drivers->Driver(i); driver && driver->Port() &&
                                                                     driver->Port()->Connected())
                    ports.append(driver->ComNumber());
        return ports;
    };
}

void TfrmMain::InitUSBDetection() {
    if (USBDetection)
        return;
    std::unique_ptr<TUsbDeviceSource> source =
        UsbDeviceSourceFactory ? UsbDeviceSourceFactory() : std::make_unique<TUdevUsbSource>();
    USBDetection = std::make_unique<TUsbDetection>(std::move(source), m_services);
    // Looked up anew at each event, because Comm or its manager may be absent. The handlers keep a
    // copy of this lambda and not a link pointer.
    auto link = [this]() -> TDriverServiceLink* {
        return m_session->Comm && m_session->Comm->Manager() ? m_session->Comm->Manager()->ServiceLink() : nullptr;
    };
    USBDetection->MakerDriveArrived = [link] {
        if (TDriverServiceLink* l = link())
            l->ReqModbAdrDetect = true;
    };
    USBDetection->MakerDriveRemoved = [link] {
        if (TDriverServiceLink* l = link())
            l->ReqClearExpiredHandles = true;
    };
    USBDetection->BridgeChanged = [this] {
        if (Scanables)
            Scanables->RequestScan();
    };
    // Handed over before Init, and only to a link that exists at this moment.
    if (TDriverServiceLink* l = link())
        l->Env().IsUSBInverterPresent = [this] { return IsUSBInverterPresent(); };
    USBDetection->Init();
}

bool TfrmMain::IsUSBInverterPresent() const { return USBDetection && USBDetection->IsUSBInverterPresent(); }
