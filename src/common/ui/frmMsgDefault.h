#pragma once

// The shared message and question window. TMsgDefaultWindows::Create makes a
// fresh window for every message, lays it out for one of the layouts of
// Enum_MsgDefaultKind (common/MainServices.h), puts the text on the status
// line and in the log, and hands the window back; the caller shows it modally
// or not and reads its result (IDOK or IDCANCEL) and adapt choice. Closed
// windows are freed by a later factory call once they are older than a
// second.
//
// Core code reaches this window only through TMainServices::ShowMsgDefault;
// the main window's prompt answers that question with ExecMsgDefault.

#include "common/Clock.h"
#include "common/MainServices.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <memory>

namespace Ui {
class frmMsgDefault;
}

// Whoever owns what a message window offers to choose: the stored preset of
// the conversion choice (kind 8) and the update the install question is
// about (kind 9). The caller that shows the window hands its owner in. A
// window without an owner presets the first choice, stores nothing, shows
// the text it was given, and its update buttons only answer.
class TMsgDefaultOwner {
public:
    virtual ~TMsgDefaultOwner() = default;
    // Kind 8: whether the first choice ("set back to defaults") is preset,
    // and the choice confirmed with OK (stored by ExecMsgDefault).
    virtual bool ConvOnlyFuncPreset() const { return true; }
    virtual void StoreConvOnlyFunc(bool onlyFunc) { Q_UNUSED(onlyFunc); }
    // Kind 9: the update's description in place of the text given; either
    // button was pressed; after "Install now", queued, the installation.
    virtual QString UpdateDescription(const QString& text) const { return text; }
    virtual void UpdateAnswered() {}
    virtual void InstallUpdateNow() {}
    // What the window watches: once it has gone, the window asks nothing of
    // this owner and a queued installation is dropped.
    virtual TCallGuard CallGuard() const = 0;
};

class TfrmMsgDefault : public QDialog {
    Q_OBJECT
public:
    static constexpr qint64 PurgeAgeMs = 1000;
    static constexpr int LayoutCount = 12;

    ~TfrmMsgDefault() override;

    Enum_MsgDefaultKind Kind() const { return m_kind; }
    // 0 none, 1 Adapt Project, 2 Adapt Inverter.
    quint8 AdaptChoice() const { return m_adaptChoice; }
    qint64 CreationMs() const { return m_creationMs; }
    // Kind 8: whether the first choice ("set back to defaults") is checked.
    bool ConvOnlyFuncChecked() const;
    // The owner of the window's choices while it exists (none: the defaults).
    TMsgDefaultOwner* Owner() const;

    Ui::frmMsgDefault* Form() const { return ui.get(); }

    void done(int result) override;
    void reject() override;

signals:
    // The window has been shown or has closed (its result is set).
    void Finished(int result);

protected:
    void showEvent(QShowEvent* e) override;

private:
    friend class TMsgDefaultWindows;
    TfrmMsgDefault(TMainServices& services, Enum_MsgDefaultKind kind, qint64 creationMs,
                   TMsgDefaultOwner* owner);
    void BaseLayout();
    void LayoutFor(const QString& text);
    void ShowPicture(QWidget* picture);
    void PlaceButtonsAtBottom();
    void Answer(int result);

    std::unique_ptr<Ui::frmMsgDefault> ui;
    TMainServices& m_services;
    Enum_MsgDefaultKind m_kind;
    qint64 m_creationMs;
    TMsgDefaultOwner* m_owner; // none once its guard has gone
    TCallGuard m_ownerGuard;
    quint8 m_adaptChoice = 0;
};

// The message windows one owner makes and frees: the main window's prompt
// holds those of the program (the update command makes its question there
// too). A window comes fresh for every message; closed windows are freed by
// a later Create once they are older than a second, every window as the
// owner frees them or goes.
class TMsgDefaultWindows {
public:
    // `services` show each window's text on the status line and run the
    // windows' deferred calls; they must outlive the windows.
    explicit TMsgDefaultWindows(TMainServices& services) : m_services(services) {}
    // Frees every window still held (Free).
    ~TMsgDefaultWindows();
    TMsgDefaultWindows(const TMsgDefaultWindows&) = delete;
    TMsgDefaultWindows& operator=(const TMsgDefaultWindows&) = delete;

    // A new message window of a layout; empty caption: the product name.
    // Windows made earlier that are closed and older than a second on
    // `clock` (the caller's; the one every window is stamped with) are freed
    // first. The window is shown over `over`, without it over the window the
    // user works in (DialogParent); `owner` owns its choices
    // (TMsgDefaultOwner).
    TfrmMsgDefault* Create(const QString& text, const QString& caption, Enum_MsgDefaultKind kind,
                           QWidget* over = nullptr, TMsgDefaultOwner* owner = nullptr,
                           TClock& clock = TClock::System());
    // Whether a window of the kind made here is visible.
    bool Visible(Enum_MsgDefaultKind kind) const;
    // The windows held, oldest first.
    QList<TfrmMsgDefault*> Windows() const;
    // Frees every window held, open or closed: the main window calls it as
    // it goes, so no message window outlives the program's windows.
    void Free();

private:
    // Frees the windows that are closed and older than a second, newest first.
    void Purge(qint64 nowMs);

    TMainServices& m_services;
    QList<QPointer<TfrmMsgDefault>> m_windows; // oldest first
};

// The service answer of a closed window: for the adapt layouts the adapt
// choice; for the conversion choice 0 unless closed with OK, then 1 for the
// first choice (set back to defaults) and 2 for the second (keep); for every
// other layout the result (IDOK, IDCANCEL, or 0 when never closed).
int MsgDefaultAnswer(const TfrmMsgDefault& window);
// The main window's message-dialog service: creates the window among
// `windows`, shows it modally (kind 3 shows itself without waiting, answer
// 0), stores the conversion choice with `owner` and answers as
// MsgDefaultAnswer. `clock` as for TMsgDefaultWindows::Create.
int ExecMsgDefault(TMsgDefaultWindows& windows, const QString& text, const QString& caption, int layout,
                   QWidget* over = nullptr, TMsgDefaultOwner* owner = nullptr, TClock& clock = TClock::System());
