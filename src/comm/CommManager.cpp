#include "comm/CommManager.h"
#include "comm/KPLPMaster.h"

#include "common/Common.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QAbstractEventDispatcher>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Flow reasons the scheduler starts its reports with.
constexpr qint32 FlowTimeoutOffLine = 10105;
constexpr qint32 FlowAltClientTimeout = 10106;
constexpr qint32 FlowIncompatible = 10007;

constexpr int ActionCount = 11; // Enum_CommAction 0..10

bool HasAction(const TInvParam* p, int action) {
    return (p->PendingActions & CommActionMask(action)) != 0;
}

// Clears a flag when the scope ends, whatever way it ends.
struct TFlagScope {
    bool& Flag;
    explicit TFlagScope(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagScope() { Flag = false; }
};

} // namespace

// An inverter as the driver-service link sees it. Owned by the scheduler;
// the queued calls of the link watch its token, and every call checks that
// the inverter still exists.
class TCommManager::TLinkInverter final : public TServiceLinkInverter {
public:
    TLinkInverter(TCommManager& manager, TMainServices& services, TCommInverter* inv)
        : Inv(inv), Guard(inv->CommCallGuard()), m_manager(manager), m_services(services) {}

    qint32 InvNo() const override { return Inv->CommInvNo(); }
    qint32 ExpectedUsbSeqId() const override { return Inv->ExpectedUsbSeqId; }
    QString DisplayName() const override { return Inv->CommDisplayName(); }
    QString ModbusAdrParamIdent() const override {
        const TInvParam* p = Inv->DriveModbusAdrParam();
        return p ? p->Desc().Ident : QString();
    }
    bool UsesModbusRegisters() const override { return Inv->UsesModbusRegisters(); }
    bool IsUserOrForwarder() const override { return Inv->IsUserOrForwarder(); }
    void SetLastCommError(const QString& text) override { Inv->SetLastCommError(text); }
    void StoreUsbReply(qint32 status, const QByteArray& reply) override {
        Inv->UsbReplyStatus = status;
        Inv->UsbReply = reply;
        Inv->UsbReplyPending = true;
    }
    TCallGuard LinkCallGuard() const override { return TCallGuard(Token); }

    bool DriverWaits() const override { return Driver() && Driver()->WaitMs() > 0; }
    bool IsDriversCurrent() const override {
        return Driver() && Driver()->CurrentInverter() == Inv;
    }
    qint32 DriverWaitMs() const override { return Driver() ? Driver()->WaitMs() : 0; }
    void ExtendDriverWait(qint32 ms) override {
        if (Driver())
            Driver()->ExtendWait(ms);
    }
    void DriverCycleFailed(Enum_CommErrInfo detail) override {
        if (IsDriversCurrent())
            Driver()->CycleFinished(eccFinishedWithUnrecoverableError, detail);
    }
    void DriverReplyRejected(const QString& text) override {
        if (!IsDriversCurrent())
            return;
        Inv->SetLastCommError(text);
        m_services.ShowStatusMsg(text, 1);
        Driver()->UsbReplyInvalid(text);
    }
    void DriverUsbReceive() override {
        if (!Guard.Alive() || !IsDriversCurrent())
            return;
        // The scheduler's turn follows in this same deferred call, so that
        // the next request (a read-out's) goes out as soon as the reply was
        // handled, not a turn of the event loop later; the driver therefore
        // posts no callback of its own, which would only wake the event loop
        // once more to find the driver waiting. A tick that is running
        // already (a nested event loop) runs once more when it ends.
        Driver()->UsbReceive(true);
        m_manager.TimerTick();
    }
    void DriverResendUsb() override {
        if (IsDriversCurrent())
            Driver()->ResendSaved();
    }
    void DriverClosePort() override {
        if (Driver())
            Driver()->ClosePort();
    }

    TInvCommDriver* Driver() const { return Guard.Alive() ? Inv->CommDriver() : nullptr; }

    TCommInverter* Inv;
    TCallGuard Guard;
    std::shared_ptr<int> Token = std::make_shared<int>(0);

private:
    TCommManager& m_manager;
    TMainServices& m_services;
};

// The drivers' USB send path: the request goes to the driver service under
// a new sequence id, which the inverter then expects back.
class TCommManager::TLinkUsbSender final : public TUsbRequestSender {
public:
    explicit TLinkUsbSender(TCommManager& manager) : m_manager(manager) {}

