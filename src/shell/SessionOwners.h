#pragma once

// The session's answers to the parts it owns that ask something back: the
// projects it loads, the operation tools, its off-line waits, the
// driver-service link and the port scanner. The session makes each and
// hands it to the part that asks (QvSession.cpp, OnLineWorkflow.cpp); each
// keeps the session (the projects' owner keeps the project workflow, which
// makes it).
//
// Main thread only.

#include "comm/DriverServiceLink.h"
#include "comm/Scanables.h"
#include "operation/Operation.h"
#include "project/QVProject.h"
#include "shell/OffLineWait.h"

class TBatchScript;
class TMainServices;
class TProjectWorkflow;
class TOnLineWorkflow;
class TQvSession;

// What a project the project workflow loads asks: the caption of the
// window's save command, and the default filter of a loaded inverter (the
// filter file a project names is kept with it, not applied).
class TSessionProjectOwner final : public TProjectOwner {
public:
    TSessionProjectOwner(TProjectWorkflow& projects, TMainServices& services)
        : m_projects(projects), m_services(services) {}
    void ApplyFilter(TInverter* inverter, const QString& name) override;
    QString SaveCommandCaption() const override;

private:
    TProjectWorkflow& m_projects;
    TMainServices& m_services;
};

// The session's answers to the operation tools: its collection, its project,
// its selection, its batch script and its sequence-program write.
class TSessionOperationOwner final : public TOperationOwner {
public:
    explicit TSessionOperationOwner(TQvSession& session) : m_session(session) {}
    QList<TInverter*> Inverters() const override;
    bool ProjectOpen() const override;
    TInverter* ActiveInverter() const override;
    int ScriptStep() const override;
    void SetScriptStep(int step) override;
    void ContinueScript() override;
    void RunScriptStep(TSHolder* job) override;
    void PStorePrepare() override;
    bool PStoreReport(TInverter* inverter) override;
    bool PStoreSaveProject() override;
    void PStoreReadFailed(TInverter* inverter) override;
    TDataFolders DataFolders() const override;
    void WriteVexo(TInverter* inverter) override;
    bool Closing() const override;

private:
    TBatchScript* Script() const;

    TQvSession& m_session;
};

// What the on-line workflow's off-line waits ask: the project is the
// session's, the cancel the workflow's, the control bars' buttons and store
// question those of the window that handed them in to the workflow (at the
// moment they are asked).
class TSessionOffLineOwner final : public TOffLineWaitOwner {
public:
    TSessionOffLineOwner(TQvSession& session, TOnLineWorkflow& onLine) : m_session(session), m_onLine(onLine) {}
    bool ProjectOpen() const override;
    bool Cancelled() const override;
    bool OffLineButtonDown(TInverter* inverter) const override;
    void GoOffLine(TInverter* inverter) override;
    bool StoreQuestionVisible() const override;
    void Trace(const QString& line) override;

private:
    TQvSession& m_session;
    TOnLineWorkflow& m_onLine;
};

// The session's answers to the driver-service link (its logging switch, the
// USB enumeration) and to the port scanner (the ports its drivers hold open).
class TSessionLinkOwner final : public TServiceLinkOwner, public TScanablesOwner {
public:
    explicit TSessionLinkOwner(TQvSession& session) : m_session(session) {}
    bool LoggingAllowed() const override;
    bool IsUSBInverterPresent() const override;
    QList<int> PortsInUse() const override;

private:
    TQvSession& m_session;
};
