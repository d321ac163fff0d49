#pragma once

// The control bar of one inverter, without its widgets: the commands (mode,
// read, write, store, run, stop, remote control, setpoint), the marks they
// leave on the inverter while they run, the enabled state of every command
// and what the bar's lamps and displays show. Every inverter of the project
// has one; the bar widget of the floating control-bar window shows the one of
// the inverter it is bound to and forwards its clicks here. The operation
// context makes the bars of its inverters and owns them
// (TOperationContext::ControlBar).
//
// A command handler takes a sender. A non-null sender is a user or a script
// pressing it: the handler forgets the communication errors shown for the
// inverter and, for commands that reach the drive, first identifies the
// connected drive (the check-label procedure), which calls the handler again
// with a null sender. A null sender means "continue".

#include "inverter/Inverter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QStringList>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class TParamCollection;
class TInvParam;
class TMainServices;
class TOperationContext;

// The commands of the bar, which the main window's actions mirror.
enum Enum_CBCommand : quint8 {
    ecbDirect = 0,
    ecbOnLine,
    ecbOffLine,
    ecbRead,
    ecbWrite,
    ecbStore,
    ecbRunFw,
    ecbRunRev,
    ecbStop,
    ecbCount
};

// One terminal lamp: the terminal's function and contact-type parameters
// (either may be nullptr), its label and what it shows.
struct TLeddat {
    TInvParam* Function = nullptr;
    TInvParam* Contact = nullptr;
    QString Label;
    quint8 State = 0; // 0 disabled, 1 unlit, 2 lit
};

class TInvControlBar : public QObject {
    Q_OBJECT
public:
    // Poll interval while replies come, and the first poll after On-line.
    static constexpr qint32 PollAfterReplyMs = 100;
    static constexpr qint32 FirstPollMs = 2000;
    static constexpr qint32 PollRetryMs = 7000;
    static constexpr qint32 SetpointSendDelayMs = 2000;

    // The bar asks `operation` about the project, the selection and the
    // batch script and announces there what the windows are to do.
    TInvControlBar(TInverter* inverter, TOperationContext& operation);

    TInverter* Inverter() const { return m_inv; }

    // --- Marks the commands leave on the inverter while they run
    bool ReadBeforeWrite = false;
    bool StopBeforeStore = false;
    bool SetpointSent = false;
    bool RunCommandSent = false;
    bool ReadingActualSettings = false;
    bool SkipSecondRead = false;
    qint32 PollCountdown = 0; // ms to the next status poll
    void ClearOperationMarks();

    // --- What the bar shows
    quint8 PressedMode = eolmOffLine; // the mode button pressed
    bool Idle = false;
    bool Enabled[ecbCount] = {};
    bool RemoteGroupEnabled = false;
    bool ConfigRemoteEnabled = false;
    bool SetFreqEnabled = false;
    bool RemoteRun = false;  // the run source gives the tool the run command
    bool RemoteFreq = false; // the frequency source takes the tool's setpoint
    bool LampStoreNeeded = false;
    bool LampAppgNeeded = false;
    bool LampOnLine = false;
    bool LampDirect = false;
    bool LampSto = false;
    bool LampTrip = false;
    bool TripDisabled = true;
    bool OnLineLook = false; // displays in normal colour (else shadowed)
    QString RunStateText = QStringLiteral("--");
    QString ActiveSetText;
    bool ActiveSetEnabled = false;
    bool FrequencyValid = false;
    double Frequency = 0;
    QString SetpointText = QStringLiteral("0");
    qint32 LastSetpoint = 0;
    qint32 SendCountdown = 0;
    int LastActiveSet = -1;
    bool SetpointRefresh = false;

    // --- Terminal lamps (made on first need for the model bound then);
    // terminal 1 first.
    std::vector<TLeddat> InputLamps;
    std::vector<TLeddat> OutputLamps;
    int InputLimit = 0;  // how many lamps of the row may light
    int OutputLimit = 0;
    bool InputRowEnabled = false;
    bool OutputRowEnabled = false;
    void CreateTerminalLeds();
    void ShowTerminalStates();
    // A function's text as a lamp label: the part before a ':' at the third,
    // fourth or fifth character, else the whole text.
    static QString TerminalLabel(const QString& text);