    void UsbSend(TInvCommDriver& d, const TModbusRequest& request) override {
        TCommInverter* inv = d.CurrentInverter();
        if (!inv)
            return;
        const qint32 wait = d.UsbWaitMs();
        const qint32 w = (wait - 14000) / 2;
        TDriverServiceLink* link = m_manager.ServiceLink();
        if (link && link->Registering() && d.RetryCount == 0) {
            // The link is connecting (at the start, or again after it lost
            // the service) and has not failed: the request waits, and is
            // sent once the link has registered (or ends by its wait, like
            // one the service never answered). So a request made before the
            // link's first connection is up, or a service restarted during a
            // read, makes no difference. A first connection that fails ends
            // the request at once as without a service; a service still gone
            // after a whole wait is not waited for again with every resend:
            // the exchange ends below with the service's failure.
            inv->UsbReplyPending = false;
            if (!link->WasRegistered)
                link->RequestsHeld = true;
            d.SetCycleState(eccStarted, wait, QString::fromLatin1(request.Name));
            return;
        }
        if (!link || !link->Connected()) {
            inv->SetLastCommError(GetMLText(mlConnServiceNok));
            d.CycleFinished(eccFinishedWithUnrecoverableError, eCerVandrelNotWorking);
            d.CancelAutoDetection(
                QStringLiteral("\"Quorvel_Services\" not working, therefor cancel autodetection"));
            return;
        }
        if (link->ServiceFrozen) {
            d.CycleFinished(eccFinishedWithUnrecoverableError, eCerDrvThreadUsbBlocekd);
            return;
        }
        inv->UsbReplyPending = false;
        inv->ExpectedUsbSeqId = link->SendUsbRequest(inv->CommInvNo(), request.Slave, w,
                                                     request.ExpectedLen,
                                                     request.ReplacementSlave, request.Frame);
        d.CountTraffic(false, request.Frame.size());
        d.SetCycleState(eccStarted, wait, QString::fromLatin1(request.Name));
    }

private:
    TCommManager& m_manager;
};

// What the driver-service link asks: its inverters of the scheduler, the
// rest of the program's owner of the link (the defaults without one).
class TCommManager::TLinkOwner final : public TServiceLinkOwner {
public:
    TLinkOwner(TCommManager& manager, TServiceLinkOwner* program)
        : m_manager(manager), m_program(program ? *program : m_defaults) {}

    QList<TServiceLinkInverter*> LinkInverters() override { return m_manager.LinkInverters(); }
    bool SerialLogging() const override { return m_program.SerialLogging(); }
    bool LoggingAllowed() const override { return m_program.LoggingAllowed(); }
    bool IsUSBInverterPresent() const override { return m_program.IsUSBInverterPresent(); }
    bool ScriptWaitsForDetection() const override { return m_program.ScriptWaitsForDetection(); }
    int BeginProgressLayer(const QString& title, int maximum) override {
        return m_program.BeginProgressLayer(title, maximum);
    }
    void SetLayerProgress(int handle, int position, const QString& title) override {
        m_program.SetLayerProgress(handle, position, title);
    }
    void EndProgressLayer(int handle) override { m_program.EndProgressLayer(handle); }

private:
    TCommManager& m_manager;
    TServiceLinkOwner m_defaults;
    TServiceLinkOwner& m_program;
};

TCommManager::TCommManager(TMainServices& services, TCommManagerEnv env,
                           const TCommManagerOwner* owner, TClock& clock, bool startTimer)
    : m_services(services), m_env(std::move(env)), m_owner(owner), m_clock(clock) {
    LastTick = m_clock.TickCount();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(TimerInterval);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { TimerTick(); });
    m_timerEnabled = startTimer;
    if (startTimer) {
        m_timer.start();
        // Work queued by any handler (a read, a write, a client window, a
        // reply) starts the 15 ms ticks before the event loop waits again,
        // or as a loop that does not wait (processEvents from a modal wait
        // or a test) takes its next turn; an idle scheduler does not wake
        // the program.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            const auto startOnWork = [this] {
                if (m_inTick || (m_timer.isActive() && m_timer.interval() == TimerInterval))
                    return;
                // Only sooner: restarting on every turn of the loop would put
                // the tick off for ever.
                const int next = NextTickMs();
                if (next >= 0 && (!m_timer.isActive() || next < m_timer.remainingTime()))
                    m_timer.start(next);
            };
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_timer, startOnWork);
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_timer, startOnWork);
        }
    }
}

