// The USB path of the communication driver: Modbus requests handed to the
// driver-service link, and the judging of their replies.

#include "comm/InvCommDriver.h"

#include "comm/ComPort.h"
#include "comm/DriverLogText.h"
#include "comm/PrivInv.h"
#include "comm/SerialProtocol.h"
#include "common/MLConst.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "common/PrivateMessages.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

using namespace drvlog;

// --- USB requests ----------------------------------------------------------------

void TInvCommDriver::SendUsb(const TModbusRequest& request) {
    // A new request starts with its own allowance of resends. UsbReplyInvalid repeats a request
    // through Usb->UsbSend and not through here, so the count survives a repeat.
    m_invalidInRow = 0;
    WaitAfterInvalidReply = false;
    // The copy outlives the call: UsbReceive judges the reply by its function, address and
    // expected length, and a resend sends it again. The replacement slave goes into the copy only,
    // not into the caller's request.
    UsbRequest = request;
    UsbRequest.ReplacementSlave = quint8(ReplacementSlave);
    LogUsbTx(UsbRequest);
    if (m_inverter && m_inverter->ViaDistantControl()) {
        CountTraffic(false, request.Frame.size());
        // The cycle state is set before forwarding because ForwardIfDistant can finish the cycle
        // on the spot when there is no distant-control client. In the other order eccStarted would
        // be set after that finish.
        SetCycleState(eccStarted, UsbWaitMs(), QString::fromLatin1(request.Name));
        ForwardIfDistant(request.Frame, {}, request.Slave, request.ExpectedLen, request.ExtraWait);
        return;
    }
    if (Usb)
        Usb->UsbSend(*this, UsbRequest);
    else
        Trace(QStringLiteral("USB request without a link: ") + QString::fromLatin1(request.Name));
}

void TInvCommDriver::LogUsbTx(const TModbusRequest& request) const {
    if (!m_inverter || !SerialLogging())
        return;
    Services().ShowStatusMsg(QString());
    QString bytes;
    // The cast to quint8 keeps a byte of 0x80 or more from turning negative where char is signed:
    // 0x83 would otherwise reach Hex as -125.
    for (char c : request.Frame)
        bytes += Hex(quint8(c), 2) + QLatin1Char(' ');
    Services().ShowStatusMsg(QStringLiteral("[USB Tx] ") + bytes + QStringLiteral(" ExpectedRespLen: ") +
                                 QString::number(request.ExpectedLen) + QLatin1Char(';'),
                             1);
}

// Sets the three reaction settings back to their defaults before sending, so that those of an
// earlier request do not decide how this one's refusal or time-out is handled. Values a caller
// sets before the call are lost. The other Modb calls do the same.
void TInvCommDriver::ModbRead(quint8 slave, int address, int byteCount) {
    ExpectedException = 0;
    RefusalIsFatal = false;
    SuppressTimeoutReaction = false;
    SendUsb(TModbusRtu::Read(slave, address, byteCount));
}

void TInvCommDriver::ModbWrite(quint8 slave, int address, qint32 value, int byteSize) {
    ExpectedException = 0;
    RefusalIsFatal = false;
    SuppressTimeoutReaction = false;
    // The builder can return no request. Then the user is told the byte size, and UsbRequest keeps
    // the previous request, as SendUsb is not reached.
    const auto request = TModbusRtu::Write(slave, address, value, byteSize);
    if (!request) {
        Services().ShowStatusMsg(FormatMLText(mlUSBwritefail, {QString::number(byteSize)}), 1);
        return;
    }
    SendUsb(*request);
}

void TInvCommDriver::ModbReadCoil(quint8 slave, int coilAddress) {
    ExpectedException = 0;
    RefusalIsFatal = false;
    SuppressTimeoutReaction = false;
    SendUsb(TModbusRtu::ReadCoil(slave, coilAddress));
}

void TInvCommDriver::ModbWriteCoil(quint8 slave, int coilAddress, qint32 value) {
    ExpectedException = 0;
    RefusalIsFatal = false;
    SuppressTimeoutReaction = false;
    SendUsb(TModbusRtu::WriteCoil(slave, coilAddress, value));
}

