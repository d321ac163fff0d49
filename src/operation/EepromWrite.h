#pragma once

// The EEPROM options of a Modbus drive of class 26: a factory option (the
// overload rating of B012) changed by five single-register writes in a fixed
// order, the third of which unlocks the option write. Alternative
// communication client 4 of the inverter it is bound to: one write per turn,
// each answered (or failed) before the next goes out.
//
// The unlock value is the drive family's; the program has none built in. It
// is read from the machine-wide configuration file ([settings]
// EepromOptionUnlock, decimal or 0x-hexadecimal); while it is not set, no
// option is offered and nothing can be written.
//
// The dialog owns one and shows what it offers; tests drive it directly.
// Main thread only.

#include "common/MainServices.h"
#include "common/MLConstIds.h"
#include "inverter/AltCommHooks.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class TConfigFile;
class TInverter;

class TEepromWrite : public QObject, public TAltCommHooks {
    Q_OBJECT
public:
    // The options: item value, text, target value, the service flag that
    // offers it.
    struct ROption {
        int ItemValue;
        quint16 TextId;
        qint32 Target;
        int ServiceFlag;
    };
    static constexpr ROption Options[] = {
        {1, mlEEPR120, 1200, 2},
        {2, mlEEPR150, 1500, 4},
    };
    // The writes by step: register (as the drive's documentation counts
    // them) and value; the unlock register's value is the configured one,
    // the last register's the option's target.
    struct RWrite {
        qint32 Step;
        int Register;
        qint32 Value;
    };
    static constexpr int UnlockRegister = 5295;
    static constexpr int TargetRegister = 5296;
    static constexpr RWrite Writes[] = {
        {10, 5215, 1}, {15, 5294, 255}, {20, UnlockRegister, -1}, {25, 5297, 1}, {30, TargetRegister, -1},
    };
    static constexpr qint32 StepIdle = 0;
    static constexpr qint32 StepRequested = 1;
    static constexpr qint32 StepLastSent = 999;

    // The name of the unlock value in the machine-wide file's [settings].
    static constexpr char UnlockKey[] = "EepromOptionUnlock";
    // The unlock value the file gives; nullopt when it gives none (or one
    // that is not a 16-bit number).
    static std::optional<quint16> UnlockValueFrom(const TConfigFile& machineFile);

    // `services`: where its steps and failures are told. `inverters`: the
    // context of the inverters it writes to, where it binds itself to its
    // slot (nullptr: it gets no turns).
    TEepromWrite(TMainServices& services, TInverterContext* inverters, QObject* parent = nullptr);
    ~TEepromWrite() override;

    void SetUnlockValue(std::optional<quint16> value) { m_unlock = value; }
    std::optional<quint16> UnlockValue() const { return m_unlock; }

    // The options the service flags offer, in table order; none while the
    // unlock value is unset.
    QList<ROption> OfferedOptions(int serviceFlags) const;

    // Binds to the inverter when it is of class 26 and takes slot 4 on it;
    // otherwise unbound (slave address -1). Answers whether it bound.
    bool Bind(TInverter* inverter);
    TInverter* Inverter() const;
    qint32 SlaveAddress() const { return m_slave; }

    // Starts (or restarts) the sequence with the option of that item value;
    // false and nothing started without such an option, unbound or without
    // the unlock value.
    bool Execute(int itemValue);

    qint32 Step() const { return m_step; }
    qint32 TargetValue() const { return m_target; }
    const QString& OptionText() const { return m_optionText; }

    // --- Slot 4 hooks
    void AltCommTick() override;
    void AltCommReceived(const QByteArray& data) override;
    void AltCommFailed(bool& allowStdReaction) override;

signals:
    // The fifth write was answered: the option is applied.
    void Applied(const QString& optionText);

private:
    TMainServices& m_services;
    qint32 m_step = StepIdle;
    qint32 m_target = 0;
    QString m_optionText;
    qint32 m_slave = -1;
    std::optional<quint16> m_unlock;
    TInverter* m_inverter = nullptr;
    TCallGuard m_inverterGuard;
    // Binds this client's hooks to its slot in the inverters' context.
    TAltClientBinding m_altBinding;
};
