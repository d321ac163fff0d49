#pragma once

// A small inverter for the parameter-view tests: parameters made from a
// short description, its on-line mode and password lock set by the test, the
// ChangeUS runs and the request batches it was asked for recorded.

#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qvtest {

struct RTestParam {
    QString Ident{};
    quint8 DisplayKind = edkSimpleValue;
    std::optional<qint32> Low{}, High{}, Default{}, User{}, Actual{};
    qint32 DecimalPlaces = 0;
    QString Menu{}; // "0=Off;1=On"; "2=Fast!" marks an entry the user may not pick
    QString Unit{};
    quint8 Access = eatReadWrite;
    QString Name{};
};

class TGridTestInverter : public TParamOwner, public TParamBatches {
public:
    int Mode = 2; // off-line
    bool Locked = false;
    QString InvName = QStringLiteral("Inv1");
    QStringList ChangeUSRuns;
    // Runs after a ChangeUS run was recorded: the test's script.
    std::function<void(TInvParam*)> ChangeUS;
    QList<int> ReceptKinds;            // kinds of the batches opened, in order
    QList<TInvParam*> ReceptParams;     // parameters added to batches
    int MarkedAddedToWrite = 0;
    // The values the user edited, as the views told the owner: identifier
    // and header id, in order.
    QStringList Edited;
    QList<const TInvParam*> VersionParams; // shown and typed as version numbers
    // The services its parameters reach the user through: the test's when
    // it sets them, else idle ones of its own (no prompt, nobody listening).
    TMainServices* UserServices = nullptr;

    bool RunScript(const QString&, TExecFlow*, TInvParam* param, int event) override {
        if (event == 5) {
            ChangeUSRuns << param->Desc().Ident;
            if (ChangeUS)
                ChangeUS(param);
        }
        return true;
    }
    TGridTestInverter() = default;
    explicit TGridTestInverter(TMainServices& services) : UserServices(&services) {}

    TMainServices& Services() const override {
        return UserServices ? *UserServices : m_ownServices;
    }
    QString Name() const override { return InvName; }
    int OnLineMode() const override { return Mode; }
    void UserValueEdited(TInvParam* param, int headerId) override {
        Edited << param->Desc().Ident + QLatin1Char(':') + QString::number(headerId);
    }
    bool PasswordNeeded() const override { return Locked; }
    bool IsVersionDisplayParam(const TInvParam* param) const override {
        return VersionParams.contains(param);
    }
    TInvParam* FindParam(const QString& ident) const override {
        const auto it = m_params.find(ident.toUpper());
        return it == m_params.end() ? nullptr : it->second.get();
    }
    TParamBatches& Batches() override { return *this; }
    TParamCollection* NewRecept(Enum_ReceptKind kind) override {
        ReceptKinds << int(kind);
        m_recepts.push_back(std::make_unique<TParamCollection>());
        return m_recepts.back().get();
    }
    void AddParamToRecept(TParamCollection*, TInvParam* param, qint32) override {
        ReceptParams << param;
    }
    void AddMarkedToWriteRecept(TParamCollection*) override { ++MarkedAddedToWrite; }

    TInvParam* Add(const RTestParam& t) {
        RInvParamDescriptor d;
        d.Ident = t.Ident;
        d.Name = t.Name.isEmpty() ? t.Ident + QStringLiteral(" name") : t.Name;
        d.Description = t.Ident + QStringLiteral(" description");
        d.DisplayKind = t.DisplayKind;
        d.DecimalPlaces = t.DecimalPlaces;
        d.Unit = t.Unit;
        d.AccessType = t.Access;
        d.Size = 2;
        d.ChangeUS = QStringLiteral("us = us");
        if (t.Low)
            d.IdfRangeLow = RInverterValue::Of(*t.Low);
        if (t.High)
            d.IdfRangeHigh = RInverterValue::Of(*t.High);
        if (t.Default)
            d.IdfDefault = RInverterValue::Of(*t.Default);
        if (!t.Menu.isEmpty()) {
            for (const QString& item : t.Menu.split(QLatin1Char(';'))) {
                const qsizetype eq = item.indexOf(QLatin1Char('='));
                QString text = item.mid(eq + 1);
                const bool notSelectable = text.endsWith(QLatin1Char('!'));
                if (notSelectable)
                    text.chop(1);
                const int i = ValStringAdd(d.ValueStrings, item.left(eq).toInt(), text);
                if (i >= 0)
                    d.ValueStrings[i].NoneSelectable = notSelectable;
            }
        }
        auto p = TInvParam::CreateForDescriptor(d, this);
        if (t.User) {
            p->UserSetting.Value = *t.User;
            p->UserSetting.Valid = true;
        }
        if (t.Actual)
            p->SetPrimaryAS(*t.Actual);
        TInvParam* raw = p.get();
        m_params[t.Ident.toUpper()] = std::move(p);
        m_order.push_back(raw);
        return raw;
    }
    const std::vector<TInvParam*>& Params() const { return m_order; }

private:
    mutable TMainServices m_ownServices;
    std::map<QString, std::unique_ptr<TInvParam>> m_params;
    std::vector<TInvParam*> m_order;
    std::vector<std::unique_ptr<TParamCollection>> m_recepts;
};

} // namespace qvtest