// --- The USB reply ---------------------------------------------------------------------

void TInvCommDriver::UsbReplyInvalid(const QString& what) {
    if (!InverterRegistered())
        return;
    // In slot 2 a write may be repeated too. In other slots only the two read functions qualify,
    // since repeating a read changes nothing in the drive. Vexo requests are excluded from the
    // read test because their Function field holds a Vexo command, not a Modbus function.
    const bool own = AltSlot() == 2;
    const bool read = !UsbRequest.IsVexo && (UsbRequest.Function == TModbusRtu::FnReadCoils
                                             || UsbRequest.Function == TModbusRtu::FnReadHolding);
    // A resend calls the link directly, so it needs a link, a stored frame and an inverter that is
    // not reached through distant control.
    const bool direct = Usb && !UsbRequest.Frame.isEmpty() && !m_inverter->ViaDistantControl();
    // The limit counts resends, not replies: were it 2, the invalid replies met with counts 0 and
    // 1 would be answered by a resend, and the third in a row would end the exchange.
    const bool resend = (own || read) && direct && m_invalidInRow < MaxInvalidReplyResends;
    const bool giveUp = own && direct && !resend;
    Trace(QStringLiteral("USB reply invalid (%1) on %2: %3")
              .arg(what, QString::fromLatin1(UsbRequest.Name),
                   resend   ? QStringLiteral("request resent")
                   : giveUp ? QStringLiteral("too many in a row, exchange failed")
                            : QStringLiteral("exchange ended")));
    if (resend) {
        // The first counter belongs to the current request and is cleared by SendUsb; the second
        // is a running total that SendUsb leaves alone.
        ++m_invalidInRow;
        ++InvalidReplyResends;
        // Under a new sequence id, with the whole wait again; a reply to the
        // spoiled request that still comes is stale and dropped.
        LogUsbTx(UsbRequest);
        // Going through SendUsb here would clear m_invalidInRow each time, and the limit on
        // resends would never be reached.
        Usb->UsbSend(*this, UsbRequest);
        return;
    }
    m_invalidInRow = 0;
    if (giveUp) {
        CycleFinished(eccFinishedWithUnrecoverableError, eCerShowCustomMsg);
        return;
    }
    // A client's request (which is not resent) or one through distant
    // control: the exchange fails and the scheduler's time-out handling
    // decides, as before; the service is not blamed for the time-out.
    WaitAfterInvalidReply = true;
    CycleFinished(eccFinishedWithRecoverableError, eCerShowCustomMsg);
}

