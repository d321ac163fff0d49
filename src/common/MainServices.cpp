/*
 * Queues calls and message boxes to run later from the Qt event loop, and routes status texts,
 * questions and progress to a prompt, to signal listeners or to the debug output. A queued item
 * goes through QueueItem into one deque; a posted event brings control back through event() to
 * RunDeferredCall, which checks the item's guards and hands it to RunItem. Delayed items get their
 * event from CountDownDeferredCalls instead, so they wait until something calls it regularly.
 * ShowStatusMsg ties the parts together: it writes the status line, may log, and opens a box at
 * once or through the same queue. Progress calls share an owner, a phase count and the last shown
 * position, and expect UpdateProgress to start an owner before EndProgress releases it.
 */
#include "common/MainServices.h"

#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/PrivateMessages.h"
#include "common/ProgressLayers.h"
#include "common/UserPrompt.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <algorithm>
#include <array>
#include <exception>

namespace {

// The buttons of each box type, first to last.
constexpr std::array<std::array<int, 3>, 6> BoxButtons{{
    {IDOK, 0, 0},                 // MB_OK
    {IDOK, IDCANCEL, 0},          // MB_OKCANCEL
    {IDABORT, IDRETRY, IDIGNORE}, // MB_ABORTRETRYIGNORE
    {IDYES, IDNO, IDCANCEL},      // MB_YESNOCANCEL
    {IDYES, IDNO, 0},             // MB_YESNO
    {IDRETRY, IDCANCEL, 0},       // MB_RETRYCANCEL
}};

// Number of trace lines after which the main window closes.
constexpr qint32 TraceLineLimit = 20000;

} // namespace

// The low four bits pick the row of buttons and bits 8 to 11 the default button, counted from 0.
// MB_YESNO | MB_DEFBUTTON2 is 0x104: row 4, index 1, so the answer is IDNO. An unknown box type
// answers IDOK.
int DefaultBoxAnswer(int flags) {
    const int type = flags & 0x0F;
    if (type >= int(BoxButtons.size()))
        return IDOK;
    const auto& buttons = BoxButtons[size_t(type)];
    const int index = (flags >> 8) & 0x0F;
    // A zero marks a button the box does not have. MB_OK | MB_DEFBUTTON2 asks for the second
    // button of a one-button box and falls through to the first, IDOK.
    if (index < 3 && buttons[size_t(index)] != 0)
        return buttons[size_t(index)];
    return buttons[0];
}

bool TCallGuard::Alive() const {
    switch (m_kind) {
    case Watch::Nothing:
        return true;
    case Watch::Object:
        return !m_object.isNull();
    case Watch::Shared:
        return !m_shared.expired();
    }
    return false;
}

