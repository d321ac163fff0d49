#pragma once

// A server collection over a few stand-alone parameters that resolve by
// "inverter.ident" (compared without case), with the session-log lines kept.

#include "common/Clock.h"
#include "drivemodel/InvParam.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCServerCollection.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

struct TOPCTestFixture {
    TTestClock clock{100000};
    TOPCServerCollection servers{clock};
    QStringList log;
    std::vector<std::unique_ptr<TInvParam>> params;
    QHash<QString, TInvParam*> byId;
    int resolveCalls = 0;

    TOPCTestFixture() {
        servers.Timer->stop();
        servers.SessionLogLine = [this](const QString& line) { log << line; };
        servers.FindItem = [this](const QString& id, TDA2*, bool) -> TInvParam* {
            ++resolveCalls;
            return byId.value(id.trimmed().toLower(), nullptr);
        };
        add(QStringLiteral("Inv1.A001"));
        add(QStringLiteral("Inv1.A002"));
        add(QStringLiteral("Inv1.D001"), edkSimpleValue, eatReadonly);
        add(QStringLiteral("Inv1.NAME"), edkString);
    }

    TInvParam* add(const QString& id, quint8 kind = edkSimpleValue, quint8 access = eatReadWrite) {
        RInvParamDescriptor d;
        d.Ident = id.section(QLatin1Char('.'), -1);
        d.Size = 2;
        d.DisplayKind = kind;
        d.AccessType = access;
        params.push_back(TInvParam::CreateForDescriptor(d, nullptr));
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