// Takes the reply waiting in the inverter and sorts it in a fixed order: replies of forwarded
// requests, undelivered ones, Vexo replies, then Modbus replies judged against UsbRequest. Pass
// schedulerFollows as true when the scheduler runs anyway; the callback is then not posted.
void TInvCommDriver::UsbReceive(bool schedulerFollows) {
    // Whatever the reply brought, the scheduler runs at once afterwards so
    // that the next exchange does not wait for its next tick.
    struct TCallbackOnExit {
        TInvCommDriver& Driver;
        bool Post;
        // The destructor runs on every return below, including the early ones for an unregistered
        // inverter or no pending reply, and only after the cycle's result has been set.
        ~TCallbackOnExit() {
            if (Post)
                Driver.PostCommManagerCallback();
        }
    } callback{*this, !schedulerFollows};
    if (!InverterRegistered()) {
        // The pointer is printed as a number and not followed, as the inverter may no longer
        // exist.
        Trace(QStringLiteral("USBReceive on nonExisting Inverter ")
              + QString::number(quintptr(m_inverter), 16));
        return;
    }
    TCommInverter* inverter = m_inverter;
    if (!inverter->UsbReplyPending)
        return;
    // Cleared before the reply is handled, so that the same reply is not taken twice and a
    // follow-up request sent from here does not have its own pending mark wiped afterwards.
    inverter->UsbReplyPending = false;
    const QByteArray reply = inverter->UsbReply;
    CountTraffic(true, reply.size());
    const qint32 status = inverter->UsbReplyStatus;
    // This comes before any judging: the status and bytes are kept for the requesting station,
    // even when the status tells of a failure.
    if (TakeForwardedReply(status, reply))
        return;
    // This is a reference, not a copy. VexoReply can send the next command and so overwrite
    // UsbRequest, which is why the function returns right after that call.
    const TModbusRequest& request = UsbRequest;
    if (request.IsVexo && request.Function == TModbusRtu::VexoStoreCmd)
        Trace(QStringLiteral("Vexo STORE response"));

    if (!TModbusRtu::IsDelivered(status, reply.size())) {
        // The service reached no answer from the drive.
        Services().ShowStatusMsg(
            QStringLiteral("USB communication: unexpected response on parameter %1, val=%2 "
                           "(response: %3; bytesProcesed %4; reqcmd=$%5, modbusaddr=$%6, "
                           "regcount=%7)")
                .arg(RequestIdent, RequestValue)
                .arg(status)
                .arg(reply.size())
                .arg(Hex(request.Function, 2), Hex(request.Address, 4))
                .arg(request.RegCount),
            1);
        Enum_CommCycleResult result = eccFinishedWithUnrecoverableError;
        // Each undelivered reply uses up one unit of tolerance and then counts as recoverable,
        // except in slot 5. With a tolerance of 2, the first two failures show B2 and B1 and are
        // recoverable; the third is unrecoverable.
        if (WrongAdrTolerance > 0) {
            Services().ShowStatusMsg(GetMLText(MLResponseWaiting) + QStringLiteral(" B") +
                                         QString::number(WrongAdrTolerance),
                                     1);
            --WrongAdrTolerance;
            result = AltSlot() == 5 ? eccFinishedWithUnrecoverableError
                                    : eccFinishedWithRecoverableError;
        }
        inverter->SetLastCommError(
            request.IsVexo ? FormatMLText(mlVexoCmdTimedOut, {Hex(request.Function, 2)})
                           : FormatMLText(mlUSBAdrErrPart1, {int(request.Slave)}));
        CycleFinished(result, eCerShowCustomMsg, status);
        return;
    }
    if (SerialLogging())
        Services().ShowStatusMsg(QStringLiteral("[USB Rx] ") + HexBytes(reply), 1);
    // A wrong length is only traced here. VexoReply ignores replies that are too short, and
    // EvaluateReply judges the Modbus ones.
    if (reply.size() != request.ExpectedLen)
        Trace(QStringLiteral("USB received bytes(%1) uneqal to expected(%2)")
                  .arg(reply.size())
                  .arg(request.ExpectedLen));

    // Vexo replies begin with a marker and a status byte of their own, so they must not reach the
    // Modbus evaluation.
    if (request.IsVexo) {
        VexoReply(reply);
        return;
    }
    const TModbusReply judged = TModbusRtu::EvaluateReply(request, status, reply);
    switch (judged.Kind) {
    case TModbusReplyKind::Data:
    case TModbusReplyKind::Done:
        CaptureClientValue(judged.Data);
        ReceiveResult(judged.Data);
        return;
    case TModbusReplyKind::Invalid:
        // A reply that arrived but cannot be used (damaged, from another
        // slave, of the wrong length or byte count): one resend, at once.
        Services().ShowStatusMsg(judged.Text, 1);
        // The text is stored first because UsbReplyInvalid may finish the cycle with
        // eCerShowCustomMsg, which carries no text itself.
        inverter->SetLastCommError(FormatMLText(mlUsbInvalidReply, {judged.Text}));
        UsbReplyInvalid(judged.Text);
        return;
    case TModbusReplyKind::NotDelivered:
        return;
    // Only an exception answer from the drive goes on below the switch.
    case TModbusReplyKind::Exception:
        break;
    }

    const int code = judged.ExceptionCode;
    const bool write = request.Function == TModbusRtu::FnWriteRegister
                       || request.Function == TModbusRtu::FnWriteMultiple;
    if (write) {
        // A refused write is normally ignorable, so the work goes on; RefusalIsFatal makes it end
        // the exchange.
        Enum_CommCycleResult result = RefusalIsFatal ? eccFinishedWithUnrecoverableError
                                                     : eccFinishedWithIgnorableError;
        // A refusal the client expects stays ignorable even under RefusalIsFatal, and brings no
        // message, no trouble report entry and no WriteRefused mark. The default ExpectedException
        // of 0 matches no real exception code.
        if (AltClient && code == ExpectedException) {
            result = eccFinishedWithIgnorableError;
        } else {
            // A write under verification learns that the drive refused it,
            // so it is not written again.
            if (RequestParam && RequestParam->Inverter
                && RequestParam->Inverter->Batches().IsInQuietWriteRecept(RequestParam))
                RequestParam->WriteRefused = true;
            const QString hint =
                code == 0x22 ? QStringLiteral(", (Possible cause: RUN status, Trip status, B031 "
                                              "setting, Inv. Mode is not suitable...)")
                             : QString();
            // The box waits for the deferred-call queue; the trouble report
            // keeps the refusal with its parameter and code.
            QString refused =
                FormatMLText(mlUSBunexpectedCMD,
                             {RequestIdent, RequestValue, Hex(request.Function, 2),
                              Hex(request.Address, 4), Hex(judged.ReplyFunction, 2), Hex(code, 2),
                              hint});
            if (AltClient && RefusalIsFatal) {
                // The client's sequence ends with this refusal: the text says
                // what was written and what the drive answered (not that the
                // writing goes on), and it is what the inverter's
                // communication error shows, the drive having answered.
                const qsizetype lineEnd = refused.indexOf(QLatin1String("\r\n"));
                // Only the first line of the text is kept; a text without a line break stays
                // whole.
                if (lineEnd >= 0)
                    refused.truncate(lineEnd);
                Services().ShowStatusMsg(refused, 1);
                if (m_env->TroubleReport)
                    m_env->TroubleReport->AddError(refused);
                inverter->SetLastCommError(refused);
                // The client's fields are filled before CycleFinished, so that they are in place
                // for whatever reacts to the end of the cycle.
                AltClient->ExceptionReceived = true;
                AltClient->ExceptionCode = code;
                CycleFinished(result, eCerShowCustomMsg, code);
                return;
            }
            Services().ShowStatusMsg(refused, 1, 2);
            if (m_env->TroubleReport)
                m_env->TroubleReport->AddError(refused);
        }
        // An expected refusal comes through here as well: with ExpectedException and code both 2,
        // the client still learns code 2 although nothing was shown.
        if (AltClient) {
            AltClient->ExceptionReceived = true;
            AltClient->ExceptionCode = code;
        }
        CycleFinished(result, eCerUSBSendAndRecvOkButModbusErrorCodeReturned, code);
        return;
    }
    // In slot 6 a refusal of a request other than the two register writes ends quietly, ahead of
    // the version check and the message below.
    if (AltSlot() == 6) {
        CycleFinished(eccFinishedWithIgnorableError, eCerUSBSendAndRecvOkButModbusErrorCodeReturned,
                      code);
        return;
    }
    // Function 0x83 is a register read (0x03) with the Modbus error bit 0x80 set, and code 0x02
    // means an illegal data address. For a version parameter this is no failure: two fixed bytes
    // are handed on as if the drive had sent them.
    if (RequestParam && inverter->IsVersionIdParam(RequestParam) && judged.ReplyFunction == 0x83
        && code == 0x02) {
        Trace(QStringLiteral("Tolerated USB Read error on param: ") + RequestIdent);
        ReceiveResult(QByteArray::fromHex("7987"));
        return;
    }
    // For an auxiliary inverter only the message is left out; the cycle ends in the same way.
    if (!inverter->CommIsAuxiliary())
        Services().ShowStatusMsg(
            QStringLiteral("USB communication: unexpected CMD (on parameter %1, val=%2) "
                           "(sentcmd=$%3, modbusaddr=$%4, regcount=%5, recvcmd=$%6, code=$%7)")
                .arg(RequestIdent, RequestValue, Hex(request.Function, 2), Hex(request.Address, 4))
                .arg(request.RegCount)
                .arg(Hex(judged.ReplyFunction, 2), Hex(code, 2)),
            1, 2);
    CycleFinished(eccFinishedWithIgnorableError, eCerUSBSendAndRecvOkButModbusErrorCodeReturned,
                  code);
}

