#pragma once

// This instance of the program among the others of the user: the
// single-instance guard through which later starts reach it, and whether
// its main window shows (an instance the bus started for a data-server
// client ends with its last client only while it shows no window). The
// session owns it. Main thread only.

#include <QObject>
#include <QString>

#include <memory>

class TMainInstance;
class TQvSession;

class TSessionInstance final : public QObject {
    Q_OBJECT
public:
    explicit TSessionInstance(TQvSession& session);
    ~TSessionInstance() override;

    // The session receives later starts of the program through `guard` (the
    // program's entry hands it over before anything shows): a later start's
    // command line is announced by commandLineHandedOver, its wish to see
    // this instance by restoreRequested; several instances are allowed in
    // developer mode.
    // An instance the bus started for a data-server client (-EMBEDDING)
    // that a later start reaches becomes the user's program: it shows its
    // window and no longer ends with its last client.
    void AdoptInstanceGuard(std::unique_ptr<TMainInstance> guard);
    TMainInstance* InstanceGuard() const { return m_guard.get(); }
    // The main window is shown (true) or hidden. An instance started for a
    // data-server client ends with its last client only while it shows no
    // window, and ends when no client came within EmbeddedIdleMs of its
    // start.
    void SetWindowShown(bool shown) { m_windowShown = shown; }
    bool WindowShown() const { return m_windowShown; }
    static constexpr int EmbeddedIdleMs = 10000;

signals:
    // A later start of the program handed its command line over (TAB-separated
    // items), from the event loop.
    void commandLineHandedOver(const QString& text);
    // A later start asks to see this instance.
    void restoreRequested();

private:
    TQvSession& m_session;
    bool m_windowShown = false;
    std::unique_ptr<TMainInstance> m_guard;
};
