#pragma once

// The services through which the program reaches its user: the
// deferred-call queue, the status line with its log line, the questions to the
// user, the developer trace and the status-bar progress. The program's entry
// makes them for its session; core code reaches the user only through them. What the services tell (a status line, a log or
// trace line, the progress) and what they ask of the program (to end the batch
// script, to close) are signals: the main window and the session connect to
// them, tests connect recorders. A status, log or trace line nobody listens to
// goes to the program's debug output. The main window installs its prompt
// (common/UserPrompt.h) at start-up, tests a scripted one; with no prompt a
// question is logged and takes the answer of its window's default button.
//
// Everything here runs on the main thread; worker threads reach it through
// queued or blocking-queued calls.

#include "common/Clock.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <concepts>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class TProgressLayers;
class TUserPrompt;

// Message box type flags and answers, with the values callers and stored
// scripts know them by.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_ABORTRETRYIGNORE = 0x02;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_RETRYCANCEL = 0x05;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Layouts of the shared message dialog.
enum Enum_MsgDefaultKind : quint8 {
    emdOK = 0,
    emdWarning = 1,
    emdError = 2,
    emdComPort = 3,
    emdContinueAnyway = 4,
    emdInvPcCancel = 5,
    emdAdaptProject = 6,
    emdAdaptProjectOrInverter = 7,
    emdConvChoice = 8,
    emdUpdateInstall = 9,
    emdStopInverter = 10,
    emdBoldCaption = 11,
};

// The answer a box of these flags gives when nobody can press a button: its
// default button.
int DefaultBoxAnswer(int flags);

// Watches an object that a queued call needs. A call whose object has gone is
// dropped instead of run. QObjects are watched through a QPointer, objects
// owned by shared pointers through a weak pointer; an empty guard watches
// nothing.
class TCallGuard {
public:
    TCallGuard() = default;
    // A null object gives an empty guard.
    TCallGuard(const QObject* object) // NOLINT: implicit on purpose
        : m_kind(object ? Watch::Object : Watch::Nothing), m_object(object) {}
    template <class T>
    TCallGuard(const std::shared_ptr<T>& owner) : m_kind(Watch::Shared), m_shared(owner) {}
    template <class T>
    TCallGuard(const std::weak_ptr<T>& owner) : m_kind(Watch::Shared), m_shared(owner) {}

    // The guard of any object a call can be queued for: a QObject; an object
    // that answers its own guard through a CallGuard() member (for instance
    // from a shared token it holds); or an object that derives from
    // std::enable_shared_from_this and is owned by a shared pointer.
    template <class T> static TCallGuard Of(T* object) {
        if (!object)
            return {};
        if constexpr (std::is_base_of_v<QObject, T>) {
            return TCallGuard(static_cast<const QObject*>(object));
        } else if constexpr (requires {
                                 { object->CallGuard() } -> std::convertible_to<TCallGuard>;
                             }) {
            return object->CallGuard();
        } else {
            static_assert(
                requires { object->weak_from_this(); },
                "a queued call can only watch a QObject, an object with CallGuard() "
                "or a shared-owned object");
            return TCallGuard(object->weak_from_this());
        }
    }

    bool Alive() const;

private:
    enum class Watch { Nothing, Object, Shared };
    Watch m_kind = Watch::Nothing;
    QPointer<const QObject> m_object;
    std::weak_ptr<const void> m_shared;
};

enum Enum_DeferredCallKind {
    edcProc = 1,
    edcProcDelayed = 2,
    edcHolderCallback = 3,
    edcReceptProc = 4,
    edcMessageBox = 5,
};

