#pragma once

// The main window's side of the remote update: the update object made at
// the first show, its panel in the About box, the tool bar's "Install new
// Update..." button, the install question, and the closing steps. The check
// runs when the session's wait after the start-up is over
// (TQvSession::updateCheckDue). An update the user chose to install is
// handed to the update helper in the closing steps, which installs it once
// the program has ended.

#include "common/ui/frmMsgDefault.h"

#include <QObject>
#include <QPointer>

#include <memory>

class TfrmAbout;
class TRemoteupdate;
class QWidget;
class TMainHost;
class TQvSession;

class TUpdateCommand : public QObject, public TMsgDefaultOwner {
    Q_OBJECT
public:
    explicit TUpdateCommand(TQvSession& session, TMainHost& host);
    ~TUpdateCommand() override;

    static TUpdateCommand* Install(TQvSession& session, TMainHost& host);
    static TUpdateCommand* Of(const TMainHost& host);

    // The About box shows the update's panel: its text and install button
    // as they are now, and their changes from then on.
    void ShowIn(TfrmAbout* about);

    // The update-check countdown has run out: the check runs when it is
    // enabled, else the About box says that it is switched off.
    void CountdownDone();
    // Whether the update list is looked at: the option "cbCheckForUpdates",
    // the update object there, never in the service instance.
    bool IsUpdateCheckEnabled() const;
    // The close query's step: false when the user chose to install now (the
    // queued installation closes the window again).
    static bool CloseQuery(const TMainHost& host);
    // The closing steps: an accepted update goes to the update helper; the
    // object goes.
    static void Closing(const TMainHost& host);

    TRemoteupdate* Update() const { return m_update.get(); }
    // 1 = a file is ready, 2 = install now.
    void UpdateNotification(int kind);

    // The install question's side (TMsgDefaultOwner): it shows the change
    // notes; an answer is remembered with its time; "Install now" installs.
    QString UpdateDescription(const QString& text) const override;
    void UpdateAnswered() override;
    void InstallUpdateNow() override;
    TCallGuard CallGuard() const override { return TCallGuard(this); }

    // Milliseconds after an answer to the install question in which closing
    // asks no second time.
    static constexpr qint64 AnswerQuietMs = 15000;

private:
    QString Notes() const;

    TQvSession& m_session;
    TMainHost& m_host;
    std::unique_ptr<TRemoteupdate> m_update;
    QPointer<QWidget> m_question; // the install question shown without waiting
};
