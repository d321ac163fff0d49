#pragma once

// The trip memory of the demo's serial drive (the KT52 of the demo project)
// in the pty drive's memory image: a trip counter, a trip pointer and eleven
// slots of trip parameters, laid out as the demo definition reads them. The
// drive keeps its last three trips in a ring (the slots 1 to 3; the other
// slots answer but stay as the dump left them); the pointer names the slot of
// the newest trip (0-based) and the counter counts every trip.
//
// Trip() puts the drive in trip: the next trip of a small made-up list goes
// into the slot after the pointer, the pointer moves there, the counter goes
// up by one and the drive reports the trip status (10) until its stop key
// resets it.

#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>

class TPrivInv;

class TTripMemory {
public:
    // Addresses of the demo definition (little-endian values).
    static constexpr int CounterAddress = 0x0100; // 2 bytes
    static constexpr int PointerAddress = 0x0102; // 1 byte
    static constexpr int FirstSlotAddress = 0x0050;
    static constexpr int SlotStride = 0x10;
    static constexpr int SlotCount = 11;
    static constexpr int RingSize = 3;
    // Offsets in a slot: cause (1 byte), condition (1), output frequency
    // (2, 0.1 Hz), current (2, 0.1 A), DC bus voltage (2, V), power-on time
    // (2, h), run time (2, h).
    static constexpr int CauseOffset = 0;
    static constexpr int ConditionOffset = 1;
    static constexpr int FrequencyOffset = 2;
    static constexpr int CurrentOffset = 4;
    static constexpr int VoltageOffset = 6;
    static constexpr int PowerOnOffset = 8;
    static constexpr int RunTimeOffset = 10;

    // One made-up trip.
    struct RTrip {
        quint8 Cause;
        quint8 Condition;
        quint16 Frequency;
        quint16 Current;
        quint16 Voltage;
    };
    static constexpr std::array<RTrip, 4> Trips{{
        {7, 3, 312, 88, 402},  // over-voltage while decelerating
        {1, 1, 156, 251, 331}, // over-current while accelerating
        {9, 2, 500, 95, 188},  // under-voltage at constant speed
        {12, 0, 0, 0, 326},    // external trip at standstill
    }};

    explicit TTripMemory(std::function<void(const QString&)> log) : m_log(std::move(log)) {}

    // The drive trips; answers the slot (0-based) that took the trip.
    int Trip(TPrivInv& drive);

private:
    std::function<void(const QString&)> m_log;
    int m_next = 0;
};