TMainServices::TMainServices(TClock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_progress(std::make_unique<TProgressLayers>()) {
    m_progress->Services = this;
}

// Defined here and not in the header, because the unique_ptr needs the complete TProgressLayers
// type to delete it. Items still queued are freed without running.
TMainServices::~TMainServices() = default;

// --- Deferred-call queue ---------------------------------------------------------

TQueuedCall TMainServices::QueueItem(Enum_DeferredCallKind kind, std::vector<TCallGuard> guards,
                                     qint32 delay, std::function<void()> call) {
    if (!m_queueExists)
        return {};
    auto item = std::make_unique<TProcedureHolder>();
    item->Kind = kind;
    item->Call = std::move(call);
    item->Guards = std::move(guards);
    // Only edcProcDelayed keeps its delay; for other kinds, and for negative values, it becomes 0
    // and the item is due at once.
    item->Delay = kind == edcProcDelayed && delay > 0 ? delay : 0;
    item->CallNo = m_nextCallNo++;
    // The number is copied out before the item is moved into the queue, as `item` is empty after
    // that.
    const TQueuedCall queued{true, item->CallNo};
    const bool due = item->Delay == 0;
    // An item that must wait gets no event here; CountDownDeferredCalls posts it when the delay
    // has run out. Posting only marks work for the event loop, so no item runs before this method
    // returns.
    m_deferredCalls.push_back(std::move(item));
    if (due)
        PostDeferredCall();
    return queued;
}

TQueuedCall TMainServices::QueueSenderItem(Enum_DeferredCallKind kind, QObject* sender,
                                           TCallGuard receiver, qint32 delay, TNotifyProc proc) {
    // The sender travels as a QPointer; a sender given but gone by the time the
    // item runs drops the item through its guard.
    QPointer<QObject> watched(sender);
    // A null sender gives an empty guard, so the call still runs and proc receives null. A sender
    // that was given and then destroyed fails its guard, so proc never sees null in its place.
    return QueueItem(kind, {TCallGuard(sender), std::move(receiver)}, delay,
                     [watched, proc = std::move(proc)] { proc(watched.data()); });
}

TQueuedCall TMainServices::QueueProc(QObject* sender, TNotifyProc proc, TCallGuard receiver) {
    return QueueSenderItem(edcProc, sender, std::move(receiver), 0, std::move(proc));
}

TQueuedCall TMainServices::QueueProcDelayed(QObject* sender, qint32 delayMs, TNotifyProc proc,
                                            TCallGuard receiver) {
    return QueueSenderItem(edcProcDelayed, sender, std::move(receiver), delayMs, std::move(proc));
}

TQueuedCall TMainServices::QueueProcUndelayed(QObject* sender, TNotifyProc proc,
                                              TCallGuard receiver) {
    return QueueProcDelayed(sender, 0, std::move(proc), std::move(receiver));
}

void TMainServices::PostDeferredCall() {
    // Qt takes ownership of a posted event and deletes it after delivery, so it must come from the
    // heap.
    QCoreApplication::postEvent(this, new QEvent(WM_MYMSG_DEFERREDCALL));
}

bool TMainServices::event(QEvent* e) {
    if (e->type() == WM_MYMSG_DEFERREDCALL) {
        RunDeferredCall();
        return true;
    }
    // Other events must reach QObject, which handles deferred deletion and queued signal calls
    // there.
    return QObject::event(e);
}

void TMainServices::RunDeferredCall() {
    // An event may still arrive after FreeQueue or once closing has begun. It is used up without
    // effect, and while closing the items simply stay in the queue.
    if (!m_queueExists || Closing)
        return;
    for (auto it = m_deferredCalls.begin(); it != m_deferredCalls.end();) {
        // A waiting item is passed over, so a due item queued after it can run first. Items that
        // are due keep their queue order.
        if ((*it)->Delay > 0) {
            ++it;
            continue;
        }
        // The item leaves the queue before it runs, so that a modal window
        // opened by the call may run further items without running it twice.
        std::unique_ptr<TProcedureHolder> item = std::move(*it);
        m_deferredCalls.erase(it);
        // The number is recorded before the guards are checked, so a dropped item also counts as
        // the last call.
        m_lastCallNo = item->CallNo;
        bool alive = true;
        for (const TCallGuard& guard : item->Guards)
            alive = alive && guard.Alive();
        if (alive) {
            RunItem(*item);
            return;
        }
        // An object the call needs has gone: drop the item and try the next due one.
        qInfo("Deferred call %d dropped: its object no longer exists", int(item->CallNo));
        // Erasing from a deque invalidates its iterators, so the search starts again at the front.
        // A dropped item thus does not use up the event; a later event that finds nothing due does
        // nothing.
        it = m_deferredCalls.begin();
    }
}

void TMainServices::RunItem(TProcedureHolder& item) {
    QString failure;
    try {
        if (item.IsBox) {
            // The flag is read when the box is due, not when it was queued. In a service instance
            // the item is used up without showing anything.
            if (!ServiceInstance) {
                if (item.BoxKind == 1) {
                    ShowInfoBox(item.BoxText);
                } else {
                    ShowErrorBox(item.BoxText);
                    ComplaintAnswered(item.BoxText);
                }
            }
        } else if (item.Call) {
            item.Call();
        }
        return;
    } catch (const EQvError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    // Nothing may leave the event loop's handler: the failure is reported and
    // the queue carries on.
    ShowStatusMsg(QStringLiteral("Deferred call %1 failed: %2").arg(item.CallNo).arg(failure), 1,
                  0);
}

// Each item is counted down by the time its caller reports. With a delay of 500 and steps of 300
// ms, the first step leaves 200 and the second makes it due, so it can run up to one step late.
void TMainServices::CountDownDeferredCalls(qint32 elapsedMs) {
    if (!m_queueExists)
        return;
    for (auto& item : m_deferredCalls) {
        // An item at 0 already has its event; counting it again would post a second one.
        if (item->Delay <= 0)
            continue;
        item->Delay -= elapsedMs;
        if (item->Delay <= 0) {
            item->Delay = 0;
            PostDeferredCall();
        }
    }
}

bool TMainServices::HasDelayedCalls() const {
    if (!m_queueExists)
        return false;
    for (const auto& item : m_deferredCalls)
        if (item->Delay > 0)
            return true;
    return false;
}

// The return value says nothing about the outcome: it is false for an item that was never queued,
// one that ran and one that was dropped.
bool TMainServices::WaitForDeferredCall(const TQueuedCall& item) {
    if (!item)
        return false;
    // The item is done once it has left the queue (run or dropped). Comparing
    // with the last run number alone would take the very first item (number 0)
    // for done before it ran, as the last number also starts at 0.
    auto done = [&] {
        // An item is taken out of the queue before its call starts, so a wait made from inside a
        // running call sees that call as done.
        for (const auto& queued : m_deferredCalls)
            if (queued->CallNo == item.CallNo)
                return false;
        return true;
    };
    while (!done() && !Closing && m_queueExists) {
        // Dispatching here can run other queued items and any other pending event, so callers must
        // expect state to change during the wait. The short sleep below keeps the loop from using
        // a full processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!done())
            QThread::msleep(5);
    }
    return false;
}

void TMainServices::FreeQueue() {
    m_queueExists = false;
    // Events already posted stay with Qt; RunDeferredCall ignores them while the queue is closed.
    // Call numbers are not reset, so numbers held by callers stay distinct if the queue is
    // reopened.
    m_deferredCalls.clear();
}

// --- Status line, boxes and trace ---------------------------------------------------

void TMainServices::StatusLine(const QString& text) {
    ++m_statusLines;
    m_statusText = text;
    if (Heard(&TMainServices::statusLine))
        emit statusLine(text);
    else
        qInfo().noquote() << "Status:" << text;
}

void TMainServices::LogLine(const QString& text) {
    if (Heard(&TMainServices::logLine))
        emit logLine(text);
    else
        qInfo().noquote() << "Log:" << text;
}

void TMainServices::TraceLine(const QString& line) {
    if (Heard(&TMainServices::traceLine))
        emit traceLine(line);
    else
        qDebug().noquote() << line;
}

void TMainServices::ComplaintAnswered(const QString& complaint) {
    // The error was seen and acknowledged in its box (and stays in the
    // log): the status line goes back to the state it showed before (when
    // it showed one).
    if (m_statusText == complaint && !m_stateText.isEmpty() && m_stateText != complaint)
        StatusLine(m_stateText);
}

// With "Ready" shown by kind 0 and then "Failed" by kind 4, the state text stays "Ready" and comes
// back when the error box closes.
void TMainServices::ShowStatusMsg(const QString& text, quint8 toLog, qint32 boxKind) {
    StatusLine(text);
    const bool complaint = boxKind == 2 || boxKind == 4 || boxKind == 5;
    // Kinds 2, 4 and 5 are complaints and leave the state text alone, so that ComplaintAnswered
    // has something to go back to. If another text has reached the status line meanwhile, that
    // newer text stays.
    if (!complaint)
        m_stateText = text;
    if (toLog == 1)
        LogLine(text);
    if (boxKind == 2 || boxKind == 4)
        LastErrorMessage = text;
    switch (boxKind) {
    case 1:
    case 2:
        if (m_queueExists) {
            QueueItem(edcMessageBox, {}, 0, {});
            // The item just queued is the last one, since QueueItem only appends and posts. Its
            // box fields are filled in here, before the event loop can reach it.
            TProcedureHolder& item = *m_deferredCalls.back();
            item.IsBox = true;
            item.BoxText = text;
            item.BoxKind = quint8(boxKind);
        }
        break;
    case 3:
        if (!ServiceInstance)
            ShowInfoBox(text);
        break;
    case 4:
        if (!ServiceInstance) {
            ShowErrorBox(text);
            ComplaintAnswered(text);
        }
        break;
    case 5:
        if (!ServiceInstance && DeveloperMode) {
            ShowErrorBox(text);
            ComplaintAnswered(text);
        }
        break;
    default:
        break;
    }
}

void TMainServices::DebugTrace(const QString& text, qint32* counter) {
    if (!DeveloperMode)
        return;
    // The counter belongs to the caller and must start at 0: values 0 to 15 let a line through,
    // which makes 16. It also rises while logging is switched off, so suppressed lines use up the
    // allowance.
    if (counter && *counter > 15)
        return;
    if (LoggingAllowed) {
        ++m_traceLines;
        TraceLine(QStringLiteral("_d_ ") + text);
        // Testing for equality makes the close request go out once, although later lines are still
        // traced and counted.
        if (m_traceLines == TraceLineLimit) {
            // Set before the signal, so a directly connected slot already finds it true.
            TraceLimitClosing = true;
            if (Heard(&TMainServices::closeMainWindowRequested))
                emit closeMainWindowRequested();
            else
                qWarning("Trace line limit reached; the main window would close now");
        }
    }
    if (counter)
        ++*counter;
}

void TMainServices::DebugPopup(const QString& text) {
    if (!DeveloperMode)
        return;
    const QString line = QStringLiteral("_DebugPopup: ") + text;
    TraceLine(line);
    ShowErrorBox(line);
}

// Without a prompt nothing blocks: the box is logged and answered by DefaultBoxAnswer, so the
// flags a caller passes also decide what happens in an unattended run.
int TMainServices::MsgBox(const QString& text, const QString& caption, int flags) {
    if (m_prompt)
        return m_prompt->MessageBox(text, caption, flags);
    const int answer = DefaultBoxAnswer(flags);
    qWarning().noquote()
        << QStringLiteral("Message box \"%1\": %2 (answered %3)").arg(caption, text).arg(answer);
    return answer;
}

int TMainServices::ShowMsgDefault(const QString& text, const QString& caption, int layout) {
    if (m_prompt)
        return m_prompt->MsgDefault(text, caption, layout);
    qWarning().noquote() << QStringLiteral("Message dialog \"%1\" (layout %2): %3 (answered 0)")
                                .arg(caption)
                                .arg(layout)
                                .arg(text);
    return 0;
}

QString TMainServices::AskOpenFileName(const QString& caption, const QString& folder,
                                       const QString& filter) {
    if (m_prompt)
        return m_prompt->OpenFileName(caption, folder, filter);
    qWarning().noquote() << QStringLiteral("Open file \"%1\" in %2 (%3): cancelled")
                                .arg(caption, folder, filter);
    return {};
}

QString TMainServices::AskSaveFileName(const QString& caption, const QString& file,
                                       const QString& filter) {
    if (m_prompt)
        return m_prompt->SaveFileName(caption, file, filter);
    qWarning().noquote() << QStringLiteral("Save file \"%1\" as %2 (%3): cancelled")
                                .arg(caption, file, filter);
    return {};
}

// The status line and log get the text in every case; the window needs a prompt and is left out in
// a service instance.
void TMainServices::ShowParamNotWriteable(const QString& text) {
    ShowStatusMsg(text, 1, 0);
    if (m_prompt && !ServiceInstance)
        m_prompt->ParamNotWriteable(text);
}

void TMainServices::AbortBatchScript() { emit abortBatchScriptRequested(); }

void TMainServices::ShowErrorBox(const QString& text) {
    MsgBox(text, GetMLText(mlDlgError), MB_OK | MB_ICONERROR);
}

void TMainServices::ShowInfoBox(const QString& text) {
    MsgBox(text, GetMLText(mlDlgInformation), MB_OK | MB_ICONINFORMATION);
}

// --- Progress --------------------------------------------------------------------

// The status-bar progress goes through the progress window's model, which
// moves both bars unless a progress layer with a scale of its own is shown.
void TMainServices::SetBar(int maximum, int position) {
    m_progress->SetMax(maximum);
    m_progress->SetPosition(position);
}

void TMainServices::SetBarPosition(int position) { m_progress->SetPosition(position); }

void TMainServices::SetBarVisible(bool visible) { m_progress->SetMainBarVisible(visible); }

// A run of three phases sets the bar to 300, 100 for each phase. In the second phase, position 25
// of 50 shows as 50 + 100 = 150. Without phases, the caller's own maximum and position are used.
void TMainServices::UpdateProgress(quint8 mode, const void* owner, qint32 phases, qint32 maximum,
                                   qint32 position) {
    // Stamped before any check, so a call that moves nothing still counts as activity.
    m_lastProgressActivity = m_clock.MonotonicMs();
    if (!m_progressOwner) {
        if (mode == 1) {
            m_phases = phases;
            m_phaseCount = 0;
        } else if (mode == 0) {
            // Mode 0 claims the bar for this owner until EndProgress. Mode 1 only stores the phase
            // count, leaving the bar free for the first owner.
            m_progressOwner = owner;
        }
        m_progressMax = maximum;
        if (m_phases >= 2 && m_phases <= 99)
            SetBar(m_phases * 100, m_phaseCount * 100);
        else
            SetBar(maximum, position);
        if (mode == 0)
            SetBarVisible(true);
        m_lastShown = 0;
        return;
    }
    // While the bar has an owner, calls from others and new phase announcements are ignored.
    if (owner != m_progressOwner || mode != 0)
        return;
    // The position must move forward within the range set at the start. The test for a maximum of
    // 0 or less also guards the divisions below.
    if (position < 0 || position > m_progressMax || position <= m_lastShown || m_progressMax <= 0)
        return;
    // The 64-bit product keeps large positions from overflowing. Steps of 2 percent or less are
    // skipped to spare repaints: with a maximum of 200 and 100 shown, 105 gives 2 and is skipped,
    // 106 gives 3 and is shown. The final position passes whatever its step.
    const qint64 stepPercent = qint64(position - m_lastShown) * 100 / m_progressMax;
    if (stepPercent <= 2 && position < m_progressMax)
        return;
    const qint64 shown = m_phases > 1
                             ? qint64(position) * 100 / m_progressMax + qint64(m_phaseCount) * 100
                             : qint64(position);
    SetBarPosition(int(shown));
    m_lastShown = position;
}

void TMainServices::EndProgress(const void* owner) {
    // Ending twice, or by someone who never got the bar, must not advance the phase count.
    if (!m_progressOwner || owner != m_progressOwner)
        return;
    m_lastProgressActivity = m_clock.MonotonicMs();
    m_progressOwner = nullptr;
    ++m_phaseCount;
    // With three phases the first two ends leave the bar visible for the next owner, and the third
    // hides it. Without phases the count goes from 0 to 1, which already counts as the last.
    const bool lastPhase = m_phaseCount >= m_phases;
    if (m_phases <= 1 || lastPhase) {
        SetBarVisible(false);
        SetBarPosition(0);
    }
    if (lastPhase) {
        // Cleared so that a following operation that announces no phases is not scaled by the old
        // ones.
        m_phases = 0;
        m_phaseCount = 0;
    }
}

// --- Other ------------------------------------------------------------------------

QString TMainServices::GetVersionText() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Unknown") : version;
}

// --- Drive operation questions and notices ---------------------------------------

int TMainServices::ConfirmStopInverter(const QString& text, const QString& details) {
    if (m_prompt)
        return m_prompt->StoppingInverter(text, details);
    qWarning().noquote() << QStringLiteral("Stopping inverter: %1 %2 (answered Cancel)")
                                .arg(text, details);
    // Cancel is the answer when nobody can be asked, so an unattended run does not confirm the
    // stop; ConfirmRead differs, as its box defaults to OK.
    return IDCANCEL;
}

int TMainServices::ConfirmRead(const QString& text) {
    if (m_prompt)
        return m_prompt->ConfirmRead(text);
    return MsgBox(text, QStringLiteral("Reading from Inverter"), MB_OKCANCEL | MB_ICONWARNING);
}

void TMainServices::ShowAppgNotice(const QString& text, const QStringList& params) {
    if (m_prompt)
        m_prompt->AppgNotice(text, params);
    else
        qInfo().noquote() << "APPG notice:" << text << params.join(QStringLiteral(", "));
}