TCommManager::~TCommManager() {
    m_timer.stop();
    m_link.reset();
    m_linkOwner.reset();
    m_linkInverters.clear();
}

void TCommManager::SetServiceLink(std::unique_ptr<TDriverServiceLink> link) {
    m_link = std::move(link);
}

void TCommManager::CreateServiceLink(const QString& host, quint16 port, TServiceLinkOwner* linkOwner) {
    // The old link goes before the owner it asks.
    m_link.reset();
    m_linkOwner = std::make_unique<TLinkOwner>(*this, linkOwner);
    m_link = std::make_unique<TDriverServiceLink>(
        m_services, *m_linkOwner, m_clock,
        host.isEmpty() ? TDriverServiceLink::HostSetting(m_env.Settings) : host,
        port == 0 ? TDriverServiceLink::PortSetting(m_env.Settings) : port);
    m_link->TroubleReport = m_env.TroubleReport;
    SerialPortsYielded = false;
}

QList<TCommInverter*> TCommManager::OwnerInverters() const {
    return m_owner ? m_owner->CommInverters() : QList<TCommInverter*>();
}

TUsbRequestSender* TCommManager::UsbSender() {
    if (!m_usbSender)
        m_usbSender = std::make_unique<TLinkUsbSender>(*this);
    return m_usbSender.get();
}

QList<TServiceLinkInverter*> TCommManager::LinkInverters() {
    const QList<TCommInverter*> inverters = OwnerInverters();
    std::vector<std::shared_ptr<TLinkInverter>> kept;
    QList<TServiceLinkInverter*> list;
    for (TCommInverter* inv : inverters) {
        std::shared_ptr<TLinkInverter> link;
        for (const auto& old : m_linkInverters)
            if (old->Inv == inv && old->Guard.Alive())
                link = old;
        if (!link)
            link = std::make_shared<TLinkInverter>(*this, m_services, inv);
        kept.push_back(link);
        list << link.get();
    }
    m_linkInverters = std::move(kept);
    return list;
}

void TAltSlotOwners::Set(int slot, TCommInverter* inverter) {
    if (slot < 0 || slot >= SlotCount)
        return;
    TEntry& entry = m_entries[size_t(slot)];
    entry.Inverter = inverter;
    entry.Guard = inverter ? inverter->CommCallGuard() : TCallGuard();
}

TCommInverter* TAltSlotOwners::Owner(int slot) const {
    if (slot < 0 || slot >= SlotCount)
        return nullptr;
    const TEntry& entry = m_entries[size_t(slot)];
    return entry.Inverter && entry.Guard.Alive() ? entry.Inverter : nullptr;
}

bool TCommManager::Registered(const TCommInverter* inv) const {
    return inv && m_inverters.contains(const_cast<TCommInverter*>(inv));
}

void TCommManager::TimerTick() {
    if (m_inTick) {
        // A nested event loop inside the tick (a box, a wait) delivered a
        // callback or a timer shot: the tick that runs finishes first, and
        // then runs once more.
        m_tickAsked = true;
        return;
    }
    m_timer.stop();
    {
        TFlagScope scope(m_inTick);
        m_tickAsked = false;
        try {
            Tick();
        } catch (const std::exception& e) {
            m_services.DebugTrace(QStringLiteral("CommManager tick: ") +
                                  QString::fromUtf8(e.what()));
        } catch (...) {
            m_services.DebugTrace(QStringLiteral("CommManager tick: unknown exception"));
        }
    }
    RestartTimer();
    if (m_tickAsked) {
        m_tickAsked = false;
        if (m_env.CallbackTarget)
            QCoreApplication::postEvent(m_env.CallbackTarget,
                                        new QEvent(WM_MYMSG_COMMMANAGERCALLBACK));
    }
}

void TCommManager::Wake() {
    if (m_timerEnabled && !m_inTick && (!m_timer.isActive() || m_timer.interval() != TimerInterval))
        m_timer.start(TimerInterval);
}

void TCommManager::RestartTimer() {
    if (!m_timerEnabled)
        return;
    // Work that arrives while the timer is stopped starts it before the
    // event loop waits (the about-to-block check in the constructor).
    const int next = NextTickMs();
    if (next < 0)
        m_timer.stop();
    else
        m_timer.start(next);
}

