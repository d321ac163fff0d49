#pragma once

// Long-running procedures as step machines on the main thread. A job
// (TSHolder) runs one step per deferred call; a step that hands work to
// someone else (a read batch, a store, the user) makes the job wait at a
// numbered step with a time-out. The code that completes the work resumes
// exactly the job that waits for it; a wait that runs out finishes its job
// with a message. The manager (TSMngr) owns the jobs; the inverters, the
// project and the batch script are those of the operation context it is
// given, whose owner runs the steps of a batch-script job.

#include "common/Clock.h"
#include "common/MainServices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TADetectClient;
class TInverter;
class TOperationContext;
class TInvParam;
class TParamCollection;

enum Enum_StmTypes : quint8 {
    estUnknown = 0,
    estCheckLabel = 1,
    estADetect = 2,
    estInitInv = 3,
    estPStore = 4,
    estBatchScript = 5,
};

// The counter value of a finished job.
inline constexpr qint32 SJobFinished = 999999;
// Wait numbers.
inline constexpr qint32 SWaitReadBatch = 200;
inline constexpr qint32 SWaitDirectWrite = 210;
inline constexpr qint32 SWaitStore = 700;
inline constexpr qint32 SWaitReadAll = 750;
inline constexpr qint32 SWaitReadVexo = 790;

class TSHolder {
public:
    // Time a job waits for a batch, a store or a read at most.
    static constexpr qint32 DefaultWaitMs = 60000;

    TSHolder(Enum_StmTypes kind, const QString& name);
    ~TSHolder();
    TSHolder(const TSHolder&) = delete;
    TSHolder& operator=(const TSHolder&) = delete;

    QString Name;
    Enum_StmTypes Kind = estUnknown;
    bool Disposed = false;
    quint32 SubStep = 0;
    qint32 Step = 0; // counter: a wait number while waiting; SJobFinished at the end
    qint32 SleepCountdown = 0;
    std::function<void(TSHolder*)> HolderCallback;
    std::function<void()> SuccessCallback;
    TCallGuard SuccessGuard;
    qint32 Attempts = 0;
    quint8 Result = 0;
    bool Success = false;
    qint32 LastItem = 0;
    TInverter* Target = nullptr;
    TCallGuard TargetGuard;
    qint32 Values[2] = {-1, -1};
    bool Verify = false;
    bool ClearCalibration = false;
    // The initialisation: the mode written to the drive after the options
    // (0: none, the assistant writes it itself), and whether the job first
    // checks that the drive is stopped and not tripped.
    qint32 InitMode = 0;
    bool CheckRunState = false;
    // Called at every end of the job, successful or not (queued).
    std::function<void(bool success, const QString& failure)> EndCallback;
    // Why the job ended without success (empty when it did not fail), and
    // whether its failure is only reported on the status line and the log
    // (a caller that reports it itself).
    QString FailText;
    bool QuietFailure = false;
    // The Parameter-Store: the inverters still to do, and the names of
    // those whose drive did not answer.
    QList<TInverter*> Items;
    QStringList NotRead;
    // The outcome of the last batch the job waited for.
    bool LastReadOk = false;
    // The wait's end on the monotonic clock (0: no time-out) and what it waits for.
    qint64 WaitDeadlineMs = 0;
    QString WaitWhat;
    // Auto-detection: the dialog that probes, and where to look.
    TADetectClient* Detector = nullptr;
    TCallGuard DetectorGuard;
    bool DetectUsb = false;
    bool DetectSerial = false;

    QString Describe() const;
    bool IsFinished() const { return Step == SJobFinished; }
    TCallGuard CallGuard() const { return TCallGuard(m_token); }

private:
    std::shared_ptr<int> m_token = std::make_shared<int>(0);
};

class TSMngr : public QObject {
    Q_OBJECT
public:
    explicit TSMngr(TOperationContext& operation, TClock& clock = TClock::System(),
                    QObject* parent = nullptr);
    ~TSMngr() override;

    TOperationContext& Operation() const { return m_op; }
    // The services of its context, through which the jobs reach the user.
    TMainServices& Services() const;

    // Adds the job (optionally stopping the running jobs of its kind first)
    // and queues its first step; answers the job, owned by the manager.
    TSHolder* Start(std::unique_ptr<TSHolder> job, bool stopSameKind);
    void QueueStep(TSHolder* job);
    void RunStep(TSHolder* job);

