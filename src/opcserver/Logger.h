#pragma once

// The call-trace log of the data-access server: a nested text trace of every
// client call and every callback to a client, for diagnosing clients. Only
// written while enabled (the -DEBUGLOG switch); the file is opened and closed
// for every line and never held open. Writing never fails a caller: a line
// that cannot be written is lost. Main thread only.

#include "common/Clock.h"

#include <QList>
#include <QString>

class TLogger {
public:
    enum Category { lcNone = 0, lcSession = 1, lcException = 2, lcCall = 3, lcCallStart = 4, lcCallEnd = 5 };

    explicit TLogger(const QString& fileName, const TClock& clock = TClock::System());

    bool Enabled = false;
    QString FileName;
    qint32 IndentWidth = 2;

    // Opens the session level with its start line.
    void StartSession();
    // Closes the session level and separates it from the next session.
    void EndSession();
    // One line at the current depth.
    void Log(int category, const QString& text, bool withTime);
    // A line, then a new nesting level.
    void EnterCall(int category, const QString& text, bool withTime);
    // Closes the innermost level, then a line.
    void LeaveCall(int category, const QString& text, bool withTime);

    // The bar prefix of the current depth.
    QString IndentPrefix() const;

private:
    void WriteLine(const QString& text);
    QString Body(int category, bool withTime) const;

    const TClock& m_clock;
    // One entry per open level: 1 while nothing was written inside it.
    QList<qint32> m_levels{0};
};

// Trace lines of the server calls ("Interface::Method"), written to `log`,
// the call trace of the server collection the call reached (null: none). A
// call that allocates results opens a level with its start line and closes
// it with its end line and the result's name; other calls write one line
// with the result's name. The end and call lines give `result` back.
void OPCTraceStart(TLogger* log, const char* call);
qint32 OPCTraceEnd(TLogger* log, const char* call, qint32 result);
qint32 OPCTraceCall(TLogger* log, const char* call, qint32 result);
void OPCTraceText(TLogger* log, const QString& text); // one call line of its own
