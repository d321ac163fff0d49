#pragma once

// The shared message and question window. CreateMsgDefault makes a fresh
// window for every message, lays it out for one of the layouts of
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

#include <functional>
#include <memory>

namespace Ui {
class frmMsgDefault;
}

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

    Ui::frmMsgDefault* Form() const { return ui.get(); }

    // The setting that presets the conversion choice (kind 8): read when the
    // window is laid out, written by ExecMsgDefault after OK. The main window
    // binds it to the settings store; without it the preset is the first
    // choice and nothing is stored.
    struct TConvChoiceSetting {
        std::function<bool()> Get;
        std::function<void(bool)> Set;
    };
    static TConvChoiceSetting& ConvChoiceSetting();
    // The update description of kind 9 (the hint of the main window's update
    // button) and the install actions of its buttons.
    struct TUpdateHooks {
        std::function<QString()> Description;
        std::function<void()> InstallNow;   // queued after "Install now"
        std::function<void()> Answered;     // either button: the question was answered
    };
    static TUpdateHooks& UpdateHooks();

    void done(int result) override;
    void reject() override;

signals:
    // The window has been shown or has closed (its result is set).
    void Finished(int result);

protected:
    void showEvent(QShowEvent* e) override;

private:
    friend TfrmMsgDefault* CreateMsgDefault(const QString& text, const QString& caption,
                                            Enum_MsgDefaultKind kind, QWidget* over);
    TfrmMsgDefault(Enum_MsgDefaultKind kind, qint64 creationMs);
    void BaseLayout();
    void LayoutFor(const QString& text);
    void ShowPicture(QWidget* picture);
    void PlaceButtonsAtBottom();
    void Answer(int result);

    std::unique_ptr<Ui::frmMsgDefault> ui;
    Enum_MsgDefaultKind m_kind;
    qint64 m_creationMs;
    quint8 m_adaptChoice = 0;
};

// A new message window of a layout; empty caption: the product name. Windows
// made earlier that are closed and older than a second are freed first. The
// window is shown over `over`, without it over the window the user works in
// (DialogParent).
TfrmMsgDefault* CreateMsgDefault(const QString& text, const QString& caption,
                                 Enum_MsgDefaultKind kind, QWidget* over = nullptr);
// Whether a window of the kind made by the factory is visible.
bool MsgDefaultVisible(Enum_MsgDefaultKind kind);
// The windows the factory holds, oldest first.
QList<TfrmMsgDefault*> MsgDefaultWindows();
// Frees every window the factory holds, open or closed: the main window
// calls it as it goes, so no message window outlives the program's windows.
void FreeMsgDefaultWindows();
// The clock the factory stamps windows with (tests drive their own).
void SetMsgDefaultClock(TClock& clock);

// The service answer of a closed window: for the adapt layouts the adapt
// choice; for the conversion choice 0 unless closed with OK, then 1 for the
// first choice (set back to defaults) and 2 for the second (keep); for every
// other layout the result (IDOK, IDCANCEL, or 0 when never closed).
int MsgDefaultAnswer(const TfrmMsgDefault& window);
// The main window's message-dialog service: creates the window, shows it
// modally (kind 3 shows itself without waiting, answer 0), stores the
// conversion choice and answers as MsgDefaultAnswer.
int ExecMsgDefault(const QString& text, const QString& caption, int layout, QWidget* over = nullptr);
