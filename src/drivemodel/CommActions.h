#pragma once

// The communication actions a parameter waits for, and their flags.

#include <QtGlobal>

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
