#pragma once

// The program's application object. Every event passes through it, so it is
// the one place where an exception that escaped an event handler, a timer or
// a slot is caught: it is handed to the main window's exception handler
// (status line, session log, error box) and the program goes on.

#include <QApplication>
#include <QPointer>

class TfrmMain;

class TQvApplication : public QApplication {
    Q_OBJECT
public:
    TQvApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Reports an exception caught in the event loop: to the main window when
    // there is one, else to the warning log.
    static void ReportException(const QString& message);

    // The program's main window, which the program's entry hands in; nullptr
    // before and once it is gone.
    TfrmMain* MainForm() const;
    void SetMainForm(TfrmMain* form);

private:
    QPointer<TfrmMain> m_mainForm;
};
