/*
 * Answers the program's questions in place of a user. A test queues expected questions with Expect
 * and standing answers with Always; each dialog method packs its arguments into a TAsked and
 * passes it to Ask, which records it and picks the answer. A question nobody foresaw fails the
 * running test and gets a fallback, so the code under test can go on. Expectations left over fail
 * the test in Verify, which the destructor calls unless the test has failed already.
 */
#include "ScriptedPrompt.h"

#include "drivemodel/ParamOwner.h"

#include <QDebug>
#include <QTest>

namespace qvtest {

namespace {

// Text is what expectations are matched against; the other fields depend on the kind. The file
// dialogs put their caption into Text and the folder or file into Caption, and the stop question
// puts its details there.
TAsked Question(EAsk kind, const QString& text, const QString& caption = {}, int flags = 0,
                const QString& filter = {}) {
    TAsked q;
    q.Kind = kind;
    q.Text = text;
    q.Caption = caption;
    q.Flags = flags;
    q.Filter = filter;
    return q;
}

QString Describe(const TAsked& q) {
    switch (q.Kind) {
    case EAsk::MessageBox:
        // Passing the strings in one arg call replaces the markers in a single pass, so a %1
        // inside a caption or text is left alone. Flags of 36 show as 0x24.
        return QStringLiteral("message box \"%1\" (flags 0x%2): %3")
            .arg(q.Caption, QString::number(q.Flags, 16), q.Text);
    case EAsk::MsgDefault:
        return QStringLiteral("message dialog \"%1\" (layout %2): %3")
            .arg(q.Caption)
            .arg(q.Flags)
            .arg(q.Text);
    case EAsk::OpenFile:
    case EAsk::SaveFile:
        return QStringLiteral("%1 \"%2\" at %3 (%4)")
            .arg(TScriptedPrompt::KindName(q.Kind), q.Text, q.Caption, q.Filter);
    case EAsk::StopInverter:
        return QStringLiteral("stop question: %1 | %2").arg(q.Text, q.Caption);
    case EAsk::ConfirmRead:
        return QStringLiteral("read confirmation: %1").arg(q.Text);
    case EAsk::DirectMode:
        return QStringLiteral("Direct-mode choice: %1 (%2)").arg(q.Text, q.Idents.join(QLatin1Char(',')));
    case EAsk::ConfirmWrite:
    case EAsk::Compatibility:
    case EAsk::RemoteControl:
    case EAsk::StoreNeeded:
        return TScriptedPrompt::KindName(q.Kind) + QStringLiteral(": ") + q.Text;
    case EAsk::ConfirmConversion:
        return QStringLiteral("conversion report \"%1\": %2")
            .arg(q.Text, q.Lines.join(QStringLiteral(" | ")));
    case EAsk::ConfirmCopyPaste:
        return QStringLiteral("copy confirmation \"%1\": %2").arg(q.Text, q.Lines.join(QStringLiteral(" | ")));
    case EAsk::ChooseProjectInverter:
        return QStringLiteral("project inverter choice \"%1\": %2")
            .arg(q.Text, q.Idents.join(QLatin1Char(',')));
    case EAsk::InputText:
        return QStringLiteral("text input \"%1\": %2").arg(q.Caption, q.Text);
    case EAsk::InverterPassword:
    case EAsk::EditAddress:
    case EAsk::ChooseCommResource:
        return TScriptedPrompt::KindName(q.Kind) + QStringLiteral(": ") + q.Text;
    }
    return q.Text;
}

// Records a failure of the running test; outside a test function it can only
// be logged.
void Fail(const QString& message) {
    // qFail records the failure and returns, so the caller carries on after it.
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    else
        qCritical().noquote() << message;
}

} // namespace

// Installs itself at once and keeps the reference for the destructor, so the services must outlive
// the prompt.
TScriptedPrompt::TScriptedPrompt(TMainServices& services) : m_services(services) {
    m_services.SetPrompt(this);
}

TScriptedPrompt::~TScriptedPrompt() {
    m_services.ResetPrompt(this);
    // A test that failed already is not failed again for what it did not reach.
    if (QTest::currentTestFunction() && QTest::currentTestFailed())
        return;
    Verify();
}

// The names appear in failure messages and in Pending. The switch has no default; a value outside
// the cases gives an empty name.
QString TScriptedPrompt::KindName(EAsk kind) {
    switch (kind) {
    case EAsk::MessageBox:
        return QStringLiteral("message box");
    case EAsk::MsgDefault:
        return QStringLiteral("message dialog");
    case EAsk::OpenFile:
        return QStringLiteral("open-file dialog");
    case EAsk::SaveFile:
        return QStringLiteral("save-file dialog");
    case EAsk::StopInverter:
        return QStringLiteral("stop question");
    case EAsk::ConfirmRead:
        return QStringLiteral("read confirmation");
    case EAsk::ConfirmWrite:
        return QStringLiteral("write confirmation");
    case EAsk::DirectMode:
        return QStringLiteral("Direct-mode choice");
    case EAsk::Compatibility:
        return QStringLiteral("compatibility notice");
    case EAsk::RemoteControl:
        return QStringLiteral("remote-control choice");
    case EAsk::StoreNeeded:
        return QStringLiteral("store-needed notice");
    case EAsk::ConfirmConversion:
        return QStringLiteral("conversion report");
    case EAsk::ChooseProjectInverter:
        return QStringLiteral("project inverter choice");
    case EAsk::ConfirmCopyPaste:
        return QStringLiteral("copy confirmation");
    case EAsk::InputText:
        return QStringLiteral("text input");
    case EAsk::InverterPassword:
        return QStringLiteral("password prompt");
    case EAsk::EditAddress:
        return QStringLiteral("address editor");
    case EAsk::ChooseCommResource:
        return QStringLiteral("communication resource choice");
    }
    return {};
}

TScriptedPrompt& TScriptedPrompt::Expect(EAsk kind, const QString& text, TAnswer answer) {
    // The answer is copied into the function, so a fixed answer and a computed one take the same
    // path through Ask.
    return Expect(kind, text, [answer](const TAsked&) { return answer; });
}

TScriptedPrompt& TScriptedPrompt::Expect(EAsk kind, const QString& text, TAnswerFn answer) {
    // Order counts: only the front of this queue is compared with a question. The text need only
    // be part of the question's text, and an empty one fits every question of its kind.
    m_expected.push_back({kind, text, std::move(answer)});
    return *this;
}

TScriptedPrompt& TScriptedPrompt::Always(EAsk kind, TAnswer answer) {
    return Always(kind, [answer](const TAsked&) { return answer; });
}

TScriptedPrompt& TScriptedPrompt::Always(EAsk kind, TAnswerFn answer) {
    // One standing answer per kind; a later one replaces it. It is not used up by being asked.
    m_always[kind] = std::move(answer);
    return *this;
}

// Reads the Asked record, so the texts come in the order of asking and include questions that were
// not expected.
QStringList TScriptedPrompt::Texts(EAsk kind) const {
    QStringList texts;
    for (const TAsked& q : Asked)
        if (q.Kind == kind)
            texts << q.Text;
    return texts;
}

QStringList TScriptedPrompt::Pending() const {
    QStringList left;
    for (const TExpected& e : m_expected)
        left << QStringLiteral("%1 \"%2\"").arg(KindName(e.Kind), e.Text);
    return left;
}

bool TScriptedPrompt::Verify() {
    if (m_expected.empty())
        return true;
    Fail(QStringLiteral("questions expected but never asked: ") +
         Pending().join(QStringLiteral("; ")));
    // Cleared after reporting, so a test that calls Verify itself does not get the same failure
    // again from the destructor.
    m_expected.clear();
    return false;
}

// Tries the front expectation, then the standing answer of the kind, then fails. Say a read
// confirmation "A" and a message box "B" are queued and the box comes first: the front does not
// fit, so without a standing answer for boxes the test fails with a message naming both, the
// fallback is returned, and the queue stays as it was.
TAnswer TScriptedPrompt::Ask(const TAsked& question, const TAnswer& fallback) {
    // The record outlives the question's models.
    Asked << question;
    // Only the recorded copy loses these pointers. The answer function gets the question itself
    // and can still reach the caller's objects.
    Asked.last().Confirmation = nullptr;
    Asked.last().Choice = nullptr;
    Asked.last().Info = nullptr;
    if (!m_expected.empty()) {
        const TExpected& next = m_expected.front();
        if (next.Kind == question.Kind && question.Text.contains(next.Text)) {
            // Copied before pop_front destroys the element that next refers to. With the queue
            // already advanced, the answer function may itself add expectations or cause another
            // question.
            const TAnswerFn answer = next.Answer;
            m_expected.pop_front();
            return answer(question);
        }
    }
    // Reached also when expectations wait but the front does not fit, so standing questions may
    // come in between without disturbing the order.
    if (const auto standing = m_always.find(question.Kind); standing != m_always.end())
        return standing->second(question);
    QString message = QStringLiteral("unexpected ") + Describe(question);
    if (!m_expected.empty())
        message += QStringLiteral("; expected ") + Pending().constFirst();
    Fail(message);
    return fallback;
}

int TScriptedPrompt::MessageBox(const QString& text, const QString& caption, int flags) {
    // The fallback depends on the flags, since they decide which buttons the box has.
    return Ask(Question(EAsk::MessageBox, text, caption, flags), DefaultBoxAnswer(flags)).Choice;
}

int TScriptedPrompt::MsgDefault(const QString& text, const QString& caption, int layout) {
    return Ask(Question(EAsk::MsgDefault, text, caption, layout), 0).Choice;
}

QString TScriptedPrompt::OpenFileName(const QString& caption, const QString& folder,
                                      const QString& filter) {
    // The answer is the File field. The fallback is an empty name, as from a dialog closed without
    // a choice.
    return Ask(Question(EAsk::OpenFile, caption, folder, 0, filter), QString()).File;
}

QString TScriptedPrompt::SaveFileName(const QString& caption, const QString& file,
                                      const QString& filter) {
    return Ask(Question(EAsk::SaveFile, caption, file, 0, filter), QString()).File;
}

int TScriptedPrompt::StoppingInverter(const QString& text, const QString& details) {
    return Ask(Question(EAsk::StopInverter, text, details), IDCANCEL).Choice;
}

int TScriptedPrompt::ConfirmRead(const QString& text) {
    return Ask(Question(EAsk::ConfirmRead, text), IDCANCEL).Choice;
}

void TScriptedPrompt::AppgNotice(const QString& text, const QStringList& params) {
    // Only recorded, as "text|a,b" for the parameters a and b. It does not pass through Ask, so it
    // needs no expectation and cannot fail a test.
    AppgNotices << text + QLatin1Char('|') + params.join(QLatin1Char(','));
}

void TScriptedPrompt::ParamNotWriteable(const QString& text) { NotWriteable << text; }

// The operations' questions: an unexpected one takes the answer the
// operation takes without a window.
int TScriptedPrompt::ConfirmWrite(TWriteConfirmation& confirmation) {
    TAsked q = Question(EAsk::ConfirmWrite, confirmation.Message);
    // Points to the caller's object, so an answer function can change the confirmation before the
    // caller reads it.
    q.Confirmation = &confirmation;
    return Ask(q, PromptNotAsked).Choice;
}

int TScriptedPrompt::DirectMode(const QString& message, const QStringList& idents) {
    TAsked q = Question(EAsk::DirectMode, message);
    q.Idents = idents;
    return Ask(q, PromptNotAsked).Choice;
}

int TScriptedPrompt::Compatibility(const TCompatibilityInfo& info) {
    TAsked q = Question(EAsk::Compatibility, info.Details);
    q.Info = &info;
    return Ask(q, PromptNotAsked).Choice;
}

int TScriptedPrompt::RemoteControl(TRemoteControlChoice& choice) {
    TAsked q = Question(EAsk::RemoteControl, choice.FreqCaption);
    // Not const, unlike the compatibility info: the answer function can fill in the choice as a
    // user would.
    q.Choice = &choice;
    return Ask(q, PromptNotAsked).Choice;
}

int TScriptedPrompt::StoreNeeded(const QString& text) {
    return Ask(Question(EAsk::StoreNeeded, text), PromptNotAsked).Choice;
}

// The project's questions: an unexpected one takes the answer the project
// takes without a window.
int TScriptedPrompt::ConfirmConversion(const QString& caption, const QStringList& report) {
    TAsked q = Question(EAsk::ConfirmConversion, caption);
    q.Lines = report;
    return Ask(q, PromptNotAsked).Choice;
}

int TScriptedPrompt::ChooseProjectInverter(const QString& caption, const QStringList& names,
                                           int& chosen) {
    TAsked q = Question(EAsk::ChooseProjectInverter, caption);
    q.Idents = names;
    // The test answers with a name in File, not with an index. With the names A and B, the answer
    // B sets chosen to 1 and returns IDOK; a name not in the list sets -1 and returns IDCANCEL.
    const QString name = Ask(q, QString()).File;
    chosen = names.indexOf(name);
    return chosen >= 0 ? IDOK : IDCANCEL;
}

int TScriptedPrompt::ConfirmCopyPaste(const QString& message, const QStringList& details) {
    TAsked q = Question(EAsk::ConfirmCopyPaste, message);
    q.Lines = details;
    return Ask(q, PromptNotAsked).Choice;
}

int TScriptedPrompt::InverterPassword(TParamOwner* inverter) {
    // Without an inverter the question still goes out, with an empty text.
    TAsked q = Question(EAsk::InverterPassword, inverter ? inverter->Name() : QString());
    q.Owner = inverter;
    return Ask(q, PromptNotAsked).Choice;
}

void TScriptedPrompt::EditAddress(TInvParam* param) {
    // The question has no text, so only an expectation with an empty text can fit it.
    TAsked q = Question(EAsk::EditAddress, QString());
    q.Param = param;
    // The answer is dropped, as the method returns nothing. What counts is the record and the
    // answer function, which can edit the address through Param.
    Ask(q, TAnswer(IDOK));
}

void TScriptedPrompt::ChooseCommResource(TParamOwner* inverter) {
    TAsked q = Question(EAsk::ChooseCommResource, inverter ? inverter->Name() : QString());
    q.Owner = inverter;
    // The answer is dropped here too; an answer function acts on the inverter through Owner.
    Ask(q, TAnswer(IDOK));
}

bool TScriptedPrompt::InputText(const QString& caption, const QString& prompt, QString& text) {
    const TAnswer answer = Ask(Question(EAsk::InputText, prompt, caption), TAnswer(IDCANCEL));
    // Cancelling leaves text untouched. Any other choice takes File as the input, even when it is
    // empty.
    if (answer.Choice == IDCANCEL)
        return false;
    text = answer.File;
    return true;
}

} // namespace qvtest
