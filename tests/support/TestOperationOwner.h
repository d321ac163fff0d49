#pragma once

// An owner of the operation tools' inverters, project, selection and batch
// script that a test fills in, with the operation context it answers from
// the moment it is made until it goes: the test hands Context() to the
// tools it makes (an inverter's context carries it to the control bar). The
// context's tools reach the user through the test's services.

#include "operation/BatchScript.h"
#include "operation/Operation.h"

#include <QList>

namespace qvtest {

class TTestOperationOwner final : public TOperationOwner {
public:
    explicit TTestOperationOwner(TMainServices& services) : m_context(services) {
        m_context.SetOwner(this);
    }
    ~TTestOperationOwner() override { m_context.ReleaseOwner(this); }
    TTestOperationOwner(const TTestOperationOwner&) = delete;
    TTestOperationOwner& operator=(const TTestOperationOwner&) = delete;

    TOperationContext& Context() { return m_context; }

    QList<TInverter*> inverters;
    bool projectOpen = false;
    TInverter* active = nullptr;
    // The batch script the steps are those of (nullptr: none runs).
    TBatchScript* script = nullptr;
    // The program's and the data folders the owner answers.
    TDataFolders folders;

    QList<TInverter*> Inverters() const override { return inverters; }
    bool ProjectOpen() const override { return projectOpen; }
    TInverter* ActiveInverter() const override { return active; }
    int ScriptStep() const override { return script ? script->Step() : 0; }
    void SetScriptStep(int step) override {
        if (script)
            script->SetStep(step);
    }
    void ContinueScript() override {
        if (script)
            script->Continue();
    }
    void RunScriptStep(TSHolder* job) override {
        if (script)
            script->RunJobStep(job);
    }
    TDataFolders DataFolders() const override { return folders; }

private:
    TOperationContext m_context;
};

} // namespace qvtest
