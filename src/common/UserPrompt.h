#pragma once

// The questions the program asks its user, and the notices it shows while it
// goes on. Core code asks through TMainServices (MsgBox, ShowMsgDefault,
// AskOpenFileName...), which hands the question to the prompt installed by
// whoever owns the user interface: the main window installs one that shows
// its windows, tests install one that answers by script. Without a prompt the
// services answer as the window's default button would.
//
// Answers use the values of common/MainServices.h: IDOK, IDCANCEL... for
// boxes, the layout's answer for the shared message dialog. The drive
// operations' questions carry their models (operation/OperationDialogs.h),
// which only the operation layer and its windows look into; they answer the
// modal results of their windows. The project's questions (the conversion
// report) are asked by the project through the program's services and
// answered by the project's windows.

#include <QString>
#include <QStringList>

// A message box flag beside the MB_ flags of the services: the box is shown
// with its caption and icon as given (a Yes/No question with the
// information icon otherwise asks with the question icon under the
// program's name).
inline constexpr int MB_KEEPCAPTION = 0x1000000;

class TInvParam;
class TParamOwner;
class TWriteConfirmation;
struct TCompatibilityInfo;
struct TRemoteControlChoice;

// A prompt with no window for a drive-operation question answers this: the
// operation then takes the answer it takes without a prompt.
inline constexpr int PromptNotAsked = -1;

class TUserPrompt {
public:
    virtual ~TUserPrompt() = default;

    // A message box of these flags (MB_OKCANCEL | MB_ICONWARNING...);
    // answers the button pressed (IDOK...).
    virtual int MessageBox(const QString& text, const QString& caption, int flags) = 0;
    // The shared message dialog in a layout (Enum_MsgDefaultKind), modally:
    // for the adapt layouts 0 none (cancelled), 1 Adapt Project, 2 Adapt
    // Inverter; for the conversion choice 0, 1 or 2; otherwise IDOK or
    // IDCANCEL (0 when the dialog does not wait).
    virtual int MsgDefault(const QString& text, const QString& caption, int layout) = 0;
    // The open-file dialog: caption, folder and name filter; answers the
    // file chosen, empty when cancelled.
    virtual QString OpenFileName(const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    // The save-file dialog: caption, proposed file (folder and name) and
    // name filter; answers the file chosen (replacing an existing one was
    // confirmed), empty when cancelled.
    virtual QString SaveFileName(const QString& caption, const QString& file,
                                 const QString& filter) = 0;
    // "Stopping inverter..." with what cannot be written during RUN as
    // details; IDOK stops the drive.
    virtual int StoppingInverter(const QString& text, const QString& details) = 0;
    // The read confirmation (edited values would be overwritten); IDOK reads.
    virtual int ConfirmRead(const QString& text) = 0;

    // A line of text to type, under the caption with the prompt: true with
    // `text` the text typed on OK, false when cancelled. `text` comes in
    // as the proposed text. Without a window for it: cancelled.
    virtual bool InputText(const QString& /*caption*/, const QString& /*prompt*/, QString& /*text*/) {
        return false;
    }

    // Notices: shown without waiting for the user.
    // The APPG notice with the parameters it concerns.
    virtual void AppgNotice(const QString& text, const QStringList& params) = 0;
    // The "Write User setting" window: a write refused while the drive runs.
    virtual void ParamNotWriteable(const QString& text) = 0;

    // The drive operations' questions. A prompt without their windows leaves
    // them to the operation (PromptNotAsked).
    // The write confirmation; its model decides what is written (OK, Cancel).
    virtual int ConfirmWrite(TWriteConfirmation&) { return PromptNotAsked; }
    // The Direct-mode choice with the differing identifiers: 6 Read,
    // 8 Write, 2 Cancel.
    virtual int DirectMode(const QString&, const QStringList&) { return PromptNotAsked; }
    // The compatibility notice (OK goes on).
    virtual int Compatibility(const TCompatibilityInfo&) { return PromptNotAsked; }
    // The remote-control choice; the user sets its boxes (OK, Cancel).
    virtual int RemoteControl(TRemoteControlChoice&) { return PromptNotAsked; }
    // The store-needed notice: 8 Stop&Store, 1 Ignore, 2 Cancel.
    virtual int StoreNeeded(const QString&) { return PromptNotAsked; }

    // The project's questions. A prompt without their windows leaves them to
    // the project (PromptNotAsked).
    // The report of a template conversion under its caption, for the user to
    // confirm: IDOK converts, IDCANCEL keeps the template as it is. Not asked,
    // the conversion goes on.
    virtual int ConfirmConversion(const QString&, const QStringList&) { return PromptNotAsked; }
    // The choice of one inverter of a project read as a template, under the
    // caption: IDOK with `chosen` the index of the name taken, IDCANCEL when
    // none is taken. Not asked, none is taken.
    virtual int ChooseProjectInverter(const QString&, const QStringList&, int& /*chosen*/) {
        return PromptNotAsked;
    }
    // "Copy Parameters": rows dragged from a view of one inverter onto
    // another inverter, with the message and the details listing what will
    // be copied: IDOK copies, IDCANCEL copies nothing. Not asked, the copy
    // goes on (OK is the window's default button).
    virtual int ConfirmCopyPaste(const QString&, const QStringList&) { return PromptNotAsked; }

    // The parameter views' dialogs, opened instead of an in-place editor. A
    // prompt without their windows leaves the value as it is.
    // The drive password of the inverter: IDOK when the user entered it (and
    // the drive took it), IDCANCEL when the dialog was left with Cancel. Not
    // asked, nothing changes.
    virtual int InverterPassword(TParamOwner*) { return PromptNotAsked; }
    // The address editor of an IPv4 or IPv6 parameter.
    virtual void EditAddress(TInvParam*) {}
    // The choice of the inverter's communication resource (port, driver).
    virtual void ChooseCommResource(TParamOwner*) {}

    // A batch script's progress window. False when the prompt has none (the
    // script's command then fails).
    // Shows the caption and the step's description.
    virtual bool ScriptProgressStep(const QString& /*caption*/, const QString& /*step*/) { return false; }
    // Waits for the user's Next (with `done`, Done); the window moves the
    // script on when it is pressed, and Cancel ends the script.
    virtual bool ScriptProgressWait(bool /*done*/) { return false; }
};
