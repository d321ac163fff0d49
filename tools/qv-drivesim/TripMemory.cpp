/*
 * Writes a simulated trip into the drive's memory image, where the trips form a ring of slots with
 * a pointer byte to the newest and a running counter. Each call takes the next entry of a fixed
 * list of trips, starting over at its end, and marks the drive as tripped once the memory is
 * complete.
 */
#include "TripMemory.h"

#include "comm/PrivInv.h"

#include <QByteArray>

namespace {

quint16 Word(const TPrivInv& drive, int address) {
    // Words are stored low byte first: bytes 0x34, 0x12 read as 0x1234. WordBytes writes the same
    // order.
    return quint16(drive.ImageByte(address) | (drive.ImageByte(address + 1) << 8));
}

QByteArray WordBytes(quint16 value) {
    QByteArray bytes;
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
    return bytes;
}

} // namespace

int TTripMemory::Trip(TPrivInv& drive) {
    const quint16 counter = Word(drive, CounterAddress);
    const int pointer = (drive.ImageByte(PointerAddress) + 1) % RingSize;
    const RTrip& trip = Trips[size_t(m_next)];
    m_next = (m_next + 1) % int(Trips.size());

    // The times go on from the newest trip's.
    const int newest = FirstSlotAddress + SlotStride * (drive.ImageByte(PointerAddress) % RingSize);
    // The cast wraps at 16 bits, the width of the stored word: 65530 + 7 becomes 1.
    const quint16 powerOn = quint16(Word(drive, newest + PowerOnOffset) + 7);
    const quint16 runTime = quint16(Word(drive, newest + RunTimeOffset) + 3);

    const int slot = FirstSlotAddress + SlotStride * pointer;
    drive.WriteImage(slot + CauseOffset, QByteArray(1, char(trip.Cause)));
    drive.WriteImage(slot + ConditionOffset, QByteArray(1, char(trip.Condition)));
    drive.WriteImage(slot + FrequencyOffset, WordBytes(trip.Frequency));
    drive.WriteImage(slot + CurrentOffset, WordBytes(trip.Current));
    drive.WriteImage(slot + VoltageOffset, WordBytes(trip.Voltage));
    drive.WriteImage(slot + PowerOnOffset, WordBytes(powerOn));
    drive.WriteImage(slot + RunTimeOffset, WordBytes(runTime));
    drive.WriteImage(PointerAddress, QByteArray(1, char(pointer)));
    drive.WriteImage(CounterAddress, WordBytes(quint16(counter + 1)));
    drive.SetTripped(true);
    if (m_log)
        m_log(QStringLiteral("trip: slot %1 cause %2 counter %3")
                  .arg(pointer + 1)
                  .arg(trip.Cause)
                  .arg(counter + 1));
    return pointer;
}
