#pragma once

// The main window's settings command: "&Settings" (F8) of the File menu and
// the request of another program to open the settings dialog. It fills the
// dialog's context from the main window and its session; what the user
// confirmed reaches the options' followers through the store, the new login
// the distant-control link and the scheduler.

#include <QObject>
#include <QPointer>

class QAction;
class TfrmConfig;
class TMainHost;
class TQvSession;
struct TConfigValues;

class TConfigCommand : public QObject {
    Q_OBJECT
public:
    explicit TConfigCommand(TQvSession& session, TMainHost& host);
    ~TConfigCommand() override;

    static TConfigCommand* Install(TQvSession& session, TMainHost& host);
    static TConfigCommand* Of(const TMainHost& host);

    // The dialog, made at its first use.
    TfrmConfig* Dialog();
    // Shows the dialog modally (through the main window's ModalRunner when set).
    void mnuSettingsClick();
    QAction* Action() const { return m_action; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TConfigValues Values() const;
    void Apply();

    TQvSession& m_session;
    TMainHost& m_host;
    // The window whose events are filtered (see TProjectDropHandler).
    QObject* m_window;
    QAction* m_action = nullptr;
    QPointer<TfrmConfig> m_dialog;
};
