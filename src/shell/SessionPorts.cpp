/*
 * Creates the port scanner and the USB detection once each and wires them together. USB events
 * become request flags on the driver-service link or a new scan, and each handler looks its target
 * up when the signal arrives.
 */
#include "shell/SessionPorts.h"

#include "comm/DriverServiceLink.h"
#include "comm/Scanables.h"
#include "comm/UsbDetection.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "shell/CommandLine.h"
#include "shell/QvSession.h"
#include "shell/SessionOwners.h"

TSessionPorts::TSessionPorts(TQvSession& session) : m_session(session) {}

TSessionPorts::~TSessionPorts() = default;

// Also false before the detection has been started.
bool TSessionPorts::IsUSBInverterPresent() const { return m_usbDetection && m_usbDetection->IsUSBInverterPresent(); }

void TSessionPorts::StartScanning() {
    if (m_scanables)
        return;
    // In the service instance the worker is never started: requests are
    // numbered, but no scan ever finishes.
    // The worker lists the ports of the port map in this session's store.
    TSettings* store = m_session.Settings();
    // The worker keeps the store pointer, so the store must outlive it; a null store yields no
    // ports.
    m_scanables = std::make_unique<TScanables>(
        m_session.Services(), [store] { return store ? SystemSerialPorts(*store) : QList<TScanPortEntry>(); },
        ProbeSerialPort, !m_session.CommandLine().ServiceInstance, m_session.m_linkOwner.get());
}

void TSessionPorts::StartUsbDetection() {
    if (m_usbDetection)
        return;
    TMainServices& services = m_session.Services();
    std::unique_ptr<TUsbDeviceSource> source = m_usbSource ? m_usbSource() : std::make_unique<TUdevUsbSource>();
    m_usbDetection = std::make_unique<TUsbDetection>(std::move(source), services);
    connect(m_usbDetection.get(), &TUsbDetection::MessageLogLine, &services, &TMainServices::logLine);
    // Fetched per signal, so a link that is created or replaced after this point is still found.
    auto link = [this] { return m_session.ServiceLink(); };
    connect(m_usbDetection.get(), &TUsbDetection::MakerDriveArrived, this, [link] {
        if (TDriverServiceLink* l = link())
            l->ReqModbAdrDetect = true;
    });
    connect(m_usbDetection.get(), &TUsbDetection::MakerDriveRemoved, this, [link] {
        if (TDriverServiceLink* l = link())
            l->ReqClearExpiredHandles = true;
    });
    // The test lets the detection run without a scanner.
    connect(m_usbDetection.get(), &TUsbDetection::BridgeChanged, this, [this] {
        if (m_scanables)
            m_scanables->RequestScan();
    });
    // Comes after the connections, so that signals raised during Init are received.
    m_usbDetection->Init();
}

void TSessionPorts::Terminate() {
    if (m_scanables)
        m_scanables->Terminate();
}

// The resets leave null pointers, so a second call does nothing.
void TSessionPorts::Free() {
    Terminate();
    m_usbDetection.reset();
    m_scanables.reset();
}
