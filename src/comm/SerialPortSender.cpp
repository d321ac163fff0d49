/*
 * Sends one driver's frames to its COM port or simulated drive and feeds the answers back into the
 * driver's protocol. A command builds its frames in d.Protocol and sends just the header; each
 * received block goes through Received, where ReceiveBytes decides whether a follow-up is queued
 * or the reply handed over. Follow-ups and simulated replies pass through the services' call
 * queue. At most one port write is under way, held in m_pendingWrite.
 */
#include "comm/SerialPortSender.h"

#include "comm/ComPort.h"
#include "comm/PrivInv.h"
#include "comm/SerialProtocol.h"
#include "common/MainServices.h"

TSerialPortSender::TSerialPortSender(TInvCommDriver& driver, int comNumber, TClock& clock)
    : m_driver(driver), m_port(std::make_unique<TComPort>(nullptr, clock)) {
    // The port opens on the first send.
    SetSerialPortDefaults(*m_port);
    m_port->SetPort(QStringLiteral("COM") + QString::number(comNumber));
    m_port->SetDebugMemo(
        [&services = driver.Services()](const QString& text) { services.DebugTrace(text); });
    QObject::connect(m_port.get(), &TComPort::OnRxChar, m_port.get(),
                     [this](int count) { OnRxChar(count); });
}

// The receive handler goes first, since its lambda holds this and closing the port could still
// deliver bytes. A failed close is swallowed because an exception must not leave a destructor.
TSerialPortSender::~TSerialPortSender() {
    QObject::disconnect(m_port.get(), nullptr, nullptr, nullptr);
    try {
        m_port->ClosePort();
    } catch (...) {
    }
}

void TSerialPortSender::ClosePort() {
    if (!m_port->Connected())
        return;
    try {
        // A write still under way is waited for first, so that closing does not cut off its frame.
        if (m_pendingWrite) {
            m_port->WaitForCompletion(m_pendingWrite.get());
            DoneAsync(m_pendingWrite);
        }
        m_port->ClosePort();
    } catch (...) {
    }
}

void TSerialPortSender::Send(const QByteArray& frame, const QString& name,
                             Enum_CommCycleResult state) {
    TInvCommDriver& d = m_driver;
    if (!d.CurrentInverter())
        return;
    const qint32 wait = d.SerialWaitMs(int(frame.size()));
    if (CreatePrivInv()) {
        // The simulated drive answers in place of the port; its reply is
        // handed to the receive path from the deferred-call queue.
        m_privInv->Receive(frame);
        d.CountTraffic(false, frame.size());
        d.SetCycleState(state, wait, name);
        m_driver.Services().QueueProc(
            nullptr, [this](QObject*) { Received(m_privInv->ReadReply()); }, TCallGuard(m_alive));
        return;
    }
    // The exchange ends here even if the port is still open; the port is then closed so that the
    // instance it was yielded to can open it.
    if (d.m_env->Owner().SerialPortsYielded()) {
        d.CycleFinished(eccFinishedWithUnrecoverableError, eCerSerportTakenByGui);
        ClosePort();
        return;
    }
    // Why the port did not open (the system's error number), for the
    // message the user gets: in use, gone, no permission.
    int openError = 0;
    if (!m_port->Connected()) {
        // The port number's device is the one the session's port map gives.
        m_port->SetPortMap(d.m_env->Settings);
        try {
            m_port->OpenPort();
        } catch (const EComPort& e) {
            openError = e.SystemError();
        } catch (...) {
        }
    }
    if (!m_port->Connected()) {
        d.CycleFinished(eccFinishedWithUnrecoverableError, eCerSerPortAlreadyUsed, openError);
        d.CancelAutoDetection(PortFailedText());
        return;
    }
    try {
        // m_pendingWrite holds a single operation, so the previous write has to complete before
        // InitAsync sets up the next one.
        if (m_pendingWrite) {
            m_port->WaitForCompletion(m_pendingWrite.get());
            DoneAsync(m_pendingWrite);
        }
        InitAsync(m_pendingWrite);
        m_port->WriteStart(frame.constData(), int(frame.size()), m_pendingWrite.get());
        d.CountTraffic(false, frame.size());
        d.SetCycleState(state, wait, name);
        if (d.SerialLogging()) {
            d.SessionLogLine(QString());
            d.SessionLogLine(SerialTxLogLine(frame));
        }
    } catch (const std::exception& e) {
        m_driver.Services().ShowStatusMsg(QString::fromUtf8(e.what()), 1);
        d.CycleFinished(eccFinishedWithUnrecoverableError, eCerUnspecified);
        d.CancelAutoDetection(PortFailedText());
    }
}

QString TSerialPortSender::PortFailedText() const {
    return QStringLiteral("Com port \"") + m_port->Port() +
           QStringLiteral("\" failed to open, therefor cancel autodetection");
}

