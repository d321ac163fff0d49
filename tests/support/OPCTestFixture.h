#pragma once

// A server collection over a few stand-alone parameters that resolve by
// "inverter.ident" (compared without case), with the session-log lines kept.
// The fixture is the collection's owner: it resolves the items and gives the
// address space its tests set (no project open until they say so).

#include "common/Clock.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCServerCollection.h"

#include <QHash>
#include <QTimer>
#include <QStringList>

#include <memory>
#include <vector>

// The inverter of the "Drv." parameters: on-line or not, it records the
// batches made and the parameters put into them.
class TOPCTestOwner : public TParamOwner, public TParamBatches {
public:
    int onLineMode = eolmOnLine;
    QList<Enum_ReceptKind> newRecepts;
    QStringList queued; // identifiers added to a batch
    std::vector<std::unique_ptr<TParamCollection>> batches;

    bool RunScript(const QString&, TExecFlow*, TInvParam*, int) override { return true; }
    // Idle services of its own: nobody listens to what its parameters say.
    TMainServices& Services() const override { return m_services; }
    QString Name() const override { return QStringLiteral("Drv"); }
    int OnLineMode() const override { return onLineMode; }
    TParamBatches& Batches() override { return *this; }
    TParamCollection* NewRecept(Enum_ReceptKind kind) override {
        newRecepts << kind;
        batches.push_back(std::make_unique<TParamCollection>());
        batches.back()->Kind = kind;
        return batches.back().get();
    }
    Enum_ReceptKind ReceptKindOf(const TParamCollection* batch) const override {
        return batch ? Enum_ReceptKind(batch->Kind) : erkNone;
    }
    void AddParamToRecept(TParamCollection*, TInvParam* param, qint32) override {
        queued << param->Desc().Ident;
    }

private:
    mutable TMainServices m_services;
};

struct TOPCTestFixture : TOPCServerOwner {
    TTestClock clock{100000};
    TOPCTestOwner owner;
    TOPCServerCollection servers{this, clock};
    QStringList log;
    std::vector<std::unique_ptr<TInvParam>> params;
    QHash<QString, TInvParam*> byId;
    int resolveCalls = 0;
    // The address space: the inverters clients browse, each with its
    // parameter identifiers.
    bool projectOpen = false;
    QStringList inverters;
    QHash<QString, QStringList> paramsOf;

    TInvParam* FindItem(const QString& id, TDA2*, bool) override {
        ++resolveCalls;
        return byId.value(id.trimmed().toLower(), nullptr);
    }
    bool ProjectOpen() const override { return projectOpen; }
    QStringList BrowseInverters() const override { return inverters; }
    QString FindInverter(const QString& name) const override {
        for (const QString& inverter : inverters)
            if (inverter.compare(name, Qt::CaseInsensitive) == 0)
                return inverter;
        return QString();
    }
    QStringList BrowseParams(const QString& inverter) const override { return paramsOf.value(inverter); }

    TOPCTestFixture() {
        servers.SetTimerEnabled(false);
        QObject::connect(&servers, &TOPCServerCollection::SessionLogLine, [this](const QString& line) { log << line; });
        add(QStringLiteral("Inv1.A001"));
        add(QStringLiteral("Inv1.A002"));
        add(QStringLiteral("Inv1.D001"), edkSimpleValue, eatReadonly);
        add(QStringLiteral("Inv1.NAME"), edkString);
        // Parameters of a drive, with limits 0..100.
        add(QStringLiteral("Drv.F001"), edkSimpleValue, eatReadWrite, &owner);
        add(QStringLiteral("Drv.F002"), edkSimpleValue, eatReadWrite, &owner);
        add(QStringLiteral("Drv.D001"), edkSimpleValue, eatReadonly, &owner);
        add(QStringLiteral("Drv.TEXT"), edkString, eatReadWrite, &owner);
    }

    TInvParam* add(const QString& id, quint8 kind = edkSimpleValue, quint8 access = eatReadWrite,
                   TParamOwner* inverter = nullptr) {
        RInvParamDescriptor d;
        d.Ident = id.section(QLatin1Char('.'), -1);
        d.Size = 2;
        d.DisplayKind = kind;
        d.AccessType = access;
        if (inverter) {
            d.IdfRangeLow = RInverterValue::Of(0);
            d.IdfRangeHigh = RInverterValue::Of(100);
        }
        params.push_back(TInvParam::CreateForDescriptor(d, inverter));
        params.back()->Clock = &clock;
        byId.insert(id.toLower(), params.back().get());
        return params.back().get();
    }
    TInvParam* param(const QString& id) const { return byId.value(id.toLower()); }
    int logCount(const QString& start) const {
        int n = 0;
        for (const QString& line : log)
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }
};

// A client's references, released at the end of the test like a client that
// exits.
struct TClientRefs {
    std::vector<TOPCObject*> refs;
    template <class T> T* hold(T* object) {
        if (object)
            refs.push_back(object);
        return object;
    }
    ~TClientRefs() {
        for (auto it = refs.rbegin(); it != refs.rend(); ++it)
            (*it)->Release();
    }
};