// --- The sequence-program transfer ------------------------------------------------------

void TInvCommDriver::VexoReply(const QByteArray& reply) {
    // A short reply is not taken: the exchange ends by its wait.
    if (reply.size() < UsbRequest.ExpectedLen)
        return;
    const quint8 command = UsbRequest.Function;
    // Any other first byte fails the transfer, and the first two bytes are reported as one number:
    // 0x01 0x05 gives 1 * 256 + 5 = 261.
    if (quint8(reply[0]) != 0x02) {
        CycleFinished(eccFinishedWithUnrecoverableError, eCerVexoSize,
                      quint8(reply[0]) * 256 + quint8(reply[1]));
        return;
    }
    // The second byte is the drive's status, and 0 means accepted. The error detail packs the
    // state above the command byte: state 2120 gives 542720 plus the command.
    if (const quint8 driveStatus = quint8(reply[1]); driveStatus != 0) {
        CycleFinished(eccFinishedWithUnrecoverableError, eCerVexoErrorCode, VexoState * 256 + command,
                      driveStatus);
        return;
    }
    if (VexoState < 1) {
        // A reply after the transfer was given up.
        CycleFinished(eccFinishedWithUnrecoverableError, eCerVexoSt, VexoState);
        return;
    }
    // A true result means that the next command is out, so the cycle stays open for its reply.
    if (VexoStep(reply)) {
        SetCycleState(eccFollowUp, 700, QStringLiteral("VexoUSB"));
        return;
    }
    if (VexoDone) {
        // The result is empty because the program read from the drive has been gathered in
        // ReadStream.
        ReceiveResult({});
        return;
    }
    // The state is saved for the message and the error detail, then zeroed so that a late reply is
    // turned away by the check above.
    const int state = VexoState;
    Services().ShowStatusMsg(FormatMLText(mlVexoCommError, {state, VexoSegmentsRead}), 1, 2);
    VexoState = 0;
    CycleFinished(eccFinishedWithUnrecoverableError, eCerVexoSt, state);
}

