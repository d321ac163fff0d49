#pragma once

// Where a drive keeps its last trips: a ring of 10, 6 or 3 slots, walked in
// a direction of its own from a first slot that depends on the drive's trip
// counter or trip pointer. One table row per class or family group says how;
// TTripRing plans one walk: which slots are visited, in order, and which of
// them hold the new trips that are entered (the last one entered is the
// newest and ends on top of the history).

#include <QList>
#include <QtGlobal>

#include <array>

// How the first slot and the slots skipped at the start are found.
enum class ETripRingStart : quint8 {
    FixedLast,     // the last slot of the ring; skip ring - counter while the ring is not full
    AfterPointer,  // the slot after the pointer; skip pointer - (ring - 1)
    AtPointer,     // the pointer's slot; skip pointer - (ring - 1)
};

struct RTripRingRule {
    // The rule applies to this class (Class > 0), else to these families
    // (0 ends the list); a rule with neither applies to every other family.
    quint8 Class;
    std::array<quint8, 4> Families;
    qint32 Size;
    ETripRingStart Start;
    qint32 Step;
};

inline constexpr std::array<RTripRingRule, 5> TripRingRules{{
    {31, {}, 10, ETripRingStart::FixedLast, -1},
    {28, {}, 6, ETripRingStart::FixedLast, -1},
    {0, {5, 6, 26, 30}, 6, ETripRingStart::AfterPointer, +1},
    {0, {3, 4, 24, 0}, 3, ETripRingStart::AfterPointer, +1},
    {0, {}, 3, ETripRingStart::AtPointer, -1},
}};

// One visit of the walk.
struct RTripRingVisit {
    qint32 Slot = 0;
    bool Entered = false;
    friend bool operator==(const RTripRingVisit&, const RTripRingVisit&) = default;
};

struct TTripRing {
    // The rule of a class with its family byte.
    static const RTripRingRule& RuleFor(int invClass, int family);

    // The walk over the ring for a read that found `counter` and `pointer`
    // after `previousCounter` (a negative pointer counts as 0).
    static TTripRing Plan(int invClass, int family, qint32 counter, qint32 previousCounter,
                          qint32 pointer);

    qint32 Size = 0;
    qint32 FirstSlot = 0;
    qint32 Step = 0;
    qint32 StartSkip = 0;
    qint32 NewTrips = 0;
    QList<RTripRingVisit> Visits;

    // The slots entered, in the order they are entered (newest last).
    QList<qint32> EnteredSlots() const;
};
