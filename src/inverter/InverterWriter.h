#pragma once

// Writing the user settings of one inverter to its drive: the start with its
// checks and questions, the marking of what to write, the write algorithm
// (TWriteAlgorithm) with the parameters it alters meanwhile, the comparison
// after the write and the write verification of batches.

#include "common/ExecFlow.h"
#include "common/InverterValue.h"
#include "inverter/WriteAlgorithm.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class TInvParam;
class TInverter;
class TParamCollection;

// A parameter the write algorithm sets to a fixed value while it works.
struct TTempAlteredParam {
    TTempAlteredParam(TInvParam* param = nullptr, qint32 value = 0) : Param(param), Value(value) {}
    TInvParam* Param = nullptr;
    qint32 Value = 0; // the temporary value the drive must hold meanwhile
    // Written by the write algorithm: the value to write back at the end, the
    // temporary value is in the drive and must be undone, and the entry was
    // handled in this write.
    RInverterValue SavedValue;
    bool Altered = false;
    bool Handled = false;
};

class TInverterWriter {
public:
    explicit TInverterWriter(TInverter& inverter) : Algo(inverter), m_inv(inverter) {}
    TInverterWriter(const TInverterWriter&) = delete;
    TInverterWriter& operator=(const TInverterWriter&) = delete;

    // The step machine and its state.
    TWriteAlgorithm Algo;
    // The parameters the write algorithm sets to a fixed value while it
    // works (bound by the load).
    QList<TTempAlteredParam> TempAltered;
    // A write lost its drive while temporary values were in it: they are
    // being written back, and the inverter stays on-line until that ended
    // (the on-line state manager waits for it before it goes off-line).
    bool TempRestoreRunning = false;

    // Starts writing the user settings (attempt 0 for every caller but the
    // resume of a start that waited for the run status).
    void WriteUserSettings(TExecFlow* flow, qint32 attempt, bool rangeCheck, bool onlyChanged,
                           const TOptParamList& onlyList, const TOptParamList& excludeList,
                           bool writeVexo);
    // Adds every parameter marked for writing to the write batch with its
    // write action; with `verify` the batch's writes are verified.
    void AddMarkedToWriteRecept(TParamCollection* recept, bool verify);
    // Marks the user settings to write and lists them; true when any was marked.
    bool MarkUSForWrite(RWrInfoFlags& info, const TOptParamList& excludeList,
                        const TOptParamList& onlyList, bool onlyChanged,
                        QList<TInvParam*>& marked);
    // The values to read before the parameters can be classified, and the
    // parameters the drive's RUN state blocks.
    void CollectRunWriteBlocked(QList<TInvParam*>& refresh, const QList<TInvParam*>& params,
                                QList<TInvParam*>& blocked);
    // Whether writing an input terminal of the list would trip the drive
    // through its external-trip function; `text` says which.
    bool CheckInputTripRisk(const QList<TInvParam*>& params, QString& text);
    void FindOutOfRangeUS(bool& changedOutOfRange, bool& unchangedOutOfRange);
    // One step of the write algorithm (TWriteAlgorithm::Run); 1 when a stop
    // or store it waited for failed or was refused.
    void AlgoWriteUserSettings(int argument = 0);
    // The step-11 choice: advances the write-order cursor to the next
    // position holding parameters of the write list and marks them; answers
    // whether a position was found and whether a store must follow it.
    bool MarkNextWritePosition(bool& storeAfter);
    // Back to idle with every write field reset (going off-line, a failed batch).
    void ResetWriteState();
    // The write algorithm's step; 0 while it is idle.
    int WriteAlgoStep() const;
    // Batch follow-ups: erkRunStatusRefresh batches; a batch failed while
    // the write algorithm is active; a finished batch whose write
    // verification has not ended yet.
    void RunStatusRefreshDone(bool ok);
    void WriteAlgoReceptFailed(TParamCollection* recept);
    bool WriteAlgoVerifyPending(TParamCollection* recept);

private:
    friend class TWriteAlgorithm;
    void QueueAlgoStep(int argument);
    void StopWriteAlgorithm();
    // Resumes the write start that waited for the run status, unless it was
    // cancelled meanwhile (queued once the run-status refresh succeeded).
    void ResumeWriteStart();
    void SaveTempAlteredValue(TTempAlteredParam& t);
    void CompareAfterWrite();
    // Writes the temporarily altered values back and tells the user which
    // may stay in the drive. driveLost: the write failed because the drive
    // stopped answering; the values are named at once and written back
    // should the drive answer again before the inverter goes off-line.
    void RestoreTempAltered(bool reachable, bool driveLost = false);
    // One step of the write verification of a batch; true when it has ended.
    bool VerifyStep(TParamCollection* recept);
    bool VerifyRewrite(TParamCollection* recept);
    void VerifyReadBack(TParamCollection* recept, bool onlyFlagged);

    TInverter& m_inv;
};
