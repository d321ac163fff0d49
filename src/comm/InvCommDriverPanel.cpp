// The communication driver's operator-panel exchanges: the remote-panel walk
// of display reads and writes (actions 3 and 5), the LED-panel master's
// set-value walk, and the key and display commands both masters send.

#include "comm/InvCommDriver.h"

#include "comm/KPLPMaster.h"
#include "comm/KPXMaster.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "common/MLConst.h"

#include "comm/DriverLogText.h"

using namespace drvlog;

// --- Default sends of the serial command sender ------------------------------

void TSerialCommandSender::StartDisplayWalk(TInvCommDriver& d, TInvParam* param, bool write) {
    d.StartDisplayWalk(param, write);
}

void TSerialCommandSender::DisplayWalkReply(TInvCommDriver& d, TInvParam* param,
                                            const QByteArray&) {
    d.DisplayWalkReply(param);
}

void TSerialCommandSender::Cmd33SendKey(TInvCommDriver& d, quint16 key) {
    d.Protocol.Cmd33SendKey(key, d.LedPanelTag);
    d.SerialSend(d.Protocol.Header(), d.Protocol.CommandName(), eccStarted);
}

void TSerialCommandSender::Cmd34ReadLCDTagged(TInvCommDriver& d) {
    d.Protocol.Cmd34ReadLCD(d.LedPanelTag);
    d.SerialSend(d.Protocol.Header(), d.Protocol.CommandName(), eccStarted);
}

// --- Keys and readings --------------------------------------------------------

bool TInvCommDriver::PanelKey(quint16 key) {
    if (key & SerialKey::Run) {
        Trace(QStringLiteral("Panel key refused: ") + KeyCodeNames(key));
        return false;
    }
    if (!Serial || !m_inverter)
        return false;
    const int family = m_inverter->CommFamily();
    const bool cmd23 = (family >= 3 && family <= 6) || family == 24;
    LedPanelTag = 0;
    SerialCommand = cmd23 ? 0x23 : 0x09;
    if (cmd23)
        Serial->Cmd23SendKey(*this, key);
    else
        Serial->Cmd09SendKey(*this, key);
    return true;
}

void TInvCommDriver::ReadPanelDisplay() {
    if (!Serial)
        return;
    LedPanelTag = 0;
    SerialCommand = 0x0A;
    Serial->Cmd0AReadDisp(*this);
}

bool TInvCommDriver::Cmd33SendKey(quint16 key, int callerTag) {
    // The LED-panel master only walks the menus and sets values: a RUN bit
    // in its key would start the motor. A user's key (the keypad window, the
    // tuning's start) goes out as pressed.
    if (callerTag != 0 && (key & SerialKey::Run)) {
        Trace(QStringLiteral("Panel key refused: ") + KeyCodeNames(key));
        return false;
    }
    if (!Serial)
        return false;
    SerialCommand = 0x33;
    LedPanelTag = callerTag;
    Serial->Cmd33SendKey(*this, key);
    return true;
}

void TInvCommDriver::Cmd34ReadLCD(int callerTag) {
    if (!Serial)
        return;
    SerialCommand = 0x34;
    LedPanelTag = callerTag;
    Serial->Cmd34ReadLCDTagged(*this);
}

bool TInvCommDriver::PanelProgressHidden() const {
    return m_env->AutotuningShown;
}

quint32 TInvCommDriver::TickNow() const { return m_env->Clock->TickCount(); }

// --- Replies ------------------------------------------------------------------

