#pragma once

// The session's answers to what its inverters ask of the program: the
// settings store's column and serial-port settings, the open project, this
// station's name, the communication services, the script manager and the
// on-line state manager. The session owns it and hands it to every inverter
// it makes (through its inverter collection).
//
// Main thread only.

#include "shell/CommServices.h"
#include "views/ViewContext.h"

class TQvSession;

class TSessionContext final : public TCommInverterContext {
    Q_OBJECT
public:
    TSessionContext(const TQvSession& session, TMainServices& services)
        : TCommInverterContext(services), m_session(session) {}

    QList<int> MasterColumns() const override;
    int DefaultComPort() const override;
    bool ProjectOpen() const override;
    // This station's name, once distant control has started (before, no
    // inverter is on this station).
    QString StationName() const override;
    void FollowStationName() { m_stationNamed = true; }
    bool Closing() const override;
    bool DeveloperMode() const override;
    bool ServiceInstance() const override;
    TDataFolders DataFolders() const override;
    // The session's drive dump (-PRIVMODE, a script's "privmodeset").
    QString PrivModeDump() const override;
    bool AdvanceScriptAt(int step) override;
    bool StopScriptAt(int step) override;
    bool StartCheckLabel(TInverter* inverter, quint8 arg, std::function<void()> callback) override;
    bool ContinuesDirectReads() const override;
    void DirectReadDone(TInverter* inverter, TParamCollection* recept, bool ok) override;

private:
    const TQvSession& m_session;
    bool m_stationNamed = false;
};

// The session's answers to what the parameter views ask: its settings
// store and its active inverter. The switches live in the context itself;
// the main window hands in the host side while it exists.
class TSessionViewContext final : public TViewContext {
    Q_OBJECT
public:
    explicit TSessionViewContext(const TQvSession& session);

    TSettings* Settings() const override;
    const TParamOwner* ActiveInverter() const override;

private:
    const TQvSession& m_session;
};
