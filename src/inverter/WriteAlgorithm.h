#pragma once

// The write algorithm of an inverter: its state (TWriteAlgoState) and the
// step machine that runs it.

#include "inverter/WriteAlgoState.h"

#include <QString>

class TInverter;
class TParamCollection;

class TWriteAlgorithm : public TWriteAlgoState {
public:
    explicit TWriteAlgorithm(TInverter& inverter) : m_inv(inverter) {}
    TWriteAlgorithm(const TWriteAlgorithm&) = delete;
    TWriteAlgorithm& operator=(const TWriteAlgorithm&) = delete;

    // Runs the current step; argument 1 when a stop or store it waited for
    // failed or was refused. A step that raises ends the write.
    void Run(int argument);
    // Runs the current step from the deferred-call queue.
    void Queue(int argument);
    // Back to idle (the fields keep their values).
    void Stop();
    // Every field back to its idle value.
    void Reset();
    // Tells the inverter's followers (WorkChanged) when the algorithm left
    // idle or went back to it since it last told them.
    void AnnounceWork();

    // The input-terminal parameter "Cnnn" for n 1..9 above base (0, 10, 200).
    static QString TerminalIdent(int base, int n);
    // Value of the input-terminal functions that makes an input an external trip.
    static constexpr qint32 ExternalTripFunction = 12;

private:
    void Step(int argument);
    TParamCollection* NewWriteRecept();

    TInverter& m_inv;
    bool m_announcedWorking = false;
};
