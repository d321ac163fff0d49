#pragma once

// Stop, run, trip reset and store of an inverter: one asynchronous stop
// request and what the inverter keeps between a command and its completion.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// One stop request. The stop procedure runs it from state to state, each
// state resumed by the completion of a request batch, and ends it by calling
// its callback exactly once.
struct TAsync_InvStop {
    // Called with true when the procedure failed or was refused.
    using TCallback = std::function<void(bool failed)>;

    TAsync_InvStop(bool interactive, bool waitForStop, TCallback callback)
        : Interactive(interactive), WaitForStop(waitForStop), Callback(std::move(callback)) {}

    qint32 Id = 0;        // the inverter's number for the request
    qint32 StopState = 0; // 0 start, 10 after a run-status refresh, 20 waiting for the stop
    bool Interactive = false;
    bool WaitForStop = false;
    TCallback Callback;
    bool WaitStarted = false;
    qint32 LastFrequency = 0;
    qint32 FirstFrequency = 0;
    quint32 LastCheckTick = 0;
    bool PCCanStop = true;
    bool MustStop = true;
    qint32 CurrentA002 = -1;
    qint32 RequiredA002 = -1;
    // Stopping means a trip reset (the drive is in trip).
    bool TripReset = false;
    // The run-command source and status were refreshed once already.
    bool Refreshed = false;
    // Id of the batch whose completion resumes the request; 0 none.
    qint32 WaitingRecept = 0;
    bool Finished = false;
};