void TSerialPortSender::OnRxChar(int count) {
    // The reported count is clamped to 0..SerialRxMaxPerEvent: -1 gives an empty buffer, 1500
    // gives 1000 bytes. The buffer is then cut to what ReadNow returned.
    QByteArray bytes(qMin(qMax(count, 0), SerialRxMaxPerEvent), '\0');
    try {
        bytes.resize(m_port->ReadNow(bytes.data(), int(bytes.size())));
    } catch (...) {
        return;
    }
    Received(bytes);
}

void TSerialPortSender::Received(const QByteArray& bytes) {
    TInvCommDriver& d = m_driver;
    d.CountTraffic(true, bytes.size());
    if (!d.CurrentInverter())
        return;
    // Logged before ReceiveBytes because RxLogLine prints the current step: the header's ACK shows
    // as _1_, but would show as _2_ afterwards.
    if (d.SerialLogging())
        d.SessionLogLine(d.Protocol.RxLogLine(bytes));
    const TSerialRxResult result = d.Protocol.ReceiveBytes(bytes);
    if (!result.FollowUp.isEmpty())
        QueueFollowUp(result.FollowUp, QString::fromLatin1(result.FollowUpName));
    if (!result.BccMismatchLine.isEmpty() && d.DeveloperMode())
        emit m_driver.Services().traceLine(result.BccMismatchLine);
    // The reply is handed over before the callback is posted, so the driver has it when the
    // scheduler runs.
    if (result.ReplyComplete)
        d.ProcessSerialReply(result.Reply);
    if (result.StepTaken)
        d.PostCommManagerCallback();
}

bool TSerialPortSender::CreatePrivInv() {
    if (m_driver.SimulationFile.isEmpty())
        return false;
    if (!m_privInv) {
        TMainServices& services = m_driver.Services();
        m_privInv = std::make_unique<TPrivInv>(
            services, m_driver.SimulationFile,
            [&services](const QString& line) { emit services.traceLine(line); },
            PrivInvDumpFolder(m_driver.m_env->Settings));
        m_privInv->SetKeepStored(PrivInvKeepsStored(m_driver.m_env->Settings));
    }
    return true;
}

// There is one slot for a follow-up: queuing another before SendFollowUp has run replaces the
// frame, and the second queued call then finds it cleared.
void TSerialPortSender::QueueFollowUp(const QByteArray& frame, const QString& name) {
    m_followUp = frame;
    m_followUpName = name;
    m_driver.Services().QueueProc(
        nullptr, [this](QObject*) { SendFollowUp(); }, TCallGuard(m_alive));
}

void TSerialPortSender::SendFollowUp() {
    // The inverter may have gone since the call was queued. The frame is cleared in either case,
    // so it cannot go out in a later exchange.
    if (m_driver.InverterRegistered() && !m_followUp.isEmpty())
        Send(m_followUp, m_followUpName, eccFollowUp);
    m_followUp.clear();
}

// --- The serial commands -----------------------------------------------------------

void TSerialPortSender::SendHeader(TInvCommDriver& d) {
    // The data frame is not sent here: it waits in the protocol until ReceiveBytes sees the
    // header's ACK and returns it as the follow-up.
    d.SerialSend(d.Protocol.Header(), d.Protocol.CommandName(), eccStarted);
}

// A value that is empty or longer than 4 bytes is refused by the protocol; sending anyway would
// repeat the header of the previous command.
void TSerialPortSender::Cmd01WriteBin(TInvCommDriver& d, int address, const QByteArray& value) {
    if (d.Protocol.Cmd01WriteBin(quint16(address), value))
        SendHeader(d);
}

// The casts keep the low 16 bits of the address and the low 8 of the count, so callers must stay
// within 0..FFFFh and 0..255.
void TSerialPortSender::Cmd05ReadBin(TInvCommDriver& d, int address, int byteCount) {
    d.Protocol.Cmd05ReadBin(quint16(address), quint8(byteCount));
    SendHeader(d);
}

void TSerialPortSender::Cmd09SendKey(TInvCommDriver& d, quint16 key) {
    d.Protocol.Cmd09SendKey(key);
    SendHeader(d);
}

void TSerialPortSender::Cmd23SendKey(TInvCommDriver& d, quint16 key) {
    d.Protocol.Cmd23SendKey(key);
    SendHeader(d);
}

void TSerialPortSender::Cmd0FStrEE(TInvCommDriver& d) {
    d.Protocol.Cmd0FStrEE();
    SendHeader(d);
}

void TSerialPortSender::Cmd0AReadDisp(TInvCommDriver& d) {
    d.Protocol.Cmd0AReadDisp();
    SendHeader(d);
}
