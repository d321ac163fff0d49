#pragma once

// The alternative communication clients of one inverter: the registrations
// of the windows and procedures that talk to the drive directly, the
// rotation over them in the driver's turns, and their direct exchanges (one
// value written, one parameter or register read, the direct write on behalf
// of a script procedure).

#include "inverter/AltCommmngrData.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class TAltCommClient;
class TInvParam;
class TInverter;

class TInverterAltClients {
public:
    explicit TInverterAltClients(TInverter& inverter) : m_inv(inverter) {}
    TInverterAltClients(const TInverterAltClients&) = delete;
    TInverterAltClients& operator=(const TInverterAltClients&) = delete;

    // The registrations and the rotation cursor over them (-1: the
    // inverter's own turn).
    std::vector<std::unique_ptr<TAltCommmngrData>> Clients;
    int Index = -1;
    // Slot 8, the direct write for a script: 0 idle, 1 requested, 2 written,
    // 3 reply received.
    qint32 DirectWviaSState = 0;

    TAltCommmngrData* FindAltCommData(int slot) const;
    // The registration of the slot, created when missing; with makeUser the
    // inverter becomes the scheduler's user of that slot.
    TAltCommmngrData* AcquireAltCommData(int slot, bool makeUser);
    // Only while a project is open.
    void ReleaseAltCommData(int slot);
    // The same later, from the deferred-call queue (a client that ends from
    // inside its own hook).
    void QueueReleaseAltCommData(int slot);
    // The driver's rotation: the next registration's turn (false: the
    // inverter's own turn), the registration whose turn it is, and the end
    // of its exchange.
    bool Next();
    TAltCommClient* Current() const;
    void Done(TAltCommClient* client);

    // Direct exchanges of the client whose turn the driver serves now (they
    // do nothing while the driver has no current client). DirectWrite sends
    // one value at once: through the LED-panel key simulation for the
    // parameters written that way (WritesViaLedPanel), as a Modbus register
    // write over USB, with serial command 01h on class 29. The reads capture
    // the value of their reply in the client's registration.
    void DirectWrite(TInvParam* param, qint32 value, bool log);
    void DirectReadParam(TInvParam* param);
    void DirectReadRegister(int address, int size);
    // b049 and H001 on class 29, b084 and b180 on classes 28 and 29: the
    // drive takes them only from its LED operator panel.
    bool WritesViaLedPanel(const TInvParam* param) const;
    // Slot 8, the direct write on behalf of a script procedure: requested by
    // the procedure (false, with an error box, while one runs already), then
    // driven by the slot's ticks and the reply.
    bool RequestDirectWriteViaSeq(TInvParam* param, qint32 value);
    void DirectWriteViaSeqAlmostDone();

private:
    void DirectWriteViaSeqTick();
    // The read of either kind; `param` is the parameter it is for, or nullptr.
    void DirectRead(TInvParam* param, int address, int size);

    TInverter& m_inv;
    TInvParam* m_directWviaSParam = nullptr;
    qint32 m_directWviaSValue = 0;
};
