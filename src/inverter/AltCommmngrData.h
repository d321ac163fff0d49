#pragma once

// One registration of an alternative communication client on an inverter: a
// window or procedure that talks to the drive directly, one request at a
// time, in the turns the scheduler gives it. The owner fills in its hooks
// when it registers; a hook left empty does nothing (the failure hook then
// allows the standard error reaction).

#include "comm/CommInverter.h"

#include <QByteArray>

#include <functional>

class TInverter;

// Slots of alternative clients (also the index into the scheduler's table of
// slot users). 0 and 1 are not used.
enum Enum_AltCommClient : quint8 {
    eacNone = 2,
    eacOperatorPanel = 3,
    eacEepromWrite = 4,
    eacAsisAutotuning = 5,
    eacAsisUSBInfo = 6,
    eacAsisInitInv = 7,
    eacDirectWviaS = 8,
    eacDistantControl = 9,
};

class TAltCommmngrData final : public TAltCommClient {
public:
    TAltCommmngrData(TInverter* inverter, quint8 slot) : AltInverter(inverter), m_slot(slot) {}

    int Slot() const override { return m_slot; }
    void AltCommReceived(const QByteArray& data) override {
        if (OnReceived)
            OnReceived(data);
    }
    void AltCommFailed(bool& clear) override {
        if (OnFailed)
            OnFailed(clear);
    }

    TInverter* AltInverter = nullptr;
    // ValueValid, CaptureValue, CapturedValue, ExceptionReceived,
    // ExceptionCode: see TAltCommClient.

    // The owner's hooks: its tick (send the next request), its reply and its
    // failure handling.
    std::function<void()> OnTick;
    std::function<void(const QByteArray&)> OnReceived;
    std::function<void(bool& clear)> OnFailed;

private:
    quint8 m_slot;
};