bool TCommManager::HasWork() const { return WorkDueMs() >= 0; }

int TCommManager::WorkDueMs() const {
    if (m_delayEnded)
        return TimerInterval;
    if (m_link
        && ((m_link->Connected() && m_link->LinkState != TDriverServiceLink::lsRegistered)
            || m_link->ReqDCtrlChanged || m_link->ReqModbAdrDetect
            || m_link->ReqClearExpiredHandles))
        return TimerInterval;
    try {
        return DriverWorkDueMs();
    } catch (...) {
        // The inverter list could not be had: the next tick reports it, and
        // the scheduler keeps ticking rather than forget work.
        return TimerInterval;
    }
}

int TCommManager::NextTickMs() const {
    // A closing program's ticks do nothing: nothing is due for them.
    if (TraceLimitClosing)
        return -1;
    const int work = WorkDueMs();
    if (work == TimerInterval || !m_link)
        return work;
    const qint64 upkeep = m_link->NextDueMs();
    if (upkeep < 0)
        return work;
    // Never 0: a due time that a tick fails to move on (a socket slow to
    // settle) then costs a wake-up a millisecond, not a busy loop.
    const int link = int(std::clamp<qint64>(upkeep, 1, std::numeric_limits<int>::max()));
    return work < 0 ? link : std::min(work, link);
}

int TCommManager::DriverWorkDueMs() const {
    if (!m_env.Drivers || m_env.Drivers->Count() == 0)
        return -1;
    for (int k = 0; k < m_env.Drivers->Count(); ++k) {
        TInvCommDriver* d = m_env.Drivers->Driver(k);
        if (d->WaitMs() != 0 || d->PostDelayMs() > 0 || d->KplpMaster().Running())
            return TimerInterval;
    }
    if (!m_owner)
        return -1;
    int due = -1;
    const quint32 epoch = TPendingActions::PendingEpoch();
    const QList<TCommInverter*> inverters = m_owner->CommInverters();
    size_t signature = size_t(inverters.size());
    for (TCommInverter* inv : inverters) {
        if (!inv || !inv->CommDriver())
            continue;
        if (inv->HasAltClients())
            return TimerInterval;
        signature = (signature ^ qHash(inv) ^ (qHash(inv->CommDriver()) << 1)) * 0x9E3779B97F4A7C15ull;
        // A completed task is closed (a write's parameters stamped as
        // written, which waiting batches look for; a read's procedures
        // waiting for its end) after some idle turns: one tick when they
        // have passed does it.
        if (!inv->LastTaskParams.isEmpty() && inv->Sched.IdleTurns <= IdleTurnsBeforeClose
            && inv->LastTaskCompleted) {
            const int close =
                std::max(1, IdleTurnsBeforeClose + 1 - inv->Sched.IdleTurns) * TimerInterval;
            due = due < 0 ? close : std::min(due, close);
        }
    }
    // This runs at every turn of the event loop while the timer is slow: the
    // parameters are walked only when one may have gained an action since a
    // walk found none.
    if (m_quietKnown && m_quietEpoch == epoch && m_quietSignature == signature)
        return due;
    m_quietKnown = false;
    for (TCommInverter* inv : inverters) {
        if (!inv || !inv->CommDriver())
            continue;
        TParamCollection& params = inv->CommParams();
        for (int p = 0, n = params.Count(); p < n; ++p)
            if (params.GetItem(p)->PendingActions != 0)
                return TimerInterval;
    }
    m_quietKnown = true;
    m_quietEpoch = epoch;
    m_quietSignature = signature;
    return due;
}

void TCommManager::Tick() {
    ++m_ticks;
    m_delayEnded = false;
    Now = m_clock.TickCount();
    if (TraceLimitClosing)
        return;
    if (m_link)
        m_link->Upkeep();
    if (!m_owner)
        return;
    m_inverters = m_owner->CommInverters();
    const quint32 diff = ElapsedTicks(Now, LastTick);
    ElapsedMs = diff > quint32(StallLimitMs) ? StallStepMs : qint32(diff);
    m_turnsThisTick = int(std::clamp<quint32>(diff / TimerInterval, 1, IdleTurnsBeforeClose + 1));
    LastTick = Now;
    if (!m_env.Drivers)
        return;
    // A driver may be freed while the loop runs (an inverter released from a
    // client's tick), so the list is walked by index and read afresh.
    for (int k = 0; k < m_env.Drivers->Count(); ++k)
        ServeDriver(m_env.Drivers->Driver(k), m_inverters);
}

