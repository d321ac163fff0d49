#pragma once

// The serial send path of one driver of a "COM n" port. The serial commands
// are framed by the operator-panel protocol (the driver's Protocol) and
// written to the port, which opens on the first send; while the driver has a
// simulation file the simulated drive answers in place of the port. The
// port's receive event runs the protocol's handshake, and the follow-up
// frames it asks for go out from the deferred-call queue.
//
// Every serial driver owns one; it is the driver's serial sender unless the
// driver environment names another. Main thread only.

#include "comm/InvCommDriver.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TClock;
class TComPort;
struct TComAsyncOp;
class TPrivInv;

class TSerialPortSender final : public TSerialCommandSender {
public:
    TSerialPortSender(TInvCommDriver& driver, int comNumber, TClock& clock);
    ~TSerialPortSender() override;
    TSerialPortSender(const TSerialPortSender&) = delete;
    TSerialPortSender& operator=(const TSerialPortSender&) = delete;

    TComPort* Port() const { return m_port.get(); }
    // Waits for a write under way, then closes the port.
    void ClosePort();

    // Sends a frame of the driver's current exchange (nothing without a
    // current inverter) and sets the driver's state with the frame's wait.
    // A port that cannot be opened, or ports yielded to another instance,
    // end the exchange as unrecoverable.
    void Send(const QByteArray& frame, const QString& name, Enum_CommCycleResult state);
    // The port's receive event: takes at most SerialRxMaxPerEvent bytes.
    void OnRxChar(int count);
    // Runs the handshake step on bytes from the port or the simulated drive:
    // queues the follow-up frame, hands a complete reply to the driver and
    // posts the driver's callback after every step taken.
    void Received(const QByteArray& bytes);
    // Creates the simulated drive from the driver's SimulationFile when it is
    // set and none exists yet; false without a file.
    bool CreatePrivInv();
    TPrivInv* PrivInv() const { return m_privInv.get(); }
    void QueueFollowUp(const QByteArray& frame, const QString& name);
    void SendFollowUp();

    // The serial commands, framed and sent through this port.
    void Cmd01WriteBin(TInvCommDriver& d, int address, const QByteArray& value) override;
    void Cmd05ReadBin(TInvCommDriver& d, int address, int byteCount) override;
    void Cmd09SendKey(TInvCommDriver& d, quint16 key) override;
    void Cmd23SendKey(TInvCommDriver& d, quint16 key) override;
    void Cmd0FStrEE(TInvCommDriver& d) override;
    void Cmd0AReadDisp(TInvCommDriver& d) override;

private:
    // Sends the header frame the protocol has just built.
    static void SendHeader(TInvCommDriver& d);
    // "Com port \"COMn\" failed to open, therefor cancel autodetection".
    QString PortFailedText() const;

    TInvCommDriver& m_driver;
    std::unique_ptr<TComPort> m_port;
    std::unique_ptr<TComAsyncOp> m_pendingWrite;
    std::unique_ptr<TPrivInv> m_privInv;
    QByteArray m_followUp;
    QString m_followUpName;
    // Watched by the calls the sender queues for itself.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