void TInvCommDriver::ProcessSerialReply(const QByteArray& data) {
    if (TakeForwardedReply(100, data))
        return;
    if (SerialCommand == 0x34) {
        LedPanel = DecodeLedPanel(data);
        ++LedPanelReadings;
        // The progress window mirrors the display of the inverter it watches.
        TProgressLayers& layers = Services().Progress();
        if (layers.PanelShown() && m_inverter && layers.PanelInverter == m_inverter) {
            if (layers.PanelImage.isNull())
                layers.PanelImage = QImage(PanelImageWidth, PanelImageHeight, QImage::Format_RGB32);
            if (DrawLedPanelImage(layers.PanelImage, data))
                layers.PanelImageDrawn();
        }
        Blink.Feed(LedPanel, TickNow());
        if (!Blink.Trace().isEmpty())
            Trace(Blink.Trace());
        m_kplp->ReadNext = false;
    }
    if (LedPanelTag == 0) {
        CaptureClientValue(data);
        ReceiveResult(data);
        return;
    }
    // A reply of the LED-panel master's exchange. One that arrives after the
    // master was stopped belongs to nobody.
    if (!m_kplp->Running())
        return;
    if (m_kplp->Step()) {
        SetCycleState(eccFollowUp, 700, QStringLiteral("my232RxChar"));
        return;
    }
    if (m_kplp->Done()) {
        ReceiveResult(data);
        return;
    }
    const QString text = m_kplp->ErrorWindowText();
    Services().ShowStatusMsg(text, 1);
    Services().QueueProc(
        nullptr,
        [&services = Services(), text](QObject*) {
            services.ShowMsgDefault(text, GetMLText(mlDlgError), 2);
        },
        TCallGuard(m_alive));
    CycleFinished(eccFinishedWithUnrecoverableError, eCerKplpMasterError);
}

// --- The remote-panel walk ----------------------------------------------------

void TInvCommDriver::StartDisplayWalk(TInvParam* param, bool write) {
    m_kpxWrite = write;
    m_kpxPhase = 1;
    m_kpx->Reset(param);
    DisplayWalkReply(param);
}

void TInvCommDriver::DisplayWalkReply(TInvParam* param) {
    if (!param || !m_inverter || m_kpxPhase == 0)
        return;
    TCommInverter* inverter = m_inverter;
    if (m_kpxPhase == 1) {
        if (m_kpx->Step()) {
            m_postDelayMs = 700;
            return;
        }
        if (!m_kpx->Found()) {
            // The panel never showed the parameter: said with its name, and
            // the request ends instead of waiting for a value that will not
            // come.
            m_kpxPhase = 0;
            Services().ShowStatusMsg(
                QStringLiteral("Display walk to parameter ") + param->Desc().Ident +
                    QStringLiteral(" given up after ") + QString::number(TKPXMaster::MaxWalkSteps) +
                    QStringLiteral(" steps; display: \"") + DisplayText + QLatin1Char('"'),
                1);
            if (m_kpxWrite) {
                CycleFinished(eccFinishedWithUnrecoverableError, eCerLegacyKPXError);
            } else {
                param->SetEELastRead(param->EELastRead.Value, false, false, 3);
            }
            return;
        }
        if (!m_kpxWrite) {
            m_kpxPhase = 0;
            const qint32 value = m_kpx->ReadValue(DisplayText);
            param->SetEELastRead(value, true, false, 3);
            inverter->LastTaskCompleted = true;
            return;
        }
        m_kpxPhase = 2;
        m_kpxTarget = param->EEForWrite.Value;
    }
    if (m_kpx->SetValue(m_kpxTarget)) {
        m_postDelayMs = 700;
        return;
    }
    m_kpxPhase = 0;
    if (m_kpx->Succeeded()) {
        inverter->LastTaskCompleted = true;
        ReportKpxWriteSuccess(Services(), param);
        param->CommActionFinished(ecaKPXWrite);
        return;
    }
    Services().ShowStatusMsg(QStringLiteral("Display write of parameter ") + param->Desc().Ident +
                                 QStringLiteral(" failed; display: \"") + DisplayText +
                                 QLatin1Char('"'),
                             1);
    CycleFinished(eccFinishedWithUnrecoverableError, eCerLegacyKPXError);
}
