#pragma once

// The on-line state manager: carries every inverter from its current
// connection mode to the one its control bar requested, one step per tick of
// the main window's 30 ms timer. Going On-line sets the mode and then reads
// all actual settings; going Direct reads them first and lets the control bar
// compare them with the project before the mode is set. Leaving on-line
// operation puts the inverter back into a clean off-line state. The
// inverters, the project and the windows' signals are those of the operation
// context the manager is given.

#include "common/Clock.h"

class TInverter;
class TOperationContext;
class TParamCollection;

class TStatesMngr {
public:
    explicit TStatesMngr(TOperationContext& operation, TClock& clock = TClock::System());
    ~TStatesMngr();
    TStatesMngr(const TStatesMngr&) = delete;
    TStatesMngr& operator=(const TStatesMngr&) = delete;

    // One pass over every inverter of the collection (nothing while the main
    // window closes or no project is open).
    void Tick();
    // One step of the inverter's transition.
    void Advance(TInverter* inverter);
    // The continuation of the transition's read (queued by the inverter for
    // every finished batch of the going-to-Direct read); frees the batch.
    void ReadActualDone(TInverter* inverter, TParamCollection* recept, bool ok);
    // The control bar's mode buttons show the current mode.
    void SyncModeButtons(TInverter* inverter);
    void ModeChanged(TInverter* inverter);
    // Clears every pending operation of an inverter leaving on-line operation.
    void ResetOnLineState(TInverter* inverter);

    // A project closed: the next tick times from now, as after the
    // manager's creation.
    void Restart();

    quint32 LastTick() const { return m_lastTick; }
    quint32 ElapsedMs() const { return m_elapsed; }

private:
    TOperationContext& m_op;
    TClock& m_clock;
    quint32 m_lastTick = 0;
    quint32 m_elapsed = 0;
};