void TCommManager::ServeDriver(TInvCommDriver* d, const QList<TCommInverter*>& inverters) {
    TCommInverter* current = d->CurrentInverter();
    if (d->WaitMs() > 0 && current && Registered(current) && current->CommDriver() != d)
        m_services.ShowStatusMsg(QStringLiteral("Internal error 4456234!, retry to recover"), 1);
    if (!DriverTimeStep(d))
        return;
    const int n = int(inverters.size());
    int tries = 0;
    while (d->WaitMs() <= 0 && tries < n) {
        ++tries;
        ++d->RoundRobinIdx;
        if (d->RoundRobinIdx >= n)
            d->RoundRobinIdx = 0;
        if (d->RoundRobinIdx >= n)
            break;
        TCommInverter* inv = inverters.at(d->RoundRobinIdx);
        if (!inv || inv->CommDriver() != d)
            continue;
        d->SetCurrentInverter(inv);
        inv->EndBatchProgress();
        if (inv->CommParams().Count() == 0)
            continue;
        d->ClearBatch();
        inv->Sched.ErrorSnapshot = inv->CommErrorCount();
        bool ownTurn = true;
        if (inv->NextAltCommData())
            ownTurn = !ClientTurn(inv, d);
        if (ownTurn) {
            d->BeginTurn(nullptr);
            PollInverter(inv, d);
            // A client in the middle of its exchanges goes on as soon as its
            // reply was handled when the inverter has nothing of its own to
            // send, rather than a tick later: a read-out of thousands of
            // requests is paced by the drive, not by the timer.
            if (d->WaitMs() <= 0 && m_clientExchanges.value(d) == inv && inv->NextAltCommData())
                ClientTurn(inv, d);
            else if (d->WaitMs() > 0)
                m_clientExchanges.remove(d);
        }
    }
}

bool TCommManager::ClientTurn(TCommInverter* inv, TInvCommDriver* d) {
    TAltCommClient* client = inv->CurrentAltClient();
    // A direct write for a script only takes the turn while one runs.
    if (!client || (client->Slot() == 8 && !inv->IsDirectWriteViaSeqActive()))
        return false;
    d->BeginTurn(client);
    inv->AltCommDone(client);
    if (d->WaitMs() > 0)
        m_clientExchanges.insert(d, inv);
    else if (m_clientExchanges.value(d) == inv)
        m_clientExchanges.remove(d);
    return true;
}

bool TCommManager::DriverTimeStep(TInvCommDriver* d) {
    if (d->WaitMs() > 0) {
        d->SetCycleState(eccRegularTimerDecrease, d->WaitMs() - ElapsedMs,
                         QStringLiteral("RegularTimerDecrease"));
        if (d->WaitMs() <= 0) {
            d->SetCycleState(eccFinishedWithTimeout, 0, QStringLiteral("FinishedWithTimeout"));
            // No reply: the client's next turn waits its ordinary turn.
            m_clientExchanges.remove(d);
            TCommInverter* inv = d->CurrentInverter();
            if (d->IsUsb() && inv && !inv->ViaDistantControl() && !d->WaitAfterInvalidReply) {
                // The driver service did not bring the local drive's answer.
                // Said on the status line; the time-out itself is counted and
                // escalates like any other, so the inverter goes off-line with
                // its error instead of this being repeated for ever.
                m_services.ShowStatusMsg(GetMLText(mlConnServiceNotResp), 1);
            }
            HandleTimeout(d);
        }
    } else if (d->WaitMs() < 0) {
        d->SetCycleState(d->CycleState() == eccFollowUp ? eccRegularTimerDecrease
                                                          : d->CycleState(),
                         0);
    }
    if (d->WaitMs() > 0)
        return false;
    if (d->PostDelayMs() > 0) {
        d->SetPostDelayMs(d->PostDelayMs() - ElapsedMs);
        // The next tick serves the driver again, and checks the batches that
        // waited for the delay (a store's): it is due at once, though the
        // driver no longer shows work.
        if (d->PostDelayMs() <= 0)
            m_delayEnded = true;
        return false;
    }
    d->RetryCount = 0;
    return true;
}

