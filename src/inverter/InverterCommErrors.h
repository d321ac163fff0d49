#pragma once

// The communication errors of one inverter: the last failed exchange, the
// text the driver gave for it, and what a failure does to the inverter (it
// drops to off-line, forgets its pending requests, fails its queued batches
// and tells the user once per kind of failure and driver).

#include <QString>
#include <QtGlobal>

class TExecFlow;
class TInverter;

// The last failed communication cycle.
struct RCommErrInfo {
    quint8 Detail = 0;
    qint32 Code = 0;
    qint32 SubCode = 0;
    qint32 Count = 0;
};

class TInverterCommErrors {
public:
    explicit TInverterCommErrors(TInverter& inverter) : m_inv(inverter) {}
    TInverterCommErrors(const TInverterCommErrors&) = delete;
    TInverterCommErrors& operator=(const TInverterCommErrors&) = delete;

    RCommErrInfo Info;
    // The driver's own words for the last failure (shown for the kinds that
    // carry a custom message).
    QString LastError;

    // Takes the inverter off-line and fails its pending work; with `show`
    // the user is told (once per kind of failure and driver) and the tool
    // windows wait until the inverter is on-line again.
    void ClearAllRequests(TExecFlow* flow, bool show);
    // The same, from the deferred-call queue.
    void DelayedClearAll(TExecFlow* flow);
    // The text of the last failure: form 1 the short caption, else the
    // message.
    QString Text(int form) const;
    void ShowMessage();

private:
    TInverter& m_inv;
};
