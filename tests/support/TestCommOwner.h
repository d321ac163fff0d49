#pragma once

// An owner of the scheduler that a test fills in: the inverters it lists are
// those its function answers (none without one). A function that throws
// throws where the scheduler asks.

#include "comm/CommManager.h"

#include <QList>

#include <functional>

namespace qvtest {

class TTestCommOwner final : public TCommManagerOwner {
public:
    TTestCommOwner() = default;
    explicit TTestCommOwner(std::function<QList<TCommInverter*>()> list) : inverters(std::move(list)) {}

    std::function<QList<TCommInverter*>()> inverters;

    QList<TCommInverter*> CommInverters() const override {
        return inverters ? inverters() : QList<TCommInverter*>();
    }
};

} // namespace qvtest
