#pragma once

// The developer's expression monitor as running scripts see it: the trace
// setting, whether the monitor window shows, its "Log ASSIGNS and FUNCTIONS"
// switch, and the lines the scripts write. The session owns one and hands
// it to its inverters (TScriptHost::ScriptMonitor); the monitor window
// follows its lines and keeps its switches in step.

#include <QObject>
#include <QString>

class TScriptMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The interpreter trace option: runs trace only while it is on.
    bool TraceEnabled() const { return m_trace; }
    void SetTraceEnabled(bool on) { m_trace = on; }
    // Whether the monitor window shows: runs started meanwhile trace.
    bool Shown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }
    // Whether assignments and function calls are traced (on while no window
    // says otherwise).
    bool LogAssignsAndFunctions() const { return m_logAssigns; }
    void SetLogAssignsAndFunctions(bool on) { m_logAssigns = on; }

    // A line at the monitor's current indentation.
    void AddLine(const QString& line) { emit LineAdded(line); }
    // One level deeper, or with `back` one level back.
    void Indent(bool back) { emit Indented(back); }

signals:
    void LineAdded(const QString& line);
    void Indented(bool back);

private:
    bool m_trace = false;
    bool m_shown = false;
    bool m_logAssigns = true;
};
