#pragma once

// The LED operator panel of a drive emulated on the PC: the state and the
// algorithms behind the "Classic Operator Panel" window. It is alternative
// communication client 3 of the inverter it is bound to: in each of its
// turns it sends one request (a block of the raw read-out, the bulk store,
// the display poll or a key), draws every display reading into its picture
// and lamps, and, in developer mode, runs the automatic range test that walks
// the panel through the parameters and compares what the drive shows with
// the definition.
//
// The window owns one and shows what it holds; tests drive it directly.
// Main thread only.

#include "comm/LedPanel.h"
#include "common/InverterValue.h"
#include "common/MainServices.h"
#include "drivemodel/InvClasses.h"
#include "inverter/AltCommHooks.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <unordered_map>

class TInverter;
class TInvParam;
class TInvCommDriver;

class TKT63Operator : public QObject, public TAltCommHooks {
    Q_OBJECT
public:
    // Key codes of the panel's keys (serial command 33h).
    static constexpr quint16 KeyRun = 0x0008;
    static constexpr quint16 KeyStop = 0x0004;
    static constexpr quint16 KeyFunc = 0x0200;
    static constexpr quint16 KeyStr = 0x0400;
    static constexpr quint16 KeyUp = 0x1000;
    static constexpr quint16 KeyDown = 0x2000;
    static constexpr quint16 KeyUpDown = 0xB000;
    // The size of the display picture.
    static constexpr int ImageWidth = PanelImageWidth;
    static constexpr int ImageHeight = PanelImageHeight;
    // The raw read-out: 64 KiB in blocks of 64 bytes from address 0.
    static constexpr int ReadOutBytes = 0x10000;
    static constexpr int ReadOutBlock = 64;
    // Time-outs in a row that stay without the standard reaction.
    static constexpr int TolaratedTimeouts = 3;

    // One parameter's record of the automatic test in one mode.
    struct RKplpTest {
        quint8 State = 0;
        qint32 Initial = -1;
        RInverterValue Low, High;
        qint32 Tries = 0;
        qint32 Aim = -1;
    };

    // The options of the automatic test (the window's controls).
    struct TAutoOptions {
        bool ReadOnlyCheckSingleParam = false;
        bool ReadOnlyCycle = true;
        bool FocusOnEachParam = false;
        bool WithWalkthrough = false;
        bool Pause = false;
    };

    // `inverters`: the context of the inverters the panel serves, where it
    // binds itself to its slot (nullptr: it gets no turns).
    explicit TKT63Operator(TInverterContext* inverters, QObject* parent = nullptr);
    ~TKT63Operator() override;

    // The classes whose panel this is (5, 6, 28 and 29); the main window's
    // menu entry is enabled for the same classes.
    static constexpr bool ServesClass(int invClass) {
        return invClass == eicR63P || invClass == eicKT63 || invClass == eicBEX_9 || invClass == eicKT85D;
    }
    // Binds to the inverter and takes slot 3 on it; false (and nothing
    // taken) for another class or nullptr.
    bool Bind(TInverter* inverter);
    // Gives slot 3 up (only while a project is open and the inverter is
    // still in the collection; `stillThere` says so).
    void Release(bool stillThere);
    TInverter* Inverter() const;

    // --- Keys
    // The key waits for the next turn; Up and Down go out with the chosen
    // repeat count (0: once).
    void PressKey(quint16 key);
    void SetRepeatCount(int count) { m_repeatCount = count; }
    int RepeatCount() const { return m_repeatCount; }
    quint16 PendingKey() const { return m_pendingKey; }
    int RemainingRepeats() const { return m_repeats; }
    void StartReadOut();
    void RequestBulkStore() { m_bulkStore = true; }
    bool ReadOutActive() const { return m_readRemaining > 0; }

    // --- Slot 3 hooks
    void AltCommTick() override;
    void AltCommReceived(const QByteArray& data) override;
    void AltCommFailed(bool& allowStdReaction) override;

    // --- What the window shows
    const QImage& Picture() const { return m_picture; }
    quint8 UnitLamps() const { return m_units; }
    quint8 StatusLamps() const { return m_status; }
    const QString& DecodedText() const { return m_decodedText; }
    const QStringList& LogLines() const { return m_log; }
    int ErrorCount() const { return m_errors; }
    // "Errors: n" and "ReadOnlyRoundruns:n"; empty after a reset.
    const QString& ErrorsText() const { return m_errorsText; }
    const QString& RoundsText() const { return m_roundsText; }

    // --- The automatic test
    TAutoOptions Options;
    void ResetAutoTest();
    void RunAutomatic();
    void StopAutomatic();
    // One step with the display text.
    void AutoStep(const QString& display);
    // The comparison dialog's count of differences (-1: the read failed).
    void CompareResult(int differences);
    // The repetitions for a distance to the aim (sets them on the pending
    // key); answers them, 0 when none are set.
    int RepeatByDistance(int distance);
    int Mode() const { return m_mode; }
    int State() const { return m_state[m_mode]; }
    void SetState(int state) { m_state[m_mode] = quint8(state); }
    TInvParam* CurrentParam() const { return m_param; }
    RKplpTest& TestOf(const TInvParam* param, int mode);

    // Lamp bits of the last reading, as the test reads them; tests set
    // them directly.
    void SetLamps(quint8 units, quint8 status) {
        m_units = units;
        m_status = status;
    }

signals:
    // The picture, the lamps, the decoded text or the counters changed.
    void Changed();
    void LogAdded(const QString& line);
    // The test wants the drive's values compared with the program's (the
    // main window's "Compare with inverter"), and later that dialog closed.
    void CompareRequested();
    void CompareCloseRequested();

private:
    TInvCommDriver* Driver() const;
    void AskForTurn(int ticks);
    void Log(int kind, const QString& text);
    QString Prefix() const;
    void Press(quint16 key) { m_pendingKey = key; }
    bool PrgLit() const;
    void CheckValue(qint32 value);
    void CheckUnit();
    void FindLow(RKplpTest& r, qint32 value);
    void FindHigh(RKplpTest& r, qint32 value);
    void StepInsideParam(const QString& display);
    void EnterParam(const QString& display);
    bool HasMenu() const;

    TInverter* m_inverter = nullptr;
    TCallGuard m_inverterGuard;
    // Binds this client's hooks to its slot in the inverters' context.
    TAltClientBinding m_altBinding;
    quint16 m_pendingKey = 0;
    int m_repeats = 0;
    int m_repeatCount = 0;
    int m_readAddress = 0;
    int m_readRemaining = 0;
    int m_blockSize = ReadOutBlock;
    bool m_bulkStore = false;
    bool m_keySent = false; // the request in flight is a key
    int m_timeoutsInRow = 0;

    QImage m_picture;
    quint8 m_units = 0;
    quint8 m_status = 0;
    QString m_decodedText;
    QStringList m_log;

    int m_mode = 0;
    std::array<quint8, 3> m_state{};
    std::array<TInvParam*, 3> m_startParam{};
    std::array<bool, 3> m_firstPass{true, true, true};
    TInvParam* m_param = nullptr;
    int m_lastDistance = 0;
    qint32 m_value = 0;
    bool m_decoded = false;
    int m_rounds = 0;
    int m_errors = 0;
    QString m_errorsText, m_roundsText;
    std::unordered_map<const TInvParam*, std::array<RKplpTest, 3>> m_tests;
};