void TCommManager::HandleTimeout(TInvCommDriver* d) {
    TCommInverter* inv = d->CurrentInverter();
    if (!Registered(inv))
        return;
    if (d->OrphanExchange()) {
        // The request of a client that has gone: not resent, not counted.
        d->DropOrphanExchange(QStringLiteral("time-out"));
        return;
    }
    if (inv->CommErrorCount() != inv->Sched.ErrorSnapshot) {
        m_services.DebugTrace(QStringLiteral("Timeout after an error already reported; Retry: ") +
                              QString::number(d->RetryCount));
        return;
    }
    ++d->RetryCount;
    QString text = GetMLText(MLResponseWaiting) + QStringLiteral(" #")
                   + QString::number(d->RetryCount) + QStringLiteral("; ")
                   + inv->CommConnectionText();
    if (d->DeveloperMode())
        text += QStringLiteral(" ")
                + (d->IsUsb() ? QStringLiteral("USB") : QStringLiteral("COM%1").arg(d->ComNumber()));
    m_services.ShowStatusMsg(text, 1);

    if (d->RetryCount > MaxRetries) {
        // The deferred call is queued only for a listener.
        if (inv->CommIsAuxiliary()
            && isSignalConnected(QMetaMethod::fromSignal(&TCommManager::AutoDetectFailed))) {
            QPointer<TCommManager> self(this);
            m_services.QueueProc(nullptr, [self](QObject*) {
                if (self)
                    emit self->AutoDetectFailed();
            });
        }
        inv->CommReportError(FlowTimeoutOffLine, eCerTimeout);
        return;
    }
    if (d->RetryCount == 1)
        d->SaveFrames();
    // The LED-panel master's walk: its first reading may be asked again;
    // any other time-out ends the walk.
    if (d->KplpMaster().Running()) {
        if (!d->KplpMaster().RetryRead()) {
            d->KplpMaster().Stop();
            inv->CommReportError(0, eCerTimeout);
        }
        return;
    }

    if (d->AltSlot() == 2) {
        const int family = inv->CommFamily();
        const bool wakeUp = (family == 5 || family == 6 || (inv->CommIsAuxiliary() && !d->IsUsb()))
                            && (d->RetryCount & 1) && !d->IsUsb();
        if (wakeUp)
            d->Cmd34ReadLCD();
        else
            d->ResendSaved();
        return;
    }
    // A client's request is not resent. The time-outs in a row of the
    // client's own requests are counted (the inverter's polling between its
    // turns neither adds to the row nor ends it); the driver's count shows
    // the client's row to the client, and the sixth runs the standard
    // reaction whatever the client says.
    TAltCommClient* client = d->AltClient;
    d->TimeoutCount = client ? ++client->TimeoutsInRow : d->TimeoutCount + 1;
    if (d->TimeoutCount > MaxRetries) {
        d->TimeoutCount = 0;
        if (client)
            client->TimeoutsInRow = 0;
        inv->CommReportError(FlowAltClientTimeout, eCerTimeout);
        return;
    }
    if (d->SuppressTimeoutReaction)
        return;
    bool allow = true;
    if (client) {
        const int slot = client->Slot();
        if (slot >= 3 && slot <= 7)
            client->AltCommFailed(allow);
    }
    if (!allow) {
        m_services.DebugTrace(QStringLiteral("AltCommMangr disallowed StdCommReaction"));
        return;
    }
    m_services.DebugTrace(QStringLiteral("AltCommMangr allowed StdCommReaction"));
    inv->CommReportError(FlowAltClientTimeout, eCerTimeout);
}

TInvCommDriver* TCommManager::LastPolledDriver() const {
    return DriverExists(m_lastPolled) ? m_lastPolled : nullptr;
}

bool TCommManager::DriverExists(const TInvCommDriver* driver) const {
    if (!driver || !m_env.Drivers)
        return false;
    for (int i = 0; i < m_env.Drivers->Count(); ++i)
        if (m_env.Drivers->Driver(i) == driver)
            return true;
    return false;
}

