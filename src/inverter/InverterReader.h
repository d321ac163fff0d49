#pragma once

// Reading all actual settings of one inverter from its drive, identifying
// the connected drive (its label, variations and type) and adapting the
// inverter to the drive's firmware version, and resetting the settings to
// their defaults.

#include "common/ExecFlow.h"
#include "common/MainServices.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class TInvParam;
class TInverter;
class TParamCollection;

class TInverterReader {
public:
    explicit TInverterReader(TInverter& inverter) : m_inv(inverter) {}
    TInverterReader(const TInverterReader&) = delete;
    TInverterReader& operator=(const TInverterReader&) = delete;

    // The user asked for the read (the inverter is focused once it ended).
    bool ReadRequestedByUser = false;
    // Every actual setting of the master view that the drive can give holds
    // a value (CheckASComplete).
    bool ASComplete = false;
    // A write of A020 is checked against the value read back once the next
    // read of all ended.
    bool A020Check = false;
    qint32 A020Written = 0;
    // The steps the operation that started a read of all actual settings
    // takes once it has ended well, queued in this order after the read's
    // own follow-ups; empty: none waits. The synchronisation for Direct mode
    // runs only after the read of the way to Direct mode, while Direct mode
    // is still requested; it waits for that read.
    std::function<void()> DirectFollowUp;
    std::function<void()> WriteAfterRead;
    // Identification: the connected drive's version (-1 unknown) and the
    // version whose compatibility message was shown (-1 none).
    qint32 ConnectedVersion = -1;
    QString ConnectedVersionText;
    qint32 LastReportedVersion = -1;

    // Queues a batch reading every regular parameter; its completion runs
    // the follow-ups of the flow's origin.
    void ReadAllActualSettings(TExecFlow* flow);
    // Asks before edited user settings are overwritten by the read; false
    // when the user declined (nothing is read).
    bool ConfirmAndReadAllActualSettings(Enum_ExecFlowCode reason);
    // The completion of a read-all batch (the batch dispatch calls it).
    void ReadAllDone(TParamCollection* recept, bool ok);
    // Updates ASComplete; with `log` every empty actual setting is named in
    // the session log.
    void CheckASComplete(bool log);

    // Adds the identification reads to the batch. False when the model is
    // not defined yet: the user is told so (an error box) and nothing is added.
    bool AddCompatibilityCheckToRecept(TParamCollection* recept);
    // Queues the reads of the label and the variations.
    void AddIdentParamsToRecept(TParamCollection* recept);
    // Whether the model (IDENT_Label) is known, as the identification needs
    // it; true for a definition without one.
    bool ModelDefined() const;
    // As ModelDefined; when it is not, the model's property is selected in
    // the project tree and the user is told (an error box, which runs the
    // event loop).
    bool RequireModelDefined();
    // Whether the IDENT_CheckType value read from the drive fits the class.
    bool CheckTypeMatches() const;
    // Starts the identification procedure of the script manager with the
    // argument byte; the callback runs when it succeeded.
    // Whether a script manager took it (else the callback never runs).
    bool StartCheckLabelFirst(quint8 arg, std::function<void()> callback);
    // Compares the label and variations read from the drive with the
    // project's; on a mismatch the user is asked (with `ask`) and `choice`
    // holds the answer (1 adapt the project, 2 adapt the drive, 0 none),
    // `mismatch` the parameter that differs.
    bool VerifyConnectedIdentity(bool ask, int& choice, TInvParam*& mismatch);
    Enum_MsgDefaultKind IdentityDialogKind(bool ask, const TInvParam* param) const;
    // The addresses that depend on the connected drive's version.
    void ApplyVersionAddresses();
    // What the version parameter's value enables, limits or moves.
    void ApplyVersionRules();
    void SetAllToDefault(bool includeVariations, TExecFlow* flow);

private:
    TInverter& m_inv;
};
