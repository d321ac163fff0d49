#pragma once

// The initialisation assistant without its widgets: resets a drive to its
// factory settings. The user chooses what to clear (trip history, all
// parameters, the sequence program) and, where the drive has them, a new
// B049 setting or operating mode; after Start (the dialog has closed by
// then) the assistant checks that the drive is stopped and not tripped, runs
// the sequencer's initialisation procedure for the extra options, writes the
// initialisation mode and the trigger and re-reads the settings. It is
// alternative communication client 7 of its inverter: the writes run in the
// slot's turns, the trigger's pause is a post-delay of the driver.
//
// The dialog owns one and shows what it holds; tests drive it directly.
// Main thread only.

#include "common/MainServices.h"
#include "inverter/AltCommHooks.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>

class TInverter;
class TInvParam;
class TInvCommDriver;
class TParamCollection;
class TBatchScript;
class TSMngr;

// What the initialisation assistant asks of whoever owns the procedure
// manager and the batch script (the session).
class TAsisInitInvOwner {
public:
    virtual ~TAsisInitInvOwner() = default;
    // The procedure manager: its identification job stops on Cancel, its
    // initialisation procedure sets the options. nullptr: none.
    virtual TSMngr* Procedures() const = 0;
    // The running batch script (nullptr: none): a script's initialisation
    // is started, moved on and ended by the assistant.
    virtual TBatchScript* Script() const = 0;
    // Runs the initialisation procedure for the options (the drive mode for
    // B049 and the operating mode, each -1 when not chosen) and calls `done`
    // when it went through, while `guard` lives; false when none could start.
    // By default the procedure manager's (none without a manager).
    virtual bool RunInitProcedure(TInverter* inverter, qint32 driveMode, qint32 operatingMode,
                                  bool clearCalibration, std::function<void()> done, TCallGuard guard);
};

// What the assistant works with: its owner (nullptr: none, so no procedure
// manager and no batch script).
struct TAsisInitInvContext {
    TAsisInitInvOwner* Owner = nullptr;
};

class TAsisInitInv : public QObject, public TAltCommHooks {
    Q_OBJECT
public:
    // The post-write pause of the trigger on the drives that take the mode
    // and the trigger from their LED panel, and the extra pause of a
    // sequence-program clear.
    static constexpr qint32 PanelTriggerPauseMs = 2000;
    static constexpr qint32 SequenceProgramPauseMs = 2000;
    // How long a batch script's dialog waits before it starts by itself.
    static constexpr qint32 ScriptAutoStartMs = 1500;

    struct TCheck {
        bool Checked = false;
        bool Enabled = true;
        bool Visible = true;
    };
    // A check box with a drop-down list below it.
    struct TOptionPair {
        TInvParam* Param = nullptr;
        QString Caption;
        TCheck Box{false, true, false};
        QList<QPair<qint32, QString>> Items; // item value, text
        int Selected = 0;
        bool ListEnabled = false;
        bool Exists() const { return Param != nullptr; }
        qint32 SelectedValue() const {
            return Selected >= 0 && Selected < Items.size() ? Items.at(Selected).first : -1;
        }
    };

    using TContext = TAsisInitInvContext;

    // `services`: the status line, trace, progress and deferred-call queue
    // it works with. `inverters`: the context of the inverters it
    // initialises, where it binds itself to its slot (nullptr: it gets no
    // turns).
    TAsisInitInv(TMainServices& services, TInverterContext* inverters, TContext context = {},
                 QObject* parent = nullptr);
    ~TAsisInitInv() override;

    // Whether the inverter's class can be initialised at all.
    static bool ServesInverter(const TInverter* inverter);
    // Every show: the options of the inverter; binds it and takes slot 7
    // when its class can be initialised (false otherwise, nothing taken).
    bool Prepare(TInverter* inverter);
    TInverter* Inverter() const;

    // --- The choices
    TCheck TripHistory, AllParams, SequenceProgram, Calibration{false, true, false};
    TOptionPair B049Option, OperatingModeOption;
    void SetTripHistory(bool on);
    void SetAllParams(bool on);
    void SetSequenceProgram(bool on);
    void SetCalibration(bool on);
    void SetB049Checked(bool on);
    void SetOperatingModeChecked(bool on);
    void SelectB049(int index);
    void SelectOperatingMode(int index);
    bool StartEnabled() const { return m_startEnabled; }
    bool B049Allowed() const { return m_b049Allowed; }
    // The initialisation mode the boxes give (0..4) and the trigger's pause.
    int ChosenMode() const;
    qint32 TriggerPauseMs(int mode) const;
    // The warning above the options.
    QString Warning() const;
    // The dialog hides Start and starts itself: a batch script asked for
    // the initialisation with its mode (2, 3, 4 or anything else for the
    // trip history only).
    void PresetFromScript(int scriptMode);
    // The mode of a batch script that waits for the dialog (-1: none).
    int WaitingScriptMode() const;
    bool StartVisible() const { return m_startVisible; }

    // Start: the dialog has closed, the procedure runs in the slot's turns.
    void Start();
    // Cancel: nothing more happens (a running identification job stops).
    void Cancel();

    // --- Slot 7 hooks
    void AltCommTick() override;
    void AltCommReceived(const QByteArray& data) override;
    void AltCommFailed(bool& allowStdReaction) override;

    int Step() const { return m_step; }
    TParamCollection* StatusBatch() const { return m_statusBatch; }
    int Mode() const { return m_mode; }
    // The drive's operating mode as found (-1 no parameter, -2 no value).
    qint32 FoundOperatingMode() const { return m_foundOperatingMode; }
    // The parameters the mode and the trigger are written to.
    TInvParam* ModeParam() const;
    TInvParam* TriggerParam() const;

signals:
    void Changed();
    // The dialog starts by itself (a batch script waits for it).
    void AutoStartRequested();

private:
    TInvCommDriver* Driver() const;
    // The batch script when it waits for the assistant at one of the steps.
    TBatchScript* ScriptAt(std::initializer_list<qint32> steps) const;
    void UpdateStart();
    void UpdateB049Option();
    void RunStateChecked(bool ok);
    void InitProcedureDone();
    void Finish();

    TMainServices& m_services;
    TContext m_context;
    TInverter* m_inverter = nullptr;
    TCallGuard m_inverterGuard;
    // Binds this client's hooks to its slot in the inverters' context.
    TAltClientBinding m_altBinding;
    QMetaObject::Connection m_receptConnection;
    TParamCollection* m_statusBatch = nullptr;
    int m_step = 0;
    int m_mode = 0;
    bool m_b049Allowed = true;
    bool m_startEnabled = false;
    bool m_startVisible = true;
    bool m_b049Preset = false;
    bool m_operatingModePreset = false;
    qint32 m_foundOperatingMode = -1;
    std::function<void()> m_followUp;
};
