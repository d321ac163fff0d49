#pragma once

// The wizard channel of one client connection: ten pseudo-parameters that a
// wizard program reads and writes as items ("sys.wizardinterface.*"). Each
// server object that uses them gets its own set, so two clients never share
// them. A write of a command line to WizardTerminal runs the command at once,
// inside the client's write call, so the results are in place when the call
// returns: the commands build a result template for the active inverter,
// read limits, scaling and menus of its rows, set values, and ask for the
// result to be shown in the preview window.

#include <QHash>
#include <QString>

#include <array>
#include <memory>

class QObject;
class TInvParam;
class TInverter;
class TTemplate;
struct TTemplateData;
class TWizardHost;

class TWizardOPCInterface {
public:
    static constexpr int ParamCount = 10;
    // The pseudo-parameters, in item order.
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
    };

    // Makes the ten pseudo-parameters, bound to this interface, for the
    // server object `server` (may be null). Without a host the commands
    // that need the program (the active inverter, the preview) find none.
    explicit TWizardOPCInterface(const void* server, TWizardHost* host = nullptr);
    // Sets Exited; the result template goes (the host is told first).
    ~TWizardOPCInterface();
    TWizardOPCInterface(const TWizardOPCInterface&) = delete;
    TWizardOPCInterface& operator=(const TWizardOPCInterface&) = delete;

    const void* const Server;
    // The user applied the result, the result's inverter or the server
    // object went (or the interface is going): the next housekeeping tick
    // releases it.
    bool Exited = false;
    // The server object went away: its address may be reused, so the
    // interface is never found for a server object again.
    bool ServerGone = false;
    // Position of the next menu entry getmenutextsnext reports.
    qint32 MenuPosition = 0;

    // The pseudo-parameter of a lower-case item identifier, or null.
    TInvParam* ParamOfItem(const QString& lowerItemId) const;
    TInvParam* Param(int index) const { return m_params[std::size_t(index)].get(); }
    // Whether a lower-case identifier names one of the items.
    static bool IsItem(const QString& lowerItemId);

    // The wizard's result template (made by init); null before.
    TTemplate* ResultTemplate() const { return m_result.get(); }
    // Frees the result template (its inverter goes); the handles issued
    // for its rows answer nothing from now on.
    void ReleaseResult();

    // An OPC client wrote `param`, one of the pseudo-parameters: a ping
    // shows "Wizard pinged!", a command line runs. Boxes come after the
    // client's call returned.
    void ParamWritten(TInvParam* param);
    // Runs the command line in WizardTerminal.
    void ExecuteTerminalCommand();
    // WizardExit becomes 1, the host starts the termination countdown, and
    // the interface is marked exited.
    void SignalExit();

    enum class EApply { NoInverter, Mismatch, Applied };
    // Applies the result template to the active inverter (no message of
    // its own). Nothing without an active inverter or a result; a result
    // made for another inverter, or for one whose identity changed since
    // init, is refused with the template-class message (an error box).
    // `applied` gets the inverter on success.
    EApply ApplyResult(TInverter** applied = nullptr);

    // The row of a handle this interface issued for a row of its current
    // result template; null for any other value.
    TTemplateData* RowOfHandle(qint32 handle) const;

    // --- Used by the command table
    void CmdActiveInverterBaseClass(const QString& argument);
    void CmdLanguageFileName(const QString& argument);
    void CmdOemMode(const QString& argument);
    void CmdInit(const QString& argument);
    void CmdName(const QString& argument);
    void CmdAddTag(const QString& argument);
    void CmdShowPreview(const QString& argument);
    void CmdTagValue(const QString& argument);
    void CmdTagMagnifier(const QString& argument);
    void CmdTagRangeLow(const QString& argument);
    void CmdTagRangeHigh(const QString& argument);
    void CmdTagRangeLowWithZero(const QString& argument);
    void CmdTagRangeProps(const QString& argument);
    void CmdSetTagVal(const QString& argument);
    void CmdMenuTextForTagVal(const QString& argument);
    void CmdMenuTextsInit(const QString& argument);
    void CmdMenuTextsNext(const QString& argument);
    void CmdTagMenuValue(const QString& argument);

private:
    qint32 IntOf(EItem item) const;
    void SetNum(EItem item, qint32 value);
    void SetStr(const QString& text);
    // The row WizardTerminalTagID addresses; null when none.
    TTemplateData* TagRow() const;
    TInverter* ActiveInverter() const;

    TWizardHost* m_host;
    std::array<std::unique_ptr<TInvParam>, ParamCount> m_params;
    std::unique_ptr<TTemplate> m_result;
    // The handles issued for rows of the result template; handles count on
    // across templates, so a handle of an earlier template never names a
    // row of a later one.
    QHash<qint32, TTemplateData*> m_handles;
    qint32 m_nextHandle = 1;
    // Context of the connection to the result's inverter (its end frees
    // the result).
    std::unique_ptr<QObject> m_watch;
};
