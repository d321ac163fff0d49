#pragma once

// The one scheduler of all drive communication. Its tick runs on the main
// thread every 15 ms while it has work, and at once whenever a driver reports
// a finished step of an exchange (WM_MYMSG_COMMMANAGERCALLBACK), so that the
// next step of an exchange never waits for the timer. Without work its timer
// runs only for the next due time (a finished task to close, the link's next
// connection attempt or keep-alive) and is stopped when nothing is due. One tick keeps the driver-service link
// alive, counts every driver's wait and post delay down (time-outs are
// resent, and the sixth puts the inverter off-line), and gives every idle
// driver its next piece of work: the inverters bound to it take turns, and
// each turn goes to one of the inverter's alternative clients or to the
// scheduler's own polling of the inverter's pending parameter actions.
//
// The scheduler owns no frames and no request batches: the driver builds
// and sends the frames, the inverter keeps its batches. It reaches both
// through TInvCommDriver and TCommInverter, so tests drive it with doubles
// and a test clock.
//
// Main thread only.

#include "comm/CommInverter.h"
#include "common/Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TServiceLinkInverter;
class TServiceLinkOwner;
class TUsbRequestSender;
class TDriverCollection;
class TDriverServiceLink;
class TInvCommDriver;
class TInvParam;
class TMainServices;

class TSettings;
class TTroubleReport;

// What the scheduler asks of its owner (the communication services).
class TCommManagerOwner {
public:
    virtual ~TCommManagerOwner() = default;
    // The inverters of the inverter collection; none while it does not exist.
    virtual QList<TCommInverter*> CommInverters() const = 0;
};

// What the scheduler is given at construction; members may stay empty.
struct TCommManagerEnv {
    // The drivers (the session's driver collection).
    TDriverCollection* Drivers = nullptr;
    // Gets WM_MYMSG_COMMMANAGERCALLBACK when a tick was asked for while one
    // was running.
    QPointer<QObject> CallbackTarget;
    // The session's settings store: the driver service's address. None:
    // localhost at the service's usual port.
    const TSettings* Settings = nullptr;
    // The session's trouble report, handed to the driver-service link the
    // scheduler makes (nullptr: none).
    TTroubleReport* TroubleReport = nullptr;
};

// The inverter that owns each alternative-client slot. An owner is held with
// the guard of its calls, so an inverter freed while it owned a slot leaves
// the slot free instead of a dangling address that would keep every other
// inverter's client of that slot from its turns (or hand them to whatever
// is made at that address next).
class TAltSlotOwners {
public:
    static constexpr int SlotCount = 10;
    // Makes the inverter the slot's owner (nullptr: no owner).
    void Set(int slot, TCommInverter* inverter);
    // The slot's owner; nullptr when none or when the owner was freed.
    TCommInverter* Owner(int slot) const;

private:
    struct TEntry {
        TCommInverter* Inverter = nullptr;
        TCallGuard Guard;
    };
    std::array<TEntry, SlotCount> m_entries{};
};

class TCommManager : public QObject {
    Q_OBJECT
public:
    static constexpr int TimerInterval = 15;
    // A tick never counts more than this much time at once...
    static constexpr qint32 StallStepMs = 20;
    // ... when more than this has passed since the previous one.
    static constexpr qint32 StallLimitMs = 40;
    // Sends of an own request before the inverter goes off-line.
    static constexpr int MaxRetries = 5;
    // Silence after which the identity is read again before any action.
    static constexpr qint64 IdentityMaxAgeMs = 3000;
    static constexpr int IdleTurnsMax = 10000;
    // A finished task is closed after this many idle turns of its inverter.
    static constexpr int IdleTurnsBeforeClose = 10;
    static constexpr int AltSlotCount = 10;

    // `owner` (nullptr: none, the scheduler serves no inverter) answers while
    // the scheduler lives; `services` (the status line, the trace, the
    // deferred calls of the scheduler and its driver-service link) must
    // outlive it too.
    TCommManager(TMainServices& services, TCommManagerEnv env, const TCommManagerOwner* owner,
                 TClock& clock = TClock::System(), bool startTimer = true);
    ~TCommManager() override;
    TCommManager(const TCommManager&) = delete;
    TCommManager& operator=(const TCommManager&) = delete;


    // One tick. Not re-entrant: a call while a tick runs (a nested event loop
    // inside it) only asks for another tick afterwards.
    void TimerTick();
    // Back to the 15 ms ticks at once: work has arrived (an inverter was
    // bound to a driver). The tick itself returns to idle when the work is
    // done.
    void Wake();
    // Whether the scheduler has work for its ticks: a driver's exchange
    // runs or waits out its post delay, an inverter bound to a driver has a
    // pending parameter action, an alternative client or a previous task to
    // close, or the link to the driver service is between connecting and
    // registering or has requests to send. Whatever queues work wakes the
    // timer before the event loop next waits (its about-to-block check), so
    // nothing else has to call Wake.
    bool HasWork() const;
    // The timer's state after a tick or a wake: 15 ms with work, the time
    // until a finished task is due to be closed when that is all there is;
    // without work the time until the link's upkeep is due (its next
    // connection attempt, watchdog or keep-alive), or stopped when nothing
    // is due. An idle program is not woken for nothing.
    void RestartTimer();