// Carries the transfer on by one step for each reply and returns whether a command was sent.
// Reading goes through states 1, 2110, 2120 and 0; writing through 2200, 2205, 2210 and 0. When
// nothing was sent, VexoDone tells success from failure.
bool TInvCommDriver::VexoStep(const QByteArray& reply) {
    const quint8 slave = m_inverter ? quint8(m_inverter->ModbusAddress()) : 1;
    bool sent = false;
    // At most one command goes out in answer to one reply.
    auto send = [&](const TModbusRequest& request) {
        if (sent) {
            Trace(QStringLiteral("Internal error 52474"));
            return;
        }
        sent = true;
        // UsbWaitMs and the link work on driver state, so the extra wait and the request's label
        // are set before SendUsb.
        ExtraWaitMs = request.ExtraWait;
        SetRequestParam(m_batch.value(0), QStringLiteral("MODBUS_VEXOPROXY"), QString());
        SendUsb(request);
    };
    // Only the change from 2205 to 2210 takes another pass; the limit of ten stops a state change
    // that would loop forever.
    for (int pass = 0;; ++pass) {
        if (pass >= 10) {
            Trace(QStringLiteral("Internal error 52774"));
            return sent;
        }
        switch (VexoState) {
        case 1:
            VexoSegmentsToRead = 0;
            VexoSegmentsRead = 0;
            VexoStoreCount = 0;
            VexoDone = false;
            ReadStream.clear();
            // The state moves on before the command goes out, so it names the step that will read
            // the reply.
            VexoState = 2110;
            send(TModbusRtu::VexoReadInit(slave));
            return sent;
        case 2110: {
            int segments = 0;
            // With an unreadable count nothing is sent and VexoDone stays false, so VexoReply
            // reports a failure in state 2110.
            if (!TModbusRtu::VexoSegmentCount(reply, segments))
                return sent;
            VexoSegmentsToRead = segments;
            Trace(QStringLiteral("Vexo, segments to read:%1;").arg(segments));
            VexoState = 2120;
            // A drive without a program has nothing to send: the transfer
            // stops here and is reported as failed.
            if (segments >= 1)
                send(TModbusRtu::VexoReadNext(slave));
            return sent;
        }
        case 2120: {
            QByteArray segment;
            if (!TModbusRtu::VexoSegmentData(reply, segment)) {
                Trace(QStringLiteral("Vexo, unsupported segment size:%1;").arg(TModbusRtu::VexoDataLength(reply)));
                return sent;
            }
            ReadStream.append(segment);
            ++VexoSegmentsRead;
            Trace(QStringLiteral("Vexo Rx:") + QString::fromLatin1(segment.toHex().toUpper()));
            Trace(QStringLiteral("Vexo, segments readed:%1;").arg(VexoSegmentsRead));
            // With three segments announced, the replies bringing the first and second each ask
            // for another, and the third ends the transfer.
            if (VexoSegmentsRead < VexoSegmentsToRead) {
                send(TModbusRtu::VexoReadNext(slave));
                return sent;
            }
            Trace(QStringLiteral("Vexo, all segments readed"));
            Services().ShowStatusMsg(GetMLText(MLVexoReadSuccess), 1);
            VexoDone = true;
            VexoState = 0;
            return sent;
        }
        case 2200: {
            VexoSegmentsToRead = 0;
            VexoSegmentsRead = 0;
            VexoStoreCount = 0;
            VexoDone = false;
            VexoWritePos = 0;
            // Rounds up so that a partly filled last segment counts. Were the segment size 128,
            // 300 bytes would give (300 + 127) / 128 = 3 segments and 256 bytes exactly 2.
            const qsizetype segments =
                (WriteStream.size() + TModbusRtu::VexoSegmentSize - 1) / TModbusRtu::VexoSegmentSize;
            VexoState = 2205;
            send(TModbusRtu::VexoWriteInit(slave, int(segments)));
            return sent;
        }
        case 2205:
            if (VexoWritePos < WriteStream.size()) {
                Trace(QStringLiteral("Vexo, writing segment from Position: %1; RemainingBytes:%2")
                          .arg(VexoWritePos)
                          .arg(WriteStream.size() - VexoWritePos));
                send(TModbusRtu::VexoWriteNext(slave, WriteStream.mid(VexoWritePos, TModbusRtu::VexoSegmentSize)));
                // The position moves by a full segment even when mid() returned a shorter last
                // piece. It then lies at or past the end, and the reply to that piece leads on to
                // the store.
                VexoWritePos += TModbusRtu::VexoSegmentSize;
                return sent;
            }
            Trace(QStringLiteral("Vexo, all segments written"));
            VexoState = 2210;
            // The store command must go out in answer to this same reply: with nothing sent,
            // VexoReply would take the transfer as failed.
            continue;
        case 2210:
            // The store is sent twice, the second time after the first has been accepted, and only
            // the reply to the second completes the transfer.
            if (VexoStoreCount < 2) {
                ++VexoStoreCount;
                Trace(QStringLiteral("Vexo, STORE start #%1").arg(VexoStoreCount));
                send(TModbusRtu::VexoStore(slave));
                return sent;
            }
            Trace(QStringLiteral("Vexo, STORE done"));
            VexoDone = true;
            VexoState = 0;
            return sent;
        default:
            return sent;
        }
    }
}
