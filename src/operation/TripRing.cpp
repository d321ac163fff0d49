/*
 * Plans the walk over a drive's ring of stored trips. RuleFor picks the table row, Plan turns the
 * counters and the pointer into a first slot, a direction and a number of new trips, then records
 * one visit per ring slot. EnteredSlots filters that record, and nothing is kept between calls.
 */
#include "operation/TripRing.h"

// The first match wins, so the order of the table matters: the row without families takes whatever
// reaches it.
const RTripRingRule& TTripRing::RuleFor(int invClass, int family) {
    for (const RTripRingRule& rule : TripRingRules) {
        if (rule.Class != 0) {
            if (rule.Class == invClass)
                return rule;
            continue;
        }
        if (rule.Families[0] == 0)
            return rule; // every other family
        // The zero test keeps list padding from matching family 0.
        for (quint8 f : rule.Families)
            if (f != 0 && f == family)
                return rule;
    }
    return TripRingRules.back();
}

TTripRing TTripRing::Plan(int invClass, int family, qint32 counter, qint32 previousCounter,
                          qint32 pointer) {
    const RTripRingRule& rule = RuleFor(invClass, family);
    if (pointer < 0)
        pointer = 0;
    TTripRing ring;
    ring.Size = rule.Size;
    ring.Step = rule.Step;
    switch (rule.Start) {
    case ETripRingStart::FixedLast:
        ring.FirstSlot = rule.Size - 1;
        // Counter 4 in a ring of 10 skips 6 visits, slots 9 to 4.
        ring.StartSkip = counter >= 0 && counter < rule.Size ? rule.Size - counter : 0;
        break;
    case ETripRingStart::AfterPointer:
        ring.FirstSlot = (pointer + 1) % rule.Size;
        ring.StartSkip = pointer - (rule.Size - 1);
        break;
    case ETripRingStart::AtPointer:
        ring.FirstSlot = pointer % rule.Size;
        ring.StartSkip = pointer - (rule.Size - 1);
        break;
    }

    // A read always brings at least one trip; a counter that went down (the
    // drive's memory was cleared) or jumped past the ring brings them all.
    qint32 newTrips = counter - previousCounter;
    if (newTrips == 0)
        newTrips = 1;
    if (newTrips < 0 || newTrips > rule.Size)
        newTrips = rule.Size;
    ring.NewTrips = newTrips;

    // Both countdowns must run out before a slot is entered. Ring of 6, AfterPointer, pointer 2,
    // two new trips: old starts at 4, the walk is 3, 4, 5, 0, 1, 2, and slots 1 and 2 are entered.
    qint32 skip = ring.StartSkip;
    qint32 old = rule.Size - newTrips;
    qint32 slot = ring.FirstSlot;
    for (int i = 0; i < rule.Size; ++i) {
        RTripRingVisit visit;
        visit.Slot = slot;
        visit.Entered = slot >= 0 && slot < rule.Size && skip <= 0 && old <= 0;
        ring.Visits.append(visit);
        --skip;
        --old;
        slot += rule.Step;
        if (slot >= rule.Size)
            slot %= rule.Size;
        else if (slot < 0)
            slot = rule.Size - 1;
    }
    return ring;
}

QList<qint32> TTripRing::EnteredSlots() const {
    QList<qint32> entered;
    for (const RTripRingVisit& v : Visits)
        if (v.Entered)
            entered.append(v.Slot);
    return entered;
}
