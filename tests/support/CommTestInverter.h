#pragma once

// The part the communication tests' inverters share: parameters of their
// own, made from an identifier, an address and a size, in the collection the
// driver and the scheduler walk.

#include "comm/CommInverter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"

#include <memory>

class TClock;

class TCommTestInverter : public TCommInverter {
public:
    // clock: the source of time of the parameters made (nullptr: the system clock).
    explicit TCommTestInverter(TClock* clock = nullptr) : m_paramClock(clock) {}

    TInvParam* Add(const QString& ident, int address, int size) {
        auto param = std::make_unique<TInvParam>(nullptr);
        param->EditDesc().Ident = ident;
        param->Address = address;
        param->EditDesc().Size = size;
        if (m_paramClock)
            param->Clock = m_paramClock;
        m_owned.push_back(std::move(param));
        m_params.Add(m_owned.back().get());
        return m_owned.back().get();
    }

    TParamCollection& CommParams() override { return m_params; }
    // Calls queued for this inverter (a driver's failure report) are dropped
    // once it is gone, as for the program's inverters.
    TCallGuard CommCallGuard() const override { return TCallGuard(m_alive); }

protected:
    TParamCollection m_params;

private:
    TClock* m_paramClock;
    TOwnedParams m_owned;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