void TCommManager::PollInverter(TCommInverter* inv, TInvCommDriver* d) {
    d->BeginTurn(nullptr);
    m_lastPolled = d;
    inv->CommCheckReceptsUpdated();
    TParamCollection& params = inv->CommParams();
    const int count = params.Count();
    if (count == 0)
        return;
    ChooseAction(inv, d);
    const int action = inv->CommAction;
    int& resume = inv->Sched.ResumeIdx[size_t(action)];
    int start = resume;
    if (start < 0 || start >= count)
        start = 0;
    for (int p = start; p < count; ++p) {
        TInvParam* param = params.GetItem(p);
        bool ok = true;
        // The check may have cleared every request (a drive of another
        // type), so the action is looked at again before the parameter goes.
        if (HasAction(param, action)
            && !NeedAnyPreparationBeforeExecuteComAction(inv, param, false, action)
            && HasAction(param, action))
            ok = d->AddParamToBatch(inv, param);
        resume = p + 1;
        if (!d->Batch().isEmpty() && (!ok || p == count - 1)) {
            if (!ok)
                resume = p;
            d->StartTask(inv);
            break;
        }
    }
    if (d->WaitMs() > 0) {
        inv->Sched.IdleTurns = 0;
    } else {
        inv->Sched.IdleTurns = std::min(IdleTurnsMax, inv->Sched.IdleTurns + m_turnsThisTick);
        if (inv->Sched.IdleTurns > IdleTurnsBeforeClose && !inv->LastTaskParams.isEmpty()) {
            d->FinishPreviousTask(inv);
            // The close stamps a write's parameters as written: the batches
            // waiting for them are finished now, not at the next tick, which
            // an idle scheduler does not run.
            inv->CommCheckReceptsUpdated();
        }
    }
}

bool TCommManager::PreparationAllows(TCommInverter* inv, int action) {
    TParamCollection& params = inv->CommParams();
    const int count = params.Count();
    for (int p = 0; p < count; ++p) {
        TInvParam* param = params.GetItem(p);
        if (HasAction(param, action)
            && !NeedAnyPreparationBeforeExecuteComAction(inv, param, true, action))
            return true;
    }
    return false;
}

void TCommManager::ChooseAction(TCommInverter* inv, TInvCommDriver*) {
    // Which actions have work: one pass over the parameters.
    std::array<bool, ActionCount> pending{};
    TParamCollection& params = inv->CommParams();
    const int count = params.Count();
    quint16 all = 0;
    for (int p = 0; p < count; ++p)
        all |= params.GetItem(p)->PendingActions;
    for (int a = 0; a < ActionCount; ++a)
        pending[size_t(a)] = (all & CommActionMask(a)) != 0;

    int action = inv->CommAction;
    if (action < 0 || action >= ActionCount)
        action = 0;
    const int start = action;
    int steps = 0;
    for (;;) {
        if (++steps > 100) {
            m_services.DebugTrace(QStringLiteral("Internal error 4434662"));
            break;
        }
        action = action >= ActionCount - 1 ? 0 : action + 1;
        if (action == start) {
            // A full round: the action served last is the only one with work.
            if (pending[size_t(start)])
                PreparationAllows(inv, start);
            break;
        }
        if (pending[size_t(action)] && PreparationAllows(inv, action))
            break;
    }
    inv->CommAction = action;
}

bool TCommManager::NeedAnyPreparationBeforeExecuteComAction(TCommInverter* inv, TInvParam* param,
                                                            bool queue, int /*action*/) {
    TInvParam* identity = inv->IdentityParam();
    if (!identity || param == identity || inv->NeedsNoFreshIdentity(param))
        return false;
    TInvCommDriver* d = inv->CommDriver();
    qint64 age = m_clock.MonotonicMs() - inv->LastReplyMs;
    if (d && d->RetryCount > 0)
        age -= 10000;
    const bool needed = inv->CommIsAuxiliary()
                            ? !inv->CommPrepared()
                            : (identity->EELastRead.Value == 0 || age > IdentityMaxAgeMs);
    if (needed) {
        if (queue && !inv->HasCommPrepareRecept())
            inv->QueueIdentityRead();
        return true;
    }
    if (!inv->CommTypeMatches()) {
        inv->RequestOffLine();
        if (!inv->CommIsAuxiliary()) {
            // The box waits for the deferred-call queue: no nested event
            // loop inside the tick.
            m_services.ShowStatusMsg(GetMLText(MLInverterClassMissMatch), 1,
                                     inv->Sched.IncompatibleShown ? 0 : 2);
            inv->Sched.IncompatibleShown = true;
        }
        m_services.DebugTrace(
            QStringLiteral("  NeedAnyPreparationBeforeExecuteComAction ClearAll on InvPtr: ") +
            QString::number(quintptr(inv), 16));
        inv->CommClearAllRequests(FlowIncompatible);
        return false;
    }
    return false;
}
