#pragma once

// A prompt that asks the user with windows: message boxes, the shared message
// dialog and the file dialogs over the window given, the "Write User setting"
// window for refused writes. The drive-operation questions have their own
// windows in the operation layer (TOperationPrompt); here the read
// confirmation is an OK/Cancel box, the stop question answers Cancel and the
// APPG notice is only logged, as the services do without a prompt.

#include "common/UserPrompt.h"
#include "common/ui/frmMsgDefault.h"

#include <QPointer>
#include <QWidget>

class QMessageBox;
class TfrmMsgParamNotwriteAble;

class TWidgetPrompt : public TUserPrompt {
public:
    // Boxes and file dialogs are shown over the window the user works in
    // (DialogParent), else over the window given while it is shown.
    // `services` are those the prompt answers for: its message windows show
    // their texts there and queue their calls there.
    TWidgetPrompt(TMainServices& services, QWidget* window);
    ~TWidgetPrompt() override;

    int MessageBox(const QString& text, const QString& caption, int flags) override;
    int MsgDefault(const QString& text, const QString& caption, int layout) override;
    QString OpenFileName(const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& file,
                         const QString& filter) override;
    int StoppingInverter(const QString& text, const QString& details) override;
    int ConfirmRead(const QString& text) override;
    void AppgNotice(const QString& text, const QStringList& params) override;
    void ParamNotWriteable(const QString& text) override;
    // The platform's text input box.
    bool InputText(const QString& caption, const QString& prompt, QString& text) override;

    // Fills a message box as MessageBox shows it: icon, title, text and the
    // buttons of the flags' box type with their default and escape buttons.
    static void PrepareBox(QMessageBox& box, const QString& text, const QString& caption, int flags);

    // The "Write User setting" window; without it the notice is shown on the
    // status line and in the log only (the services do that).
    QPointer<TfrmMsgParamNotwriteAble> ParamWindow;

    // The shared message windows this prompt shows (MsgDefault) and others
    // make over the same window; they go with the prompt at the latest.
    TMsgDefaultWindows& MsgDefaultWindows() { return m_msgDefaultWindows; }

protected:
    // The window boxes and dialogs are shown over: the active modal dialog,
    // the active window, the stay-on-top window last worked in, else the
    // window given while it is shown (DialogParent).
    QWidget* Parent() const;
    // The window given (nullptr once it has gone).
    QWidget* Window() const { return m_window; }
    // Who owns the choices of the shared message dialog of a layout (none
    // here: the dialog's defaults).
    virtual TMsgDefaultOwner* MsgDefaultOwner(int layout) {
        Q_UNUSED(layout);
        return nullptr;
    }

private:
    QString ExecFileDialog(const QString& caption, const QString& start, const QString& filter, bool save);

    QPointer<QWidget> m_window;
    TMsgDefaultWindows m_msgDefaultWindows;
};
