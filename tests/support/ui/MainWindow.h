#pragma once

// The program's session and the main window over it, as the program's entry
// makes them: the session first (holding its command line), then the window
// that shows it, then the session's start-up; the window goes first, then
// the session. For tests that hold a main window; the window is reached as
// through a pointer.

#include "common/TroubleReport.h"
#include "shell/CommandLine.h"

#include <QString>

#include <functional>
#include <memory>

class TClock;
class TMainServices;
class TQvSession;
class TfrmMain;

namespace qvtest {

class TMainWindow {
public:
    TMainWindow();
    // Made at once (Make).
    TMainWindow(TMainServices& services, TClock& clock);
    ~TMainWindow();
    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    // A session over the services and clock, collecting failed loads in
    // `troubleReport` and holding `commandLine`, then the window over it,
    // then the session's start-up (its creation and its start, as
    // TQvSession::StartUp runs them), as the program's entry runs them
    // before the window shows; whatever was made before goes first.
    void Make(TMainServices& services, TClock& clock, TTroubleReport& troubleReport, TCommandLine commandLine = {});
    // Over this object's own trouble report.
    void Make(TMainServices& services, TClock& clock);
    // The window goes, then the session.
    void reset();
    // The shared data folder the sessions made from now on use in place of
    // the resolved one, set before they start; empty: resolved.
    void SetSharedDataFolder(const QString& folder) { m_sharedDataFolder = folder; }
    // What a test does to the sessions made from now on between their
    // creation and their start: record the start's steps, answer its
    // questions, hand in a machine file or a device source.
    void SetBeforeStart(std::function<void(TQvSession&)> prepare) { m_beforeStart = std::move(prepare); }

    TfrmMain* get() const { return m_form.get(); }
    TfrmMain* operator->() const { return m_form.get(); }
    TfrmMain& operator*() const { return *m_form; }
    explicit operator bool() const { return m_form != nullptr; }
    TQvSession& Session() const { return *m_session; }

private:
    // The report of the sessions made without one; it outlives them.
    TTroubleReport m_troubleReport;
    QString m_sharedDataFolder;
    std::function<void(TQvSession&)> m_beforeStart;
    std::unique_ptr<TQvSession> m_session;
    std::unique_ptr<TfrmMain> m_form;
};

} // namespace qvtest