// One queued item; owned by the queue and freed after it has run.
struct TProcedureHolder {
    Enum_DeferredCallKind Kind = edcProc;
    // The bound method with its arguments (the sender; the script holder; the
    // inverter, the batch and the ok flag). Empty for a message box.
    std::function<void()> Call;
    // The objects the call needs; when one has gone the item is dropped.
    std::vector<TCallGuard> Guards;
    qint32 Delay = 0;   // milliseconds still to wait; only delayed items
    QString BoxText;    // a message box queued by ShowStatusMsg
    quint8 BoxKind = 0; // 1 information, anything else error
    bool IsBox = false;
    qint32 CallNo = 0; // sequence number
};

// What a queue operation hands back: whether an item was queued and its
// sequence number. The item itself belongs to the queue and is freed once it
// has run, so callers keep its number, never its address.
struct TQueuedCall {
    bool Queued = false;
    qint32 CallNo = 0;
    explicit operator bool() const { return Queued; }
};

using TNotifyProc = std::function<void(QObject* sender)>;

class TMainServices : public QObject {
    Q_OBJECT
public:
    explicit TMainServices(TClock& clock = TClock::System(), QObject* parent = nullptr);
    ~TMainServices() override;

    // The prompt that asks the user; not owned. Whoever owns the user
    // interface installs it and takes it away (ResetPrompt) before it goes.
    void SetPrompt(TUserPrompt* prompt) { m_prompt = prompt; }
    // Takes the prompt away if it is still the one installed.
    void ResetPrompt(const TUserPrompt* prompt) {
        if (m_prompt == prompt)
            m_prompt = nullptr;
    }
    TUserPrompt* Prompt() const { return m_prompt; }

    // Main-window state the services read.
    bool Closing = false; // closing has begun: no deferred call runs any more
    bool DeveloperMode = false;
    // The program runs as the service instance: no message box shows, and a
    // refused write is only reported on the status line.
    bool ServiceInstance = false;
    bool LoggingAllowed = true;     // the developer trace is written
    bool TraceLimitClosing = false; // the trace reached its line limit and closed the window

    // --- Deferred-call queue -------------------------------------------------
    // The queue exists from the creation of this object until FreeQueue();
    // without it nothing is queued. Every operation posts WM_MYMSG_DEFERREDCALL
    // to this object (delayed items when their delay has run out), and each
    // such event runs at most one due item. An item is dropped unseen when an
    // object it needs (the sender given, the receiver, holder, inverter or
    // batch) has gone before it runs.

    // A call of proc with the sender.
    TQueuedCall QueueProc(QObject* sender, TNotifyProc proc, TCallGuard receiver = {});
    template <class T>
    requires std::derived_from<T, QObject> TQueuedCall QueueProc(QObject* sender, T* receiver,
                                                                 void (T::*method)(QObject*)) {
        return QueueProc(sender, BindMethod(receiver, method), TCallGuard(receiver));
    }

    // As QueueProc, after delayMs; a delay of 0 or less runs as soon as the
    // event loop runs, a longer one is counted down by CountDownDeferredCalls.
    TQueuedCall QueueProcDelayed(QObject* sender, qint32 delayMs, TNotifyProc proc,
                                 TCallGuard receiver = {});
    template <class T>
    requires std::derived_from<T, QObject> TQueuedCall
    QueueProcDelayed(QObject* sender, qint32 delayMs, T* receiver, void (T::*method)(QObject*)) {
        return QueueProcDelayed(sender, delayMs, BindMethod(receiver, method),
                                TCallGuard(receiver));
    }

    TQueuedCall QueueProcUndelayed(QObject* sender, TNotifyProc proc, TCallGuard receiver = {});

    // A call of proc with a script holder.
    template <class THolder>
    TQueuedCall QueueHolderCallback(THolder* holder,
                                    std::type_identity_t<std::function<void(THolder*)>> proc,
                                    TCallGuard receiver = {}) {
        return QueueItem(edcHolderCallback, {TCallGuard::Of(holder), receiver}, 0,
                         [holder, proc = std::move(proc)] { proc(holder); });
    }

