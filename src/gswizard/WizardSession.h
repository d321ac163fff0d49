#pragma once

// The command session a getting-started wizard runs with the program over
// the data server's wizard channel: ten items of "Sys.WizardInterface", a
// command text written to WizardTerminal (the program runs the command while
// it serves the write) and the replies read back from the result items. The
// session adds the parameters the wizard edits, reads their scaling, ranges,
// values and menus, writes their values into the program's result, and
// hears the exit signal the program gives when the user applied the result.
//
// Every write and read is checked: a command whose write or read fails
// stops there with an error box naming the item, so that a value never goes
// to another parameter than the one meant. Widget-free; the wizard window
// shows what it gets and answers ParameterChanged and CloseRequested. Main
// thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class TMainServices;
class TOPCEngine;
class TOPCServerLink;
class TOPCTag;

// One drive parameter the wizard edits, as the program describes it.
struct RWizParam {
    QString Code;
    // The program's number for the parameter in the result; 0: the active
    // inverter has no such parameter (it is then never written).
    qint32 TagId = 0;
    // Raw value = shown value × magnifier.
    qint32 Magnifier = 1;
    qint32 RangeHigh = 0;
    qint32 RangeLow = 0;
    // 0 is accepted below RangeLow.
    bool RangeLowWithZero = false;
    // The user was told that the inverter lacks it (once per parameter and
    // show).
    bool ValueNilShown = false;
};

// One entry of a parameter's menu.
struct RWizMenuEntry {
    QString Text;
    qint32 Value = 0;
};

class TWizardSession : public QObject {
    Q_OBJECT
public:
    // The session's items, in the order they are added.
    enum EItem {
        wiTerminal,
        wiResultStr,
        wiResultNum0,
        wiResultNum1,
        wiResultNum2,
        wiResultNum3,
        wiTagID,
        wiTagVal,
        wiPing,
        wiExit,
        wiCount
    };
    static QString ItemId(EItem item);

    enum class EStart {
        Ready,
        // No connection to the data server: the wizard ends at once.
        NotConnected,
        // The program does not serve the wizard channel to this client (the
        // not-ready box was shown): the wizard ends.
        NotReady,
    };
    // The exit code the wizard program ends with after a start.
    static int ExitCodeOf(EStart result);

    // `services`: the boxes the session shows.
    explicit TWizardSession(TMainServices& services, QObject* parent = nullptr);
    ~TWizardSession() override;

    // The text of the not-ready box; empty: the form text mlQVNotReady.
    QString FixedNotReadyText;

    // The window's first show: the session counts as started from here on;
    // connects over `link` and adds the ten items. Not ready: the engine
    // is freed again.
    EStart Start(std::unique_ptr<TOPCServerLink> link);
    bool Started() const { return m_started; }
    // The window closes: the engine is freed (the group and the server
    // object are released); later commands do nothing.
    void End();
    TOPCEngine* Engine() const { return m_engine.get(); }
    TOPCTag* Tag(EItem item) const { return m_tags[std::size_t(item)]; }

    // The window accepted the program's active inverter (its base class is
    // one the wizard serves): only then are values written.
    void SetInverterAccepted(bool accepted) { m_inverterAccepted = accepted; }

    // Writes the empty text to ResultStr and 0 to ResultNum0, the command to
    // WizardTerminal, then reads ResultStr and ResultNum0. False (after the
    // error box naming the item) when a write or read failed; the replies
    // are then empty and 0.
    bool TerminalCommand(const QString& command, QString& replyText, qint32& replyNumber);
    bool TerminalCommand(const QString& command);

    // A new record for the parameter of that code: its tag id, magnifier
    // and range. Kept by the session until it ends.
    RWizParam* AddParam(const QString& code);
    // The range of a parameter with a tag id.
    void LoadParamRange(RWizParam& p);
    // One box "Value nil: " naming every parameter added so far that the
    // inverter lacks and nobody was told of yet; reads of them stay silent
    // from then on. Nothing when the inverter has them all.
    void ReportMissingParams();
    // The raw value in the result; 0 before the start, for a parameter the
    // inverter lacks (with the box "Value nil" the first time, unless it was
    // named by ReportMissingParams) and when the command fails.
    qint32 GetParamValue(RWizParam& p);
    float GetParamScaled(RWizParam& p);
    // Stores a raw value in the result, then tells ParameterChanged. Nothing
    // before the start, for tag id 0, or while the inverter is not accepted.
    void SetParamValue(RWizParam& p, qint32 raw);
    void SetParamScaled(RWizParam& p, qint32 shown);

    enum class EMenu {
        // Nothing happened (the session has not started).
        NotStarted,
        // The box is emptied; the inverter was refused.
        Refused,
        // The box is emptied and shown red: the inverter lacks the parameter.
        NoParameter,
        // The entries; `selected` is the one whose value is the current
        // value, -1 when none is.
        Filled,
    };
    // The menu of a parameter: its entries up to the first empty text.
    EMenu FillParamMenu(RWizParam& p, QList<RWizMenuEntry>& entries, int& selected);

    // "ShowPreview": the program shows the result for the user to accept.
    void ShowPreview();

    // The parameter records made so far.
    const std::vector<std::unique_ptr<RWizParam>>& Params() const { return m_params; }

signals:
    // A value of `p` was written: everything that depends on it is shown
    // anew.
    void ParameterChanged(RWizParam* p);
    // The program set WizardExit to 1: the wizard closes.
    void CloseRequested();

private slots:
    void EngineDataChange(const QList<TOPCTag*>& tags);

private:
    bool write(EItem item, qint32 value);
    bool write(EItem item, const QString& text);
    bool read(EItem item, qint32& value);
    bool read(EItem item, QString& text);
    bool failed(bool writing, EItem item);

    TMainServices& m_services;
    std::unique_ptr<TOPCEngine> m_engine;
    std::array<TOPCTag*, wiCount> m_tags{};
    std::vector<std::unique_ptr<RWizParam>> m_params;
    bool m_started = false;
    bool m_inverterAccepted = false;
};
