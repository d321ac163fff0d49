#pragma once

// The remote operator panel's master: reaches a parameter that the drive
// shows only on its 16-character panel display by pressing the panel's keys
// (serial commands 09h/23h) and reading the display back (0Ah), then reads
// the value off the display or sets it digit by digit (or menu entry by menu
// entry) and stores it.
//
// The walk is driven by the communication driver: after every reply it calls
// Step (then SetValue while a value is written); each call sends at most one
// key or display read through the driver and answers whether it did. The
// driver keeps the last display reading (DisplayText, DisplayStatus,
// NewDisplayReading); the master takes it from there.
//
// Main thread only.

#include "comm/KPXPattern.h"

#include <QString>
#include <QStringList>

#include <functional>

class TInvCommDriver;
class TInvParam;

class TKPXMaster {
public:
    // A walk gives up after this many steps, a value change after this many
    // calls: the master never presses keys for ever.
    static constexpr int MaxWalkSteps = 100;
    static constexpr int MaxValueSteps = 100;

    enum TMode { ModeUnknown = 0, ModeMonitor = 1, ModeFunction = 2 };

    explicit TKPXMaster(TInvCommDriver& driver);

    // Starts a walk to the parameter: clears the walk and value-change state
    // and takes the parameter's display pattern and decimal places.
    void Reset(TInvParam* param);
    // One step of the walk; true when a key or a display read went out,
    // false when the walk found the parameter (Found) or gave up.
    bool Step();
    // One step of the value change to target; true when a key or a display
    // read went out, false when it ended (Succeeded tells how).
    bool SetValue(qint32 target);

    // The value on the display by the parameter's pattern (-1 for a menu
    // text no entry has); the decimals seen are kept for ValueEquals.
    qint32 ReadValue(const QString& display);
    bool ValueEquals(qint32 target, qint32 read, int displayDecimals) const;
    // Updates the learned order of function numbers (function mode only) and
    // reports the table to OnLearned.
    void Learn(int mode, qint32 previous, qint32 current);

    TInvParam* Param() const { return m_param; }
    const TKPXPattern& Pattern() const { return m_pattern; }
    bool Found() const { return m_found; }
    bool GaveUp() const { return m_steps > MaxWalkSteps; }
    bool Succeeded() const { return m_success; }
    int Steps() const { return m_steps; }
    int Mode() const { return m_mode; }
    qint32 TargetNumber() const { return m_targetNumber; }
    const TKPXNavigation& Navigation() const { return m_nav; }
    bool ShortcutAllowed() const { return m_shortcutAllowed; }

    // The look-up list of the protocol test window: one line per entry of the
    // learned table.
    std::function<void(const QStringList& lines)> OnLearned;

    // The walk's target of a kpxfunction text: "mon"/"2mon" monitor mode,
    // "Fnn"/"2Fnn" function nn (-1 when unreadable); no text: no target.
    static void ParseTarget(const QString& kpxFunction, int& mode, qint32& number);
    // Whether the display template asks for a RIGHT press once the display
    // shows the parameter.
    static bool NeedsRight(const QString& templ);
    // The function number a 16-character display shows ("F-" and two
    // digits); -1 when it shows none.
    static qint32 DisplayFunctionNumber(const QString& display);

private:
    bool PressKey(quint16 key);
    bool ReadDisplay();
    bool TakeReading(QString& display);

    TInvCommDriver* m_driver;
    TInvParam* m_param = nullptr;
    TKPXPattern m_pattern;
    int m_decimals = 0;
    int m_targetMode = ModeUnknown; // 0: no target (no kpxfunction)
    qint32 m_targetNumber = -1;
    bool m_rightNeeded = false;

    int m_steps = 0;
    bool m_found = false;
    int m_mode = ModeUnknown;
    qint32 m_current = -1;
    qint32 m_predicted = -1;
    int m_readingsInRow = 0;
    int m_fastUp = 0;
    int m_presses = 0;
    bool m_entering = false;
    bool m_rightPressed = false;
    bool m_readNext = false;
    int m_displayDecimals = -1;
    bool m_shortcutAllowed = true;

    QString m_display;
    quint8 m_status = 0;
    QString m_changeDisplay;

    int m_pendingUp = 0;
    int m_pendingDown = 0;
    int m_digitBracket = -1; // ordinal of the digit bracket being set; -1 none
    bool m_adjust = false;
    bool m_strNext = false;
    bool m_success = false;
    int m_valueSteps = 0;

    TKPXNavigation m_nav;
};