    // A call of proc with an inverter, one of its request batches and whether
    // the batch succeeded.
    template <class TInv, class TBatch>
    TQueuedCall
    QueueReceptProc(TInv* inverter, TBatch* collection, bool ok,
                    std::type_identity_t<std::function<void(TInv*, TBatch*, bool)>> proc,
                    TCallGuard receiver = {}) {
        return QueueItem(
            edcReceptProc, {TCallGuard::Of(inverter), TCallGuard::Of(collection), receiver}, 0,
            [inverter, collection, ok, proc = std::move(proc)] { proc(inverter, collection, ok); });
    }

    // The handler of WM_MYMSG_DEFERREDCALL: runs the first due item, if any.
    // An exception the item raises is reported on the status line and in the
    // session log; the queue goes on with the next message.
    void RunDeferredCall();
    // The 300 ms housekeeping tick: counts the delays of waiting items down by
    // the elapsed milliseconds and posts one event for each item that falls due.
    void CountDownDeferredCalls(qint32 elapsedMs);
    // Dispatches events until the item has run (or was dropped), or closing
    // begins. Answers false.
    bool WaitForDeferredCall(const TQueuedCall& item);

    bool HasQueue() const { return m_queueExists; }
    // The end of the queue: the items left are freed without running.
    void FreeQueue();
    // A main window made after an earlier one was destroyed gets a queue
    // again (one program runs one main window; a test process several).
    void ReopenQueue() { m_queueExists = true; }
    qsizetype PendingCalls() const { return qsizetype(m_deferredCalls.size()); }
    // Whether an item waits for its delay to be counted down.
    bool HasDelayedCalls() const;
    qint32 LastCallNo() const { return m_lastCallNo; }

    // --- Status line, boxes and trace -----------------------------------------
    // Shows the text on the status line; with toLog 1 adds it to the session
    // log; then by box kind: 0 nothing, 1 a deferred information box, 2 a
    // deferred error box, 3 an information box now, 4 an error box now, 5 an
    // error box now in developer mode only. The service instance shows no box.
    void ShowStatusMsg(const QString& text, quint8 toLog = 0, qint32 boxKind = 0);
    // The last text shown with an error box (kinds 2 and 4), so that whoever
    // ends a long job because of it can say why; cleared by that job.
    QString LastErrorMessage;
    // Leaves the status line as it is.
    void ClearStatusMsg() {}
    // Developer trace: a counter given caps its call site at 16 lines.
    void DebugTrace(const QString& text, qint32* counter = nullptr);
    // Developer mode only: a trace line and an error box.
    void DebugPopup(const QString& text);
    qint32 TraceLineCount() const { return m_traceLines; }

    int MsgBox(const QString& text, const QString& caption, int flags);
    void ShowErrorBox(const QString& text);
    void ShowInfoBox(const QString& text);
    // The shared message dialog; without a prompt the text is logged and the
    // answer is 0 (no choice).
    int ShowMsgDefault(const QString& text, const QString& caption, int layout);
    // The file dialogs (see TUserPrompt); without a prompt the question is
    // logged and answered as cancelled (empty).
    QString AskOpenFileName(const QString& caption, const QString& folder, const QString& filter);
    QString AskSaveFileName(const QString& caption, const QString& file, const QString& filter);
    void AbortBatchScript();

    // --- Progress in the status bar -------------------------------------------
    // The progress window's model: these services own it, and it moves
    // their status-bar progress and status line. Long operations open their
    // layers in it; the progress window follows it.
    TProgressLayers& Progress() const { return *m_progress; }
    // Mode 1 announces the number of phases; mode 0 starts or advances the
    // progress of an owner. Only the current owner moves the bar.
    void UpdateProgress(quint8 mode, const void* owner, qint32 phases, qint32 maximum,
                        qint32 position);
    void EndProgress(const void* owner);
    void SkipProgressPhase() { ++m_phaseCount; }
    const void* ProgressOwner() const { return m_progressOwner; }
    // Monotonic milliseconds of the last progress call (for the idle check).
    qint64 LastProgressActivityMs() const { return m_lastProgressActivity; }

