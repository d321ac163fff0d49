#pragma once

// The drive commands of one inverter: the asynchronous stop procedure, run,
// stop and trip reset over USB with their verification and one automatic
// repeat, the store into the drive's EEPROM with the follow-up APPG command,
// and the copy of the actual settings into the user settings.

#include "common/ExecFlow.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/StopRunState.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class TInvParam;
class TInverter;
class TParamCollection;

class TInverterStopRun {
public:
    explicit TInverterStopRun(TInverter& inverter) : m_inv(inverter) {}
    TInverterStopRun(const TInverterStopRun&) = delete;
    TInverterStopRun& operator=(const TInverterStopRun&) = delete;

    // The command kind to send next (0 none, 1 run forward, 2 run reverse, 4 stop).
    qint32 RepeatRunCmd = 0;
    // Automatic repeats of a run command still allowed (Run Forward and Run
    // Reverse set it to 1).
    qint32 RepeatRunCountdown = 0;
    // A changed action-process parameter waits for the APPG command.
    bool AppgPending = false;
    // The APPG window is to be shown with the next notice.
    bool AppgNotice = false;
    // Actual settings are being copied into the user settings.
    bool CopyingASToUS = false;
    // Id of the newest run, stop or trip-reset command batch: a run
    // verification opened before it judges a command already overtaken.
    qint32 LastCommandRecept = 0;
    // Open stop requests, by id.
    std::vector<std::unique_ptr<TAsync_InvStop>> StopRequests;
    qint32 NextStopId = 0;

    // A new stop request of the inverter, run from state 0.
    void StartAsyncStop(bool interactive, bool waitForStop, TAsync_InvStop::TCallback callback);
    void ExecuteUSBRunStopCMDRecept(qint32 kind, bool tripReset);
    // Stores the written values into the drive's EEPROM; `callback` gets
    // true when the store failed.
    void StoreIntoEE(std::function<void(bool failed)> callback);
    // erkStore and erkAPPGWrite batches; runs the batch's callbacks itself.
    // `failure` is the failure flow (nullptr on success).
    void StoreReceptDone(TParamCollection* recept, bool ok, const TExecFlow* failure = nullptr);
    // erkRunStop and erkRunVerify batches.
    void RunStopReceptDone(TParamCollection* recept, bool ok);
    // Copies the actual settings to the user settings.
    void CopyASToUS(TExecFlow* flow);

private:
    // Runs the stop procedure of the request from its current state.
    void ProcessAsyncStop(TAsync_InvStop* request);
    TAsync_InvStop* FindStopRequest(qint32 id) const;
    void FinishStop(TAsync_InvStop* request, bool failed);
    void ResumeStop(TAsync_InvStop* request, Enum_ReceptKind kind,
                    const QList<TInvParam*>& params, qint32 state);
    void SendStopCommand(bool tripReset);
    void ShowAppgNotice(const QString& text);
    void StoreFinished();

    TInverter& m_inv;
};
