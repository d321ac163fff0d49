#pragma once

// The inverters' context a test hands in: the driver binding of the
// communication services it is given (none: no drivers); every other
// question answered by what the test sets, else as by a program without that
// part. With `procedures` on, the procedure manager and on-line state
// manager of the operation context it carries (Operation()) take the
// identification, the numbered resumes and the going-to-Direct reads, as the
// session's own do.

#include "drivemodel/InvParam.h"
#include "inverter/InverterHost.h"
#include "shell/CommServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TSMngr;
class TStatesMngr;

namespace qvtest {

class TTestInverterContext : public TCommInverterContext {
public:
    using TCommInverterContext::TCommInverterContext;

    bool projectOpen = false;
    bool procedures = false;
    bool closing = false;
    bool developerMode = false;
    bool serviceInstance = false;
    QString stationName;
    QString privModeDump;
    std::function<QList<int>()> masterColumns;
    std::function<int()> defaultComPort;
    std::function<QString(int invClass)> monitorLayout;
    std::function<TCommManager*()> commManager;
    std::function<bool(TInverter*, int kind, int port, QString& simFile)> bindDriver;
    std::function<void(TInverter*)> releaseDriver;
    std::function<void(TInverter*, const QString&)> setDriverSimulationFile;
    std::function<bool(const TInverter*)> inverterRegistered;
    std::function<QStringList()> serialPorts;
    std::function<bool(const QString&)> comPortFree;
    std::function<bool(int step)> advanceScriptAt;
    std::function<void(TInverter*, TParamCollection*, bool ok)> directReadDone;

    QList<int> MasterColumns() const override;
    int DefaultComPort() const override;
    QString MonitorLayout(int invClass) const override;
    bool ProjectOpen() const override { return projectOpen; }
    bool Closing() const override { return closing; }
    bool DeveloperMode() const override { return developerMode; }
    bool ServiceInstance() const override { return serviceInstance; }
    QString StationName() const override { return stationName; }
    QString PrivModeDump() const override { return privModeDump; }
    TCommManager* CommManager() const override;
    bool BindDriver(TInverter* inverter, int kind, int port, QString& simFile) override;
    void ReleaseDriver(TInverter* inverter) override;
    void SetDriverSimulationFile(TInverter* inverter, const QString& file) override;
    bool InverterRegistered(const TInverter* inverter) const override;
    QStringList SerialPorts(TSettings* store) const override;
    bool ComPortFree(const QString& name, const QString& device) const override;
    bool AdvanceScriptAt(int step) override;
    bool StopScriptAt(int step) override;
    bool StartCheckLabel(TInverter* inverter, quint8 arg, std::function<void()> callback) override;
    bool ContinuesDirectReads() const override;
    void DirectReadDone(TInverter* inverter, TParamCollection* recept, bool ok) override;

private:
    // The managers of the operation context when `procedures` is on.
    TSMngr* Procedures() const;
    TStatesMngr* States() const;
};

// A host that notes what the inverter asks of it, by the calls' names,
// and the parameters it asks the tree to select.
struct TRecordingInverterHost : TInverterHost {
    QStringList requests;
    QStringList selections;
    void FocusInverter(TInverter*) override { requests << QStringLiteral("FocusInverter"); }
    void PromptPassword(TInverter*) override { requests << QStringLiteral("PromptPassword"); }
    void RefreshCompare(TInverter*) override { requests << QStringLiteral("RefreshCompare"); }
    void SelectInTree(TInverter*, TInvParam* param) override {
        selections << (param ? param->Desc().Ident : QStringLiteral("-"));
    }
};

} // namespace qvtest
