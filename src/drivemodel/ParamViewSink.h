#pragma once

// Where a definition-file load puts the parameters it completes: the
// inverter's master and property views. The views live in a higher layer and
// implement this; the loader knows them only through it.

class TInvParam;

class TParamViewSink {
public:
    virtual ~TParamViewSink() = default;

    // Adds the parameter, with a row when it is visible.
    virtual void AddLoadedParam(TInvParam* param) = 0;
    // Adds the parameter without a row (kept hidden in this view).
    virtual void AddHiddenParam(TInvParam* param) = 0;
    // Between the two, additions leave the sorting to the end.
    virtual void BeginBulkAdd() = 0;
    virtual void EndBulkAdd() = 0;
};