    // Whether the inverter must first be identified again before the action
    // on the parameter; with `queue` the identity read is queued (once).
    bool NeedAnyPreparationBeforeExecuteComAction(TCommInverter* inv, TInvParam* param,
                                                  bool queue, int action);

    // The driver-service link the scheduler keeps alive (tick step 4):
    // created with the host and port of the settings (or the given ones),
    // or handed in. The link asks the scheduler for its inverters and
    // `linkOwner` for the rest (nullptr: the defaults of TServiceLinkOwner);
    // `linkOwner` must outlive the link.
    void CreateServiceLink(const QString& host = {}, quint16 port = 0,
                           TServiceLinkOwner* linkOwner = nullptr);
    void SetServiceLink(std::unique_ptr<TDriverServiceLink> link);
    // Sends the drivers' USB requests through the link.
    TUsbRequestSender* UsbSender();
    TDriverServiceLink* ServiceLink() const { return m_link.get(); }

    // The inverter that uses each alternative-client slot.
    TAltSlotOwners AltClientInvs;

    quint32 Now = 0;
    quint32 LastTick = 0;
    qint32 ElapsedMs = 0;
    bool SerialPortsYielded = false;
    // The developer trace reached its line limit and the program closes:
    // the ticks do nothing more. Its owner sets it.
    bool TraceLimitClosing = false;

    // The driver the scheduler last gave an inverter for polling: the
    // protocol test window works on it. nullptr before the first poll and
    // once that driver has been freed.
    TInvCommDriver* LastPolledDriver() const;
    // Whether the driver is still one of the driver collection's.
    bool DriverExists(const TInvCommDriver* driver) const;

    QTimer* Timer() { return &m_timer; }
    TCommManagerEnv& Env() { return m_env; }
    int TickCount() const { return m_ticks; }

signals:
    // An auto-detection probe went off-line after its last time-out (for the
    // add-inverter dialog); told from the deferred-call queue, after the
    // tick.
    void AutoDetectFailed();

private:
    void Tick();
    void ServeDriver(TInvCommDriver* d, const QList<TCommInverter*>& inverters);
    bool DriverTimeStep(TInvCommDriver* d);
    void HandleTimeout(TInvCommDriver* d);
    void PollInverter(TCommInverter* inv, TInvCommDriver* d);
    // The turn of the client the inverter's cursor points at; false (and no
    // turn) when that client takes none now.
    bool ClientTurn(TCommInverter* inv, TInvCommDriver* d);
    void ChooseAction(TCommInverter* inv, TInvCommDriver* d);
    bool PreparationAllows(TCommInverter* inv, int action);
    bool Registered(const TCommInverter* inv) const;
    class TLinkInverter;
    class TLinkUsbSender;
    class TLinkOwner;
    // The inverters of the owner; none without one.
    QList<TCommInverter*> OwnerInverters() const;
    QList<TServiceLinkInverter*> LinkInverters();

    TMainServices& m_services;
    TCommManagerEnv m_env;
    const TCommManagerOwner* m_owner = nullptr;
    TClock& m_clock;
    QTimer m_timer;
    std::unique_ptr<TLinkOwner> m_linkOwner;
    std::unique_ptr<TDriverServiceLink> m_link;
    std::unique_ptr<TLinkUsbSender> m_usbSender;
    std::vector<std::shared_ptr<TLinkInverter>> m_linkInverters;
    QList<TCommInverter*> m_inverters;
    TInvCommDriver* m_lastPolled = nullptr;
    // Drivers whose last exchange was a client's request, with that
    // client's inverter: when the inverter's own turn that follows the reply
    // has nothing to send, the client's next turn comes at once instead of a
    // tick later. Another inverter's turn on the driver that sends nothing
    // (the forwarding buffer's idle client) leaves it standing; only
    // compared, never followed.
    QHash<const TInvCommDriver*, const TCommInverter*> m_clientExchanges;
    // How soon the drivers' work needs a tick: TimerInterval for an exchange,
    // a delay, a client or a pending request; the time until the earliest
    // finished task is due to be closed; -1 for none.
    int DriverWorkDueMs() const;
    // How soon work (the drivers', or a request of the link) needs a tick;
    // -1 for none.
    int WorkDueMs() const;
    // When the timer should fire next: the work's due time or the link's
    // upkeep's, whichever is sooner; -1 when nothing is due.
    int NextTickMs() const;
    bool m_timerEnabled = true;
    // Idle turns one tick stands for: the 15 ms turns that passed since the
    // previous tick (a finished task waits out its idle turns with one tick
    // at their end, not with a tick every 15 ms).
    int m_turnsThisTick = 1;
    // The last walk over the parameters found none with a pending action:
    // at this pending epoch, among the inverters of this signature. Until
    // either changes, no parameter has one.
    mutable bool m_quietKnown = false;
    mutable quint32 m_quietEpoch = 0;
    mutable size_t m_quietSignature = 0;
    bool m_inTick = false;
    bool m_tickAsked = false;
    // A driver's post delay ran out in the last tick: the next one serves it.
    bool m_delayEnded = false;
    int m_ticks = 0;
};