    // --- Commands
    void btDirectOnLineClick(QObject* sender);
    void btSimpleOnLineClick(QObject* sender);
    void btOffLineClick(QObject* sender);
    void btReadAllUSClick(QObject* sender);
    void btWriteUserSettingsClick(QObject* sender);
    void btStoreClick(QObject* sender);
    void btRunFwdClick(QObject* sender);
    void btRunRevClick(QObject* sender);
    void btStopClick(QObject* sender);
    void btConfigRemoteClick(QObject* sender);
    // The up/down of the setpoint (up true) and leaving the setpoint edit.
    void udSetFreqClick(bool up);
    void SetpointEdited(const QString& text);
    void ClampSetpoint();
    void Execute(Enum_CBCommand command, QObject* sender);

    void GoOffLine(bool ask);
    // Sends the store command; the callback gets true when the store failed.
    void StoreIntoEE(std::function<void(bool failed)> callback);
    void CompareForDirectMode(bool ask);
    void SwitchToOnLineNow();
    void SendSetpoint();

    // --- Periodic work
    // The timed part of the bar's work, on the session's housekeeping tick:
    // the status poll of an on-line inverter and the setpoint's send
    // countdown. What the bar shows follows signals instead (QueueFollow).
    void Tick(qint32 elapsedMs);
    // Works out the commands' states, the lamps and the on-line look once on
    // the next turn of the event loop (however often it is asked before),
    // and announces Changed when any of it changed. The bar asks for it
    // itself when its inverter announces a change of what it reads; its
    // context asks for it when another inverter's mode or connection
    // changed (a port or address shared with an on-line inverter blocks the
    // commands).
    void QueueFollow();
    void NotifyCommReceptAccomplished(TParamCollection* recept);
    void UpdateActionStates();
    // Why a command that the bar disables cannot run now (empty when it can),
    // for the status line when its key is pressed anyway.
    QString BlockedReason(Enum_CBCommand command) const;
    void RefreshOnLineLook();
    void PressModeButton(quint8 mode);
    // Goes back to the on-line mode before a write or a change to Direct
    // (eolmOnLine, else off-line), pressed from the deferred-call queue as
    // by the user; no wizard waits for Direct mode from then on.
    void ReapplyMode(quint8 mode);

    // The run-state text for the direction value (none: no value), the run
    // state (0 unknown, 1 stopped, 2 running) and the status word.
    static QString RunStateFor(std::optional<qint32> direction, int runState,
                               bool stopFromStatus, qint32 status, qint32 fwValue,
                               qint32 rvValue);

    // The setpoint parameter of the active motor set and the frequency-source
    // parameter; either may be nullptr.
    TInvParam* SetpointParam() const;
    TInvParam* SourceParam() const;

signals:
    // Something the bar shows (its commands' states among it) has changed.
    void Changed();

private:
    // What the bar shows, to tell whether a change of state changed any of it.
    struct TShown {
        quint8 PressedMode = 0;
        bool Idle = false;
        std::array<bool, ecbCount> Enabled{};
        std::array<bool, 17> Flags{};
        QStringList Texts;
        double Frequency = 0;
        std::vector<std::pair<quint8, QString>> Lamps;
        bool operator==(const TShown&) const = default;
    };
    TShown Shown() const;

    void Follow();
    bool Identify(void (TInvControlBar::*handler)(QObject*));
    void ResetShownErrors();
    void FinishWrite(int result, const QList<TInvParam*>& toWrite, bool writeVexo);
    void AfterStoreThenOffLine(bool failed);
    void SendRunCommand(qint32 direction);
    void RunClick(QObject* sender, qint32 direction, void (TInvControlBar::*handler)(QObject*));
    bool PortConflict() const;
    void RecomputeRemoteFlags();
    void ShowActiveSetAndSetpoint();
    qint32 ParseSetpoint(bool& ok) const;
    qint32 ClampToRange(qint32 value, bool allowZero) const;
    void ShowSetpoint(qint32 value);

    TInverter* m_inv;
    TCallGuard m_guard;
    // The context the bar was made with, which owns the bar.
    TOperationContext& Op() const { return m_op; }
    // The services of its context, through which the bar reaches the user.
    TMainServices& Services() const;
    TOperationContext& m_op;
    bool m_idleBefore = false;
    bool m_followQueued = false;
    TShown m_lastShown; // as Changed last announced it
};
