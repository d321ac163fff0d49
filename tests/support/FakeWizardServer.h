#pragma once

// An in-process stand-in for the program's data server as a getting-started
// wizard sees it: one client, one group, the ten "Sys.WizardInterface" items
// and the command channel behind WizardTerminal, run at once inside the
// write as the program runs it. Parameters of the "active inverter" are
// set up by the test; the calls the wizard makes are written down in order,
// and single steps can be made to fail. Link() gives the wizard a link to
// it (gswizard/OPCServerLink.h); the server outlives the links.
//
// The call log, one entry per call on an item (names without
// "Sys.WizardInterface." and without "WizardTerminal" where they start with
// it; WizardTerminal itself is "Terminal"):
//   "Name:=value"   a write        "Name?"   a read
// Failed calls are written down too, with " failed" added.

#include "gswizard/OPCServerLink.h"
#include "gswizard/WizardSession.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace qvtest {

class TFakeWizardServer {
public:
    // A parameter of the active inverter.
    struct TParam {
        QString Code;
        qint32 Value = 0;
        qint32 Magnifier = 1;
        qint32 RangeLow = 0;
        qint32 RangeHigh = 0;
        bool RangeLowWithZero = false;
        QList<RWizMenuEntry> Menu;
    };

    TFakeWizardServer();
    ~TFakeWizardServer();

    // A link for the wizard's engine.
    std::unique_ptr<TOPCServerLink> Link();

    // --- What the program holds
    QList<TParam> Params;
    QString BaseClass = QStringLiteral("KT52");
    QString LanguageFileName;
    // The tag id of a parameter code once "AddTag" gave one (0: none).
    qint32 TagIdOf(const QString& code) const;
    TParam* Param(const QString& code);

    // --- What the wizard did
    QStringList Calls;
    // Terminal commands, in order.
    QStringList Commands() const;
    bool Initialised = false;
    QString ResultName;
    int Previews = 0;
    // The items the wizard added, in order (full identifiers).
    QStringList Added;
    bool Released = false;

    // --- Faults
    bool NoServer = false;
    bool FailGroup = false;
    bool FailAdvise = false;
    // Full item identifiers whose adding fails (OPC_E_UNKNOWNITEMID).
    QStringList RefusedItems;
    // Item names as in the log whose writes / reads fail (E_FAIL).
    QStringList FailingWrites;
    QStringList FailingReads;

    // The program sets WizardExit: a data change with its value reaches
    // the advised callback.
    void SetExit(qint32 value);

    // --- Used by the link
    bool CreateServer();
    HRESULT AddGroup(const QString& name, quint32 rate, quint32& serverGroup);
    HRESULT Advise(TOPCDataCallBack* callback);
    HRESULT AddItem(const QString& itemId, quint32 clientHandle, quint32& serverHandle, quint16& type);
    HRESULT Read(quint32 serverHandle, QVariant& value);
    HRESULT Write(quint32 serverHandle, const QVariant& value);
    void Release();
    QString GroupName;
    quint32 GroupRate = 0xFFFFFFFF;

private:
    static QString ShortName(int item);
    void Execute(const QString& text);
    TParam* TagParam();

    QVariant m_items[TWizardSession::wiCount];
    QHash<quint32, int> m_itemOfHandle; // server handle -> item
    quint32 m_clientHandle[TWizardSession::wiCount] = {};
    QHash<QString, qint32> m_tagIds; // lower-case code -> tag id
    qint32 m_nextTagId = 1;
    int m_menuPosition = 0;
    TOPCDataCallBack* m_callback = nullptr;
    bool m_created = false;
};

} // namespace qvtest