    // --- Other ----------------------------------------------------------------
    // The program's version text; "Unknown" when none was set.
    static QString GetVersionText();

    // --- Drive operation questions and notices ------------------------------
    // The "Stopping inverter..." question; Cancel without a prompt.
    int ConfirmStopInverter(const QString& text, const QString& details);
    // The read confirmation; without a prompt an OK/Cancel box's default (OK).
    int ConfirmRead(const QString& text);
    // The APPG notice; logged only without a prompt.
    void ShowAppgNotice(const QString& text, const QStringList& params);
    // A write refused now (the drive runs): the text goes to the status line,
    // the session log and the parameter-not-writeable window.
    void ShowParamNotWriteable(const QString& text);
    // The user is asked to stop a drive by hand: no busy cursor meanwhile.
    bool NormalCursor = false;

    // Adds a line to the session log (logLine); unheard, to the debug output.
    void LogLine(const QString& text);
    // The status lines shown so far (statusLine, heard or not), so that a job
    // can tell whether it said anything.
    qint32 StatusLineCount() const { return m_statusLines; }
    // The text the status line shows now.
    const QString& StatusText() const { return m_statusText; }

signals:
    // Show a text on the status line and repaint it at once.
    void statusLine(const QString& text);
    // Add a line to the session log.
    void logLine(const QString& text);
    // Add a line to the message-log window; the window puts the session log's
    // time stamp in front.
    void traceLine(const QString& line);
    // The status-bar progress bar.
    void progressMax(int maximum);
    void progressPosition(int position);
    void progressVisible(bool visible);
    // A running batch script is to end (AbortBatchScript); its owner ends it.
    void abortBatchScriptRequested();
    // The developer trace reached its line limit: the program is to close.
    void closeMainWindowRequested();

protected:
    bool event(QEvent* e) override;

private:
    template <class T> static TNotifyProc BindMethod(T* receiver, void (T::*method)(QObject*)) {
        return [receiver, method](QObject* sender) {
            (receiver->*method)(sender);
        };
    }
    TQueuedCall QueueItem(Enum_DeferredCallKind kind, std::vector<TCallGuard> guards, qint32 delay,
                          std::function<void()> call);
    TQueuedCall QueueSenderItem(Enum_DeferredCallKind kind, QObject* sender, TCallGuard receiver,
                                qint32 delay, TNotifyProc proc);
    void PostDeferredCall();
    void RunItem(TProcedureHolder& item);
    void StatusLine(const QString& text);
    // An error box about `complaint` was closed: when the status line still
    // shows it, it shows the state again (the last text that was no error,
    // when there was one).
    void ComplaintAnswered(const QString& complaint);
    void TraceLine(const QString& line);
    // Whether anyone listens to the signal.
    template <class... Args> bool Heard(void (TMainServices::*signal)(Args...)) const {
        return isSignalConnected(QMetaMethod::fromSignal(signal));
    }
    void SetBar(int maximum, int position);
    void SetBarPosition(int position);
    void SetBarVisible(bool visible);

    TClock& m_clock;
    std::unique_ptr<TProgressLayers> m_progress;
    TUserPrompt* m_prompt = nullptr;
    bool m_queueExists = true;
    QString m_statusText; // shown on the status line
    QString m_stateText;  // the last status text that was no error
    std::deque<std::unique_ptr<TProcedureHolder>> m_deferredCalls;
    qint32 m_nextCallNo = 0;
    qint32 m_lastCallNo = 0;
    qint32 m_traceLines = 0;
    qint32 m_statusLines = 0;

    const void* m_progressOwner = nullptr;
    qint32 m_phases = 0;
    qint32 m_phaseCount = 0;
    qint32 m_progressMax = 0;
    qint32 m_lastShown = 0;
    qint64 m_lastProgressActivity = 0;
};