    // The job waits at a numbered step for at most timeoutMs (0: no limit).
    void Wait(TSHolder* job, qint32 step, qint32 timeoutMs, const QString& what);
    // Resumes the job when it waits at the step: the counter goes up by one
    // and its next step is queued. False when the job does not wait there.
    bool Resume(TSHolder* job, qint32 step);
    // Resumes the one job waiting at the step for the inverter (any inverter
    // when nullptr). False when none waits there.
    bool ResumeAt(qint32 step, const TInverter* inverter);
    // Finishes every job whose wait has run out, with a message.
    void CheckTimeouts();

    bool FindAtStep(qint32 step);
    bool FindRunningOfType(Enum_StmTypes kind);
    TSHolder* Current() const { return m_current; }
    void StopAndFree(TSHolder* job);
    void StopAndFreeType(Enum_StmTypes kind);
    void Purge();
    void TraceList();
    void Finish(TSHolder* job);
    bool Contains(const TSHolder* job) const;
    const std::vector<std::unique_ptr<TSHolder>>& Jobs() const { return m_jobs; }

    // Starts the identification of the drive connected to the inverter; the
    // callback runs when the drive was identified as the project's.
    TSHolder* StartCheckLabelFirst(TInverter* inverter, bool verify, std::function<void()> callback,
                                   TCallGuard callbackGuard = {});

    // Starts the initialisation of the inverter's drive: the options (the
    // drive mode for B049, the operating mode for b171, each -1 when not
    // chosen), then, with an initialisation mode above 0, the mode and the
    // trigger and the re-read of the settings. The callback runs when all of
    // it went through.
    TSHolder* StartInitInv(TInverter* inverter, qint32 driveMode, qint32 operatingMode,
                           bool clearCalibration, qint32 initMode, bool checkRunState,
                           std::function<void()> callback, TCallGuard callbackGuard = {});

    // Reads every user inverter of the project, writes the report of each
    // and saves a copy of the project; the result's preparation, the
    // reports, the sequence programs' reads and the copy are the context
    // owner's (TOperationOwner). A report or copy that fails stops the
    // procedure.
    TSHolder* StartPStore(TInverter* target);
    // Starts the auto-detection run of the add-inverter dialog (stopping an
    // earlier one).
    TSHolder* StartADetect(TADetectClient* detector, TCallGuard detectorGuard, bool usb,
                           bool serial);

    // Longest waits of the initialisation and the Parameter-Store steps.
    static constexpr qint32 WriteWaitMs = 30000;
    static constexpr qint32 ReadAllWaitMs = 300000;

private:
    void StepCheckLabel(TSHolder* job);
    void StepInitInv(TSHolder* job);
    void StepPStore(TSHolder* job);
    void StepADetect(TSHolder* job);
    void ReadForJob(TSHolder* job, int kind, bool compatibility);
    // The job waits (200) for a batch of its own, whatever its outcome;
    // LastReadOk tells the outcome.
    void WaitForBatch(TSHolder* job, TParamCollection* r, qint32 timeoutMs, const QString& what);
    // The batch's end resumes the job waiting at the step (with the trace).
    void WatchBatch(TSHolder* job, TParamCollection* r, qint32 step, const QString& trace);
    // Says on the status line that the identification read of a user's
    // command failed, and names the inverter.
    void ReportIdentificationReadFailed(const TSHolder* job);
    void UnexpectedCase(const TSHolder* job);
    // Writes one value to the drive for the job (wait 210); false (with the
    // message shown) when the parameter is missing.
    bool WriteForJob(TSHolder* job, TInvParam* param, qint32 value);
    // Stores the target's settings into its EEPROM for the job (wait 700).
    void StoreForJob(TSHolder* job);
    // Reads all actual settings of the inverter for the job (wait 750);
    // false when the read did not start.
    bool ReadAllForJob(TSHolder* job, TInverter* inverter, int origin);
    // Ends the job without success, with the message.
    void Fail(TSHolder* job, const QString& text);

    TOperationContext& m_op;
    TClock& m_clock;
    std::vector<std::unique_ptr<TSHolder>> m_jobs;
    TSHolder* m_current = nullptr;
};
