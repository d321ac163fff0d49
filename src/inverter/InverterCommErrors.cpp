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
    inverter->CommErrors().Info.Detail = detail;
    inverter->CommErrors().Info.Code = code;
    inverter->CommErrors().Info.SubCode = subCode;
    ++inverter->CommErrors().Info.Count;
    return true;
}

} // namespace

void PostInvCommError(TInverter* inverter, quint8 detail, qint32 code, qint32 subCode) {
    if (!RecordCommError(inverter, detail, code, subCode))
        return;
    inverter->Context().Services().QueueProc(
        nullptr, [inverter](QObject*) { inverter->CommErrors().DelayedClearAll(nullptr); },
        inverter->CallGuard());
}

void ReportInvCommError(TExecFlow* flow, TInverter* inverter, quint8 detail, qint32 code,
                        qint32 subCode) {
    if (!RecordCommError(inverter, detail, code, subCode))
        return;
    inverter->CommErrors().ClearAllRequests(flow, true);
}

void TInverterCommErrors::DelayedClearAll(TExecFlow* flow) {
    m_inv.Context().Services().DebugTrace(
        QStringLiteral("DelayCall_ClearAllComm_etc: ") +
        QString::number(m_inv.BoundCommDriver ? m_inv.BoundCommDriver->ComNumber() : -1));
    ClearAllRequests(flow, true);
}

void TInverterCommErrors::ClearAllRequests(TExecFlow* flow, bool show) {
    TMainServices& main = m_inv.Context().Services();
    // The line failed: the tool windows wait until the inverter is on-line
    // again instead of polling a drive that does not answer.
    if (show)
        m_inv.m_toolClientsHeld = true;
    if (m_inv.ReqOnLineMode() != eolmOffLine && m_inv.ReqOnLineMode() != OffLineReRequest)
        m_inv.RequestOnLineMode(OffLineReRequest);
    if (m_inv.HasControlBar()) {
        if (TInverterOperation* operation = m_inv.Context().Operation())
            operation->ShowOffLine(&m_inv);
        main.DebugTrace(QStringLiteral("ClearAllCommRequestsAndShowErrorMsg - Offline mode set 2"));
    }
    for (TInvParam* p : m_inv.Params.Params) {
        p->PendingActions = 0;
        p->BumpChangeCount();
    }
    if (!m_inv.BoundCommDriver) {
        // Nothing can serve the batches still queued: the next check fails them.
        if (!m_inv.Recepts.empty())
            m_inv.PostCheckReceptsUpdated();
        return;
    }
    m_inv.CancelAllRecepts(AddToExecFlow(flow, CommErrorMarker));
    if (show) {
        const int kind = Info.Detail;
        if (!m_inv.BoundCommDriver->ShownCommErrs.contains(kind) || m_inv.IsForwarder) {
            if (!m_inv.IsForwarder)
                m_inv.BoundCommDriver->ShownCommErrs.insert(kind);
            main.DebugTrace(QStringLiteral("Scheduling to show CommErrMsg for Drv: ") +
                            QString::number(m_inv.BoundCommDriver->ComNumber()));
            main.QueueProc(
                nullptr, [this](QObject*) { ShowMessage(); }, m_inv.CallGuard());
        }
    }
    if (dynamic_cast<TInverter*>(m_inv.BoundCommDriver->CurrentInverter()) == &m_inv) {
        main.DebugTrace(QStringLiteral("CancelAllDrvCommStates on Inv ") + m_inv.UniqueName);
        m_inv.BoundCommDriver->CancelAllDrvCommStates();
    }
    // A detection probe that fails or is cancelled is part of a detection
    // run, which a script may be waiting for: the run reports its own end.
    if (m_inv.IsUserOrForwarder())
        main.AbortBatchScript();
    TProgressLayers& layers = m_inv.Context().Services().Progress();
    layers.EndLayer(layers.ReadAllLayer);
    layers.EndLayer(layers.WriteScriptLayer);
    layers.EndLayer(layers.KplpWriteLayer);
    layers.EndLayer(layers.ModbusAdrLayer);
    layers.EndLayer(layers.InitLayer);
}

