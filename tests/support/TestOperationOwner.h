#pragma once

// An owner of the operation tools' inverters, project, selection and batch
// script that a test fills in. It answers the operation context from the
// moment it is made until it goes (or another owner takes its place), so no
// test sets or clears the context's owner by hand.

#include "operation/BatchScript.h"
#include "operation/Operation.h"

#include <QList>

namespace qvtest {

class TTestOperationOwner final : public TOperationOwner {
public:
    TTestOperationOwner() { Operation().SetOwner(this); }
    ~TTestOperationOwner() override { Operation().ReleaseOwner(this); }
    TTestOperationOwner(const TTestOperationOwner&) = delete;
    TTestOperationOwner& operator=(const TTestOperationOwner&) = delete;

    // Answers the context again (after a session took its place).
    void Bind() { Operation().SetOwner(this); }

    QList<TInverter*> inverters;
    bool projectOpen = false;
    TInverter* active = nullptr;
    // The batch script the steps are those of (nullptr: none runs).
    TBatchScript* script = nullptr;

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
};

} // namespace qvtest
