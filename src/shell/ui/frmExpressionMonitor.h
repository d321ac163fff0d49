#pragma once

// The expression monitor: the trace of the definition files' scripts, one
// line per procedure run, value, assignment and function call, indented by
// call depth. The interpreter writes to it while the trace option is on;
// assignment and function-call lines only while "Log ASSIGNS and FUNCTIONS"
// is checked. A double click on the text clears it; the indentation stays.

#include "drivemodel/ScriptMonitor.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;

class TfrmExpressionMonitor : public QWidget {
    Q_OBJECT
public:
    explicit TfrmExpressionMonitor(QWidget* parent = nullptr);
    ~TfrmExpressionMonitor() override;

    // One line: the current indentation, then the text.
    void AddLine(const QString& text);
    // Two blanks more, or with `back` two fewer (never below none).
    void Indent(bool back);
    bool LogAssignsAndFunctions() const;

    // Makes this window show `monitor`'s lines (the scripts' trace, the
    // templates' applied values) and keep its switches (shown, "Log ASSIGNS
    // and FUNCTIONS") in step. The destructor lets go again.
    void Attach(TScriptMonitor& monitor);

    QPlainTextEdit* Memo() const { return m_memo; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Detach();

    QPlainTextEdit* m_memo = nullptr;
    QLabel* m_label = nullptr;
    QCheckBox* m_logAssigns = nullptr;
    QString m_indent;
    QPointer<TScriptMonitor> m_monitor;
    bool m_attached = false;
};