QString TInverterCommErrors::Text(int form) const {
    const int kind = Info.Detail;
    const bool longForm = form != 1;
    // A failure whose own text is empty still says what failed: the
    // connection of the inverter.
    auto named = [this](const QString& text) {
        return text.trimmed().isEmpty()
                   ? QStringLiteral("Communication failed (") + m_inv.GetConnectionText() + QLatin1Char(')')
                   : text;
    };
    if (kind == eCerShowCustomMsg || kind == eCerVandrelNotWorking ||
        kind == eCerUsbAdrDetectionEndless)
        return longForm ? named(LastError) : QStringLiteral("Comm error");
    if (kind == eCerDrvThreadUsbBlocekd) {
        if (!longForm)
            return QStringLiteral("Vandrel error");
        return named(m_inv.Context().DriverServiceErrorText());
    }

    const int driverKind = m_inv.BoundCommDriver ? int(m_inv.BoundCommDriver->Kind()) : m_inv.DriverKind;
    QString text;
    if (driverKind == DriverKindSerial) {
        const QString comN = QStringLiteral("COM") + QString::number(m_inv.GetComPortNumber());
        if (!longForm)
            return FormatMLText(mlSerialPortCaption, {comN});
        // The ports of this computer, marked when another program holds them.
        // The ports come from the port map of the driver's settings store.
        TSettings* store = m_inv.BoundCommDriver ? m_inv.BoundCommDriver->Settings() : nullptr;
        auto portList = [this, store] {
            const TInverterContext& context = m_inv.Context();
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
            const QString reason = SerialOpenFailureReason(Info.Code);
            text = FormatMLText(mlSerialPortNotAccs, {comN}) +
                   (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')) +
                   portList();
        }
        else if (kind == eCerSerportTakenByGui)
            text = GetMLText(mlSerportTakenByGui);
        else
            text = GetMLText(mlComNoResponse) + QStringLiteral(" (COM") +
                   QString::number(m_inv.GetComPortNumber()) + QLatin1Char(')') + portList();
    } else if (driverKind == DriverKindUsb) {
        if (!longForm)
            return QStringLiteral("USB");
        if (kind == eCerUSBInvNotConnectedAtAll) {
            text = GetMLText(mlUSBInvNotConn);
        } else if (kind == eCerVexoErrorCode) {
            const int low = Info.Code & 0xFF;
            const bool writeInRun =
                Info.SubCode == 6 && (low == 64 || low == 65 || low == 70);
            text = GetMLText(writeInRun ? mlUSBVexoWriteInRun : mlUSBVexoErrorCode) +
                   QStringLiteral(" ($") + hexDigits(quint32(Info.Code), 8) +
                   QStringLiteral(", $") + hexDigits(quint32(Info.SubCode) & 0xFF, 2) +
                   QLatin1Char(')');
        } else {
            text = GetMLText(mlComNoResponse) + QStringLiteral(" (USB)");
        }
    } else {
        return GetMLText(mlComNoResponse) + QStringLiteral(" -unknown-");
    }
    const QList<TInvParam*> unstored = m_inv.UnstoredParams();
    if (!unstored.isEmpty())
        text += QStringLiteral("\n\r") + GetMLText(mlTimeOutStrNeeded) + QStringLiteral(" (") +
                JoinParamIdentifiers(unstored) + QLatin1Char(')');
    return text;
}

void TInverterCommErrors::ShowMessage() {
    TMainServices& main = m_inv.Context().Services();
    const QString text = Text(2);
    if (m_inv.IsForwarder) {
        main.ShowStatusMsg(QStringLiteral("Comm error while working for DStation: ") + text, 1);
        if (TInverterHost* host = m_inv.Host())
            host->ShowStationMessage(&m_inv, text, 1, Info.Detail);
        return;
    }
    if (m_inv.Auxiliary || m_inv.Context().ServiceInstance())
        return;
    // The trouble report keeps which inverter failed, and why.
    m_inv.Context().TroubleReport().AddError(m_inv.GetDisplayName() + QStringLiteral(": ") + text);
    main.ShowMsgDefault(text, Text(1), emdComPort);
}
