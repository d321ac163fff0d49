#pragma once

// The session's on-line workflow: taking inverters off-line and waiting for
// it, the drive commands of an inverter's control bar, Parameter-Store and
// the write of a drive's sequence program alone ("Write Vexo"). It works on
// the session's project, inverters and operation part; the session owns it
// (TQvSession::OnLine) and hands it to whoever runs these. What happens is
// announced by its signals.
//
// Main thread only.

#include "operation/InvControlBar.h"
#include "shell/OffLineWait.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TInverter;
class TQvSession;
class TSessionOperationOwner;

// What a Parameter-Store run works with, as the user chose it.
struct TPStoreOptions {
    // Where the reports and the project copy go, with its trailing "/";
    // empty when the folder cannot be used (the run then stops at the first
    // report).
    QString Folder;
    // What every file name of the run begins with ("2024_05_17_14_03_09_").
    QString Prefix;
    // The inverter the user started from: its drive is identified first
    // when it is not on-line (IdentifyFirst).
    TInverter* Target = nullptr;
    bool IdentifyFirst = true;
};

// What a Parameter-Store run made: its folder and prefix, the reports
// written, in order, and the project copy once it is saved.
struct TPStoreResult {
    QString Folder;
    QString Prefix;
    QStringList Reports;
    QString ProjectCopy;
    // The inverters whose drive did not answer (their names), in order.
    QStringList NotRead;
};

class TOnLineWorkflow final : public QObject {
    Q_OBJECT
public:
    explicit TOnLineWorkflow(TQvSession& session);
    ~TOnLineWorkflow() override;

    // --- On-line transitions ---------------------------------------------------------------
    // Takes the inverters (none: all) off-line and calls `done` with the
    // result when they are, from the event loop.
    void WaitUntilAllInvertersAreOffLine(const QList<TInverter*>& inverters,
                                         std::function<void(EOffLineWait)> done);
    // The waits still running end without their continuation (the session
    // goes down: what they were to do next holds inverters too).
    void FreeWaits();
    // The control bars' buttons and store question a window hands to the
    // off-line waits (nullptr: none, the inverters are asked directly); one
    // window sets them and resets them (nullptr) before it goes.
    void SetOffLineControls(TOffLineControls* controls) { m_offLineControls = controls; }
    TOffLineControls* OffLineControls() const { return m_offLineControls; }
    // The user cancelled going off-line (the off-line store question).
    bool OffLineCancelled() const { return m_offLineCancelled; }
    void SetOffLineCancelled(bool cancelled);
    // Runs the control-bar command on the inverter (On-line, Read, Write,
    // Store...), as its button does; false when its bar does not enable it.
    bool Command(TInverter* inverter, Enum_CBCommand command);
    // Forgets which communication errors of the inverter's driver were
    // shown, so that the next one shows again (a command the user gives
    // afresh); nothing for an inverter that is not the project's.
    void ResetCommErrMsgs(TInverter* inverter);
    // The drive is idle: no mode change, no batch and no procedure running.
    bool IsIdle(const TInverter* inverter) const;

    // --- Parameter-Store ----------------------------------------------------------------
    // Reads every user inverter of the project from its drive (after
    // identifying the target's drive when it is not on-line), writes the
    // report of each into the folder and saves a copy of the project beside
    // them. Progress and the end are announced by the parameterStore...
    // signals; a drive that does not answer gets no report and is named in
    // the result (the run goes on with the others, and fails only when no
    // drive answered); any other step that fails ends the run with its
    // message on the status line. False when nothing was started (no procedures, no target, no
    // project).
    bool ParameterStore(const TPStoreOptions& options);
    // The last run, as far as it went.
    const TPStoreResult& ParameterStoreResult() const { return m_pstoreResult; }

    // "Write Vexo": the inverter's sequence program alone, written as the
    // control bar writes (a waiting script reports the result itself, no
    // box). With `checkLabelFirst` the shown communication errors are
    // cleared and the drive's label is read first. Nothing for an inverter
    // outside the project or without a sequence program.
    void WriteVexo(TInverter* inverter, bool checkLabelFirst);

signals:
    void offLineCancelledChanged(bool cancelled);
    // Parameter-Store: the report of the inverter was written to `pdf`.
    void parameterStoreReportWritten(TInverter* inverter, const QString& pdf);
    // Parameter-Store: the drive of the inverter (named `name`) did not
    // answer; it gets no report.
    void parameterStoreReadFailed(TInverter* inverter, const QString& name);
    // Parameter-Store: the project copy was saved; the run has succeeded
    // (ParameterStoreResult holds the reports).
    void parameterStoreSaved(const QString& projectCopy);
    // Parameter-Store: the run is over (after parameterStoreSaved when it
    // succeeded), with the message of the step that failed.
    void parameterStoreEnded(bool ok, const QString& failText);

private:
    // The Parameter-Store's steps the procedure manager asks of the
    // operation context's owner.
    friend class TSessionOperationOwner;
    void PStorePrepare();
    bool PStoreReport(TInverter* inverter);
    bool PStoreSaveProject();
    void PStoreReadFailed(TInverter* inverter);
    // The name of the project copy: after the one report, else after the
    // number of reports; empty without a folder.
    static QString PStoreCopyPath(const TPStoreResult& run);

    TQvSession& m_session;
    bool m_offLineCancelled = false;
    // What the off-line waits ask of the session; made with the first wait
    // and kept while any wait is there.
    std::unique_ptr<TOffLineWaitOwner> m_offLineOwner;
    std::vector<std::unique_ptr<TOffLineWait>> m_offLineWaits;
    TOffLineControls* m_offLineControls = nullptr;
    TPStoreOptions m_pstoreOptions; // of the run being started
    TPStoreResult m_pstoreResult;
};
