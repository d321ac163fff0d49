#pragma once

// The communication actions a parameter waits for, and their flags.

#include <QtGlobal>

#include <atomic>

// Communication actions that wait for the driver; bit n of
// TInvParam::PendingActions stands for action n (only 0..15 are stored).
enum Enum_CommAction : quint8 {
    ecaNone = 0,
    ecaReadBlock = 1,   // read: no coil, an address or ReadWithoutAddress
    ecaVerify = 2,      // write on family 1 or 2 drives with an address or KPX data
    ecaWrite = 4,       // register write
    ecaKPXWrite = 5,    // write through the KPX display simulation
    ecaSendKey = 6,     // command parameter with a non-zero value to write
    ecaStoreEE = 7,     // store pseudo parameter with a non-zero value to write
    ecaReadDisplay = 8, // read through the display on a family-2 drive
    ecaWriteCoil = 9,   // write of a coil
    ecaReadCoil = 10,   // read of a coil
};

constexpr quint16 CommActionMask(int action) {
    return (action >= 0 && action < 16) ? quint16(1u << action) : quint16(0);
}
static_assert(CommActionMask(ecaWriteCoil) == 0x200);
static_assert(CommActionMask(ecaReadCoil) == 0x400);

// A parameter's pending actions (bits as CommActionMask gives them). Every
// change that adds an action advances PendingEpoch(), so that the scheduler
// can tell that no parameter gained work since it last found none without
// walking every parameter again.
class TPendingActions {
public:
    constexpr TPendingActions() = default;
    // A copy with actions adds them too.
    TPendingActions(const TPendingActions& other) { *this = quint16(other); }
    TPendingActions& operator=(const TPendingActions& other) { return *this = quint16(other); }
    operator quint16() const { return m_bits; }
    TPendingActions& operator=(quint16 bits) {
        if ((bits & ~m_bits) != 0)
            s_epoch.fetch_add(1, std::memory_order_relaxed);
        m_bits = bits;
        return *this;
    }
    TPendingActions& operator|=(quint16 bits) { return *this = quint16(m_bits | bits); }
    TPendingActions& operator&=(quint16 bits) {
        m_bits &= bits;
        return *this;
    }
    static quint32 PendingEpoch() { return s_epoch.load(std::memory_order_relaxed); }

private:
    quint16 m_bits = 0;
    static inline std::atomic<quint32> s_epoch{0};
};
