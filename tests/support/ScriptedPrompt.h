#pragma once

// A prompt that answers the program's questions by script. A test lists the
// questions it expects, in order, each with its answer; a question the script
// does not expect fails the running test with the question's text and takes
// its window's default answer; expectations left unanswered fail the test
// when the prompt goes (or at Verify()). A scene that lets the program ask
// any number of questions of a kind says so with a standing answer
// (Always), which answers whatever no expectation covers.
//
// The prompt installs itself on the services it is made with and takes
// itself away again when it goes.

#include "common/MainServices.h"
#include "common/UserPrompt.h"
#include "operation/OperationDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>

namespace qvtest {

enum class EAsk {
    MessageBox,
    MsgDefault,
    OpenFile,
    SaveFile,
    StopInverter,
    ConfirmRead,
    // The drive operations' questions.
    ConfirmWrite,
    DirectMode,
    Compatibility,
    RemoteControl,
    StoreNeeded,
    // The project's questions.
    ConfirmConversion,
    // The inverter of a project opened as a template: the names are the
    // question's Idents; the answer's File is the name taken (empty: Cancel).
    ChooseProjectInverter,
    // "Copy Parameters": the question's Text is the message, its Lines the
    // details.
    ConfirmCopyPaste,
    // A line of text to type: the question's Text is the prompt, Caption
    // the caption; the answer's File is the text typed (OK), an answer of
    // IDCANCEL cancels.
    InputText,
    // The parameter views' dialogs: the drive password of the question's
    // Owner (Text: its name; answers IDOK or IDCANCEL), the address editor
    // of its Param, the communication resource choice of its Owner (Text:
    // its name).
    InverterPassword,
    EditAddress,
    ChooseCommResource,
};

// One question as the program asked it.
struct TAsked {
    EAsk Kind = EAsk::MessageBox;
    // The text; a file dialog's caption; the write confirmation's message;
    // the compatibility notice's details; the remote-control choice's
    // frequency caption; the conversion report's caption; the copy
    // confirmation's message.
    QString Text;
    // The caption; the details of the stop question; a file dialog's folder
    // or proposed file.
    QString Caption;
    // A box's flags or the message dialog's layout.
    int Flags = 0;
    // A file dialog's name filter.
    QString Filter;
    // The Direct-mode choice's differing identifiers.
    QStringList Idents;
    // The conversion report's lines; the copy confirmation's details.
    QStringList Lines;
    // The models of the operations' questions, while the question is asked.
    TWriteConfirmation* Confirmation = nullptr;
    TRemoteControlChoice* Choice = nullptr;
    const TCompatibilityInfo* Info = nullptr;
    // The inverter or the parameter a view's dialog is opened for.
    TParamOwner* Owner = nullptr;
    TInvParam* Param = nullptr;
};

// An answer: a button or choice (IDOK..., the layout's answer), or for a
// file dialog the file chosen (empty: cancelled).
struct TAnswer {
    TAnswer(int choice) : Choice(choice) {} // NOLINT: implicit on purpose
    TAnswer(const QString& file) : File(file) {} // NOLINT
    TAnswer(const char* file) : File(QString::fromUtf8(file)) {} // NOLINT
    int Choice = 0;
    QString File;
};

class TScriptedPrompt : public TUserPrompt {
public:
    using TAnswerFn = std::function<TAnswer(const TAsked&)>;

    explicit TScriptedPrompt(TMainServices& services);
    ~TScriptedPrompt() override;
    TScriptedPrompt(const TScriptedPrompt&) = delete;
    TScriptedPrompt& operator=(const TScriptedPrompt&) = delete;

    // The next question is of the kind and its text contains `text` (empty:
    // any text); it is answered with `answer`.
    TScriptedPrompt& Expect(EAsk kind, const QString& text, TAnswer answer);
    // As Expect, the answer worked out when the question comes.
    TScriptedPrompt& Expect(EAsk kind, const QString& text, TAnswerFn answer);
    // Questions of the kind that the next expectation does not cover are
    // answered so, as often as they come.
    TScriptedPrompt& Always(EAsk kind, TAnswer answer);
    TScriptedPrompt& Always(EAsk kind, TAnswerFn answer);
    // A plain number is a choice (a literal 0 is no null function).
    TScriptedPrompt& Expect(EAsk kind, const QString& text, int choice) {
        return Expect(kind, text, TAnswer(choice));
    }
    TScriptedPrompt& Always(EAsk kind, int choice) { return Always(kind, TAnswer(choice)); }

    // Every question asked, in order.
    QList<TAsked> Asked;
    // The texts of the questions of a kind, in order.
    QStringList Texts(EAsk kind) const;
    // The notices shown: the APPG notice as its text, "|" and the parameters
    // joined by ","; the parameter-not-writeable notice as its text.
    QStringList AppgNotices;
    QStringList NotWriteable;

    // The expectations not met yet.
    QStringList Pending() const;
    // Fails the running test when expectations are left, and forgets them;
    // answers whether none was left.
    bool Verify();

    static QString KindName(EAsk kind);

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
    int ConfirmWrite(TWriteConfirmation& confirmation) override;
    int DirectMode(const QString& message, const QStringList& idents) override;
    int Compatibility(const TCompatibilityInfo& info) override;
    int RemoteControl(TRemoteControlChoice& choice) override;
    int StoreNeeded(const QString& text) override;
    int ConfirmConversion(const QString& caption, const QStringList& report) override;
    int ChooseProjectInverter(const QString& caption, const QStringList& names, int& chosen) override;
    int ConfirmCopyPaste(const QString& message, const QStringList& details) override;
    bool InputText(const QString& caption, const QString& prompt, QString& text) override;
    int InverterPassword(TParamOwner* inverter) override;
    void EditAddress(TInvParam* param) override;
    void ChooseCommResource(TParamOwner* inverter) override;

private:
    struct TExpected {
        EAsk Kind;
        QString Text;
        TAnswerFn Answer;
    };
    // The answer to a question: the next expectation if it covers the
    // question, else the standing answer of its kind, else a test failure
    // and `fallback`.
    TAnswer Ask(const TAsked& question, const TAnswer& fallback);

    TMainServices& m_services;
    std::deque<TExpected> m_expected;
    std::map<EAsk, TAnswerFn> m_always;
};

} // namespace qvtest
