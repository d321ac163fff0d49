#pragma once

// The USB read-out of a service engineer: every coil (0..256) and every
// holding register (0..65535) of a drive attached over USB, one Modbus
// request per turn as alternative communication client 6, with the raw
// answers listed line by line. A register that cannot be read alone is asked
// again as a pair, then skipped. Refusals (Modbus exceptions) are ignorable
// for the driver while this slot has the turn, so they reach neither hook;
// time-outs reach the failure hook and the inverter's standard reaction.
//
// The read-out holds its inverter by a guard: it never reads from an
// inverter that went, and Release() stops it and gives slot 6 up (the
// window does that when it closes, the main window when the project
// closes).
//
// The window owns one and shows its lines; tests drive it directly.
// Main thread only.

#include "common/MainServices.h"
#include "inverter/AltCommHooks.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class TInverter;

class TAsisUSBInfo : public QObject, public TAltCommHooks {
    Q_OBJECT
public:
    enum EState : qint32 { Idle = 0, Coils = 1, Registers = 2, Finished = 3, StopRequested = 98 };
    static constexpr int LastCoil = 256;
    static constexpr int RegisterEnd = 0x10000;

    // One request of a turn: a coil read, or a read of `Count` registers.
    struct RRequest {
        bool Coil = false;
        int Number = 0;
        int Count = 1;
        friend bool operator==(const RRequest&, const RRequest&) = default;
    };

    // `inverters`: the context of the inverters it reads, where it binds
    // itself to its slot (nullptr: it gets no turns).
    explicit TAsisUSBInfo(TInverterContext* inverters, QObject* parent = nullptr);
    ~TAsisUSBInfo() override;

    // The classes it reads (26, 30, 31).
    static bool ServesClass(int invClass);
    // Binds to the inverter and takes slot 6 on it; false (the earlier
    // binding kept) for another class or nullptr.
    bool Bind(TInverter* inverter);
    // Stops the read-out and gives slot 6 up on the bound inverter, when it
    // is still there.
    void Release();
    TInverter* Inverter() const;

    // Start: a cleared list headed by "--<startCaption> <run>--"; Stop adds
    // "--<stopCaption>--" and ends the read-out at the next answer.
    void Start(const QString& startCaption);
    void Stop(const QString& stopCaption);

    EState State() const { return m_state; }
    const QStringList& Lines() const { return m_lines; }

    // The request of the next turn (and the state moves on as a turn does);
    // nullopt when the turn sends nothing.
    std::optional<RRequest> NextRequest();

    // --- Slot 6 hooks
    void AltCommTick() override;
    void AltCommReceived(const QByteArray& data) override;
    void AltCommFailed(bool& allowStdReaction) override;

signals:
    // The list was cleared (Start) or a line was added.
    void Cleared();
    void LineAdded(const QString& line);

private:
    void Add(const QString& line);

    EState m_state = Idle;
    int m_register = -1;
    int m_count = 1;
    bool m_lastOk = false;
    int m_coil = -1;
    int m_runCounter = 0;
    QStringList m_lines;
    TInverter* m_inverter = nullptr;
    TCallGuard m_inverterGuard;
    // Binds this client's hooks to its slot in the inverters' context.
    TAltClientBinding m_altBinding;
};
