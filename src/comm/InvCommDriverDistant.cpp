// The distant-control path of the communication driver: requests of an
// inverter on another station go to the distant-control client, and on the
// service instance a forwarded request runs on the local drive of a
// forwarding-buffer inverter, whose reply is kept for the requesting station.

#include "comm/InvCommDriver.h"

#include "comm/ModbusRtu.h"
#include "common/MainServices.h"

bool TInvCommDriver::ForwardIfDistant(const QByteArray& request, const QByteArray& dataPart,
                                      qint32 modbusAdr, qint32 expectedLen, qint32 extraWait) {
    if (!m_inverter || !m_inverter->ViaDistantControl())
        return false;
    if (!m_env->Distant) {
        m_inverter->SetLastCommError(QStringLiteral("Distant control is not available"));
        CycleFinished(eccFinishedWithUnrecoverableError, eCerShowCustomMsg);
        return true;
    }
    m_env->Distant->ForwardRequest(*this, request, m_inverter, dataPart, modbusAdr, expectedLen,
                                   extraWait);
    return true;
}

bool TInvCommDriver::TakeForwardedReply(qint32 code, const QByteArray& reply) {
    if (!m_inverter || !m_inverter->CommIsForwarder())
        return false;
    TForwardSlot& fwd = m_inverter->Fwd;
    if (fwd.State == TForwardSlot::SentToDrive) {
        fwd.ReplyCode = code;
        fwd.Reply = reply;
        fwd.State = TForwardSlot::ReplyReady;
    }
    // The exchange is done for the buffer; the bytes are the requester's.
    ReceiveResult(QByteArray());
    return true;
}

void TInvCommDriver::ProcessRemoteSerialReply() {
    if (!InverterRegistered() || !m_inverter->ViaDistantControl())
        return;
    const QByteArray reply = m_inverter->Fwd.SerialReply;
    m_inverter->Fwd.SerialReply.clear();
    CountTraffic(true, reply.size());
    ProcessSerialReply(reply);
    PostCommManagerCallback();
}

void TInvCommDriver::StartForwardedSerial(const QByteArray& header, const QByteArray& dataFrame) {
    SerialCommand = header.size() > 1 ? quint8(header.at(1)) : 0;
    LedPanelTag = 0;
    ExpectedException = 0;
    Protocol.RestartHandshake(header, dataFrame);
    SaveFrames();
    SerialSend(Protocol.Header(), QStringLiteral("RQV_MakesCommReqToInv"), eccStarted);
}

void TInvCommDriver::StartForwardedUsb(quint8 slave, const QByteArray& request,
                                       qint32 expectedLen, qint32 extraWait) {
    ExpectedException = 0;
    RefusalIsFatal = false;
    SuppressTimeoutReaction = false;
    ExtraWaitMs = extraWait;
    TModbusRequest forwarded;
    forwarded.Frame = request;
    forwarded.Slave = slave;
    forwarded.Function = request.size() > 4 ? quint8(request.at(4)) : 0;
    forwarded.ExpectedLen = expectedLen;
    forwarded.ExtraWait = extraWait;
    forwarded.Name = "RemoteCtrlTx";
    SendUsb(forwarded);
}
