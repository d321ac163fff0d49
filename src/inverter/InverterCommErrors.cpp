// Communication errors of an inverter: the failure is recorded on the
// inverter, the inverter drops to off-line, forgets its pending requests,
// fails its queued batches and tells the user once per kind of failure and
// driver (or, for the forwarding buffer of distant control, the station that
// asked).

#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/TroubleReport.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"
#include "common/MainServices.h"

namespace {

// Requested on-line mode that makes the state manager go off-line afresh.
constexpr quint8 OffLineReRequest = 3;
// Flow marker of batches failed by a communication error.
constexpr qint32 CommErrorMarker = 10008;

QString hexDigits(quint32 value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

bool RecordCommError(TInverter* inverter, quint8 detail, qint32 code, qint32 subCode) {
    if (!inverter || inverter->Context().Closing())
        return false;
    if (!inverter->Context().InverterRegistered(inverter))
        return false;
    inverter->CommErrInfo.Detail = detail;
    inverter->CommErrInfo.Code = code;
    inverter->CommErrInfo.SubCode = subCode;
    ++inverter->CommErrInfo.Count;
    return true;
}

} // namespace

void PostInvCommError(TInverter* inverter, quint8 detail, qint32 code, qint32 subCode) {
    if (!RecordCommError(inverter, detail, code, subCode))
        return;
    inverter->Context().Services().QueueProc(
        nullptr, [inverter](QObject*) { inverter->DelayedClearAllComm(nullptr); },
        inverter->CallGuard());
}

void ReportInvCommError(TExecFlow* flow, TInverter* inverter, quint8 detail, qint32 code,
                        qint32 subCode) {
    if (!RecordCommError(inverter, detail, code, subCode))
        return;
    inverter->ClearAllCommRequestsAndShowErrorMsg(flow, true);
}

void TInverter::DelayedClearAllComm(TExecFlow* flow) {
    Context().Services().DebugTrace(
        QStringLiteral("DelayCall_ClearAllComm_etc: ") +
        QString::number(BoundCommDriver ? BoundCommDriver->ComNumber() : -1));
    ClearAllCommRequestsAndShowErrorMsg(flow, true);
}

void TInverter::ClearAllCommRequestsAndShowErrorMsg(TExecFlow* flow, bool show) {
    TMainServices& main = Context().Services();
    // The line failed: the tool windows wait until the inverter is on-line
    // again instead of polling a drive that does not answer.
    if (show)
        m_toolClientsHeld = true;
    if (ReqOnLineMode() != eolmOffLine && ReqOnLineMode() != OffLineReRequest)
        RequestOnLineMode(OffLineReRequest);
    if (HasControlBar()) {
        if (TInverterOperation* operation = Context().Operation())
            operation->ShowOffLine(this);
        main.DebugTrace(QStringLiteral("ClearAllCommRequestsAndShowErrorMsg - Offline mode set 2"));
    }
    for (TInvParam* p : Params.Params) {
        p->PendingActions = 0;
        p->BumpChangeCount();
    }
    if (!BoundCommDriver) {
        // Nothing can serve the batches still queued: the next check fails them.
        if (!Recepts.empty())
            PostCheckReceptsUpdated();
        return;
    }
    CancelAllRecepts(AddToExecFlow(flow, CommErrorMarker));
    if (show) {
        const int kind = CommErrInfo.Detail;
        if (!BoundCommDriver->ShownCommErrs.contains(kind) || IsForwarder) {
            if (!IsForwarder)
                BoundCommDriver->ShownCommErrs.insert(kind);
            main.DebugTrace(QStringLiteral("Scheduling to show CommErrMsg for Drv: ") +
                            QString::number(BoundCommDriver->ComNumber()));
            main.QueueProc(
                nullptr, [this](QObject*) { ShowCommErrorMsg(); }, CallGuard());
        }
    }
    if (dynamic_cast<TInverter*>(BoundCommDriver->CurrentInverter()) == this) {
        main.DebugTrace(QStringLiteral("CancelAllDrvCommStates on Inv ") + UniqueName);
        BoundCommDriver->CancelAllDrvCommStates();
    }
    // A detection probe that fails or is cancelled is part of a detection
    // run, which a script may be waiting for: the run reports its own end.
    if (IsUserOrForwarder())
        main.AbortBatchScript();
    TProgressLayers& layers = Context().Services().Progress();
    layers.EndLayer(layers.ReadAllLayer);
    layers.EndLayer(layers.WriteScriptLayer);
    layers.EndLayer(layers.KplpWriteLayer);
    layers.EndLayer(layers.ModbusAdrLayer);
    layers.EndLayer(layers.InitLayer);
}

QString TInverter::GetCommErrorText(int form) const {
    const int kind = CommErrInfo.Detail;
    const bool longForm = form != 1;
    // A failure whose own text is empty still says what failed: the
    // connection of the inverter.
    auto named = [this](const QString& text) {
        return text.trimmed().isEmpty()
                   ? QStringLiteral("Communication failed (") + GetConnectionText() + QLatin1Char(')')
                   : text;
    };
    if (kind == eCerShowCustomMsg || kind == eCerVandrelNotWorking ||
        kind == eCerUsbAdrDetectionEndless)
        return longForm ? named(LastCommError) : QStringLiteral("Comm error");
    if (kind == eCerDrvThreadUsbBlocekd) {
        if (!longForm)
            return QStringLiteral("Vandrel error");
        return named(Context().DriverServiceErrorText());
    }

    const int driverKind = BoundCommDriver ? int(BoundCommDriver->Kind()) : DriverKind;
    QString text;
    if (driverKind == DriverKindSerial) {
        const QString comN = QStringLiteral("COM") + QString::number(GetComPortNumber());
        if (!longForm)
            return FormatMLText(mlSerialPortCaption, {comN});
        // The ports of this computer, marked when another program holds them.
        // The ports come from the port map of the driver's settings store.
        TSettings* store = BoundCommDriver ? BoundCommDriver->Settings() : nullptr;
        auto portList = [this, store] {
            const TInverterContext& context = Context();
            const QStringList pairs = context.SerialPorts(store);
            QString list = QStringLiteral("\n\r") + GetMLText(mlSerialPortNotAccsAdd);
            for (qsizetype i = 1; i < pairs.size(); i += 2) {
                const QString& name = pairs[i];
                list += QStringLiteral("\n\r ") + name;
                const bool free = context.ComPortFree(name, pairs[i - 1]);
                if (!free)
                    list += QLatin1Char(' ') + GetMLText(MLSerialPortUsed);
            }
            return list;
        };
        if (kind == eCerSerPortAlreadyUsed) {
            // The code is the system's reason when the port did not open.
            const QString reason = SerialOpenFailureReason(CommErrInfo.Code);
            text = FormatMLText(mlSerialPortNotAccs, {comN}) +
                   (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')) +
                   portList();
        }
        else if (kind == eCerSerportTakenByGui)
            text = GetMLText(mlSerportTakenByGui);
        else
            text = GetMLText(mlComNoResponse) + QStringLiteral(" (COM") +
                   QString::number(GetComPortNumber()) + QLatin1Char(')') + portList();
    } else if (driverKind == DriverKindUsb) {
        if (!longForm)
            return QStringLiteral("USB");
        if (kind == eCerUSBInvNotConnectedAtAll) {
            text = GetMLText(mlUSBInvNotConn);
        } else if (kind == eCerVexoErrorCode) {
            const int low = CommErrInfo.Code & 0xFF;
            const bool writeInRun =
                CommErrInfo.SubCode == 6 && (low == 64 || low == 65 || low == 70);
            text = GetMLText(writeInRun ? mlUSBVexoWriteInRun : mlUSBVexoErrorCode) +
                   QStringLiteral(" ($") + hexDigits(quint32(CommErrInfo.Code), 8) +
                   QStringLiteral(", $") + hexDigits(quint32(CommErrInfo.SubCode) & 0xFF, 2) +
                   QLatin1Char(')');
        } else {
            text = GetMLText(mlComNoResponse) + QStringLiteral(" (USB)");
        }
    } else {
        return GetMLText(mlComNoResponse) + QStringLiteral(" -unknown-");
    }
    const QList<TInvParam*> unstored = UnstoredParams();
    if (!unstored.isEmpty())
        text += QStringLiteral("\n\r") + GetMLText(mlTimeOutStrNeeded) + QStringLiteral(" (") +
                JoinParamIdentifiers(unstored) + QLatin1Char(')');
    return text;
}

void TInverter::ShowCommErrorMsg() {
    TMainServices& main = Context().Services();
    const QString text = GetCommErrorText(2);
    if (IsForwarder) {
        main.ShowStatusMsg(QStringLiteral("Comm error while working for DStation: ") + text, 1);
        if (m_host)
            m_host->ShowStationMessage(this, text, 1, CommErrInfo.Detail);
        return;
    }
    if (Auxiliary || Context().ServiceInstance())
        return;
    // The trouble report keeps which inverter failed, and why.
    Context().TroubleReport().AddError(GetDisplayName() + QStringLiteral(": ") + text);
    main.ShowMsgDefault(text, GetCommErrorText(1), emdComPort);
}
