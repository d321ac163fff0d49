/*
 * Runs the register sequence as a small state machine whose position is m_step. A bound slave
 * address and an unlock value are preconditions; Execute merely arms the sequence, and the ticks
 * do the sending. A sending tick writes one register and moves m_step on at once, before the reply
 * is known. A failure therefore only has to reset m_step to stop the rest, and Applied is emitted
 * solely for a reply that arrives in StepLastSent.
 */
#include "operation/EepromWrite.h"

#include "comm/InvCommDriver.h"
#include "common/ConfigFile.h"
#include "common/MLConst.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"

namespace {

// The result points into the Writes table itself, not at a copy, because AltCommTick subtracts the
// table's start from it to get the index of the write.
const TEepromWrite::RWrite* WriteOfStep(qint32 step) {
    for (const TEepromWrite::RWrite& w : TEepromWrite::Writes)
        if (w.Step == step)
            return &w;
    return nullptr;
}

} // namespace

std::optional<quint16> TEepromWrite::UnlockValueFrom(const TConfigFile& machineFile) {
    const QString text = machineFile.Value(QStringLiteral("settings"), QLatin1String(UnlockKey)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The base is chosen from the prefix: "0x1F4" and "500" both give 500. A bare "0x" leaves an
    // empty text that fails to parse, and "0x10000" parses but exceeds 16 bits; both give nullopt.
    const uint value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                                                : text.toUInt(&ok, 10);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return quint16(value);
}

TEepromWrite::TEepromWrite(TMainServices& services, TInverterContext* inverters, QObject* parent)
    : QObject(parent), m_services(services),
      m_altBinding(inverters, eacEepromWrite, this, TCallGuard(static_cast<QObject*>(this))) {}

TEepromWrite::~TEepromWrite() = default;

QList<TEepromWrite::ROption> TEepromWrite::OfferedOptions(int serviceFlags) const {
    QList<ROption> offered;
    if (!m_unlock)
        return offered;
    for (const ROption& option : Options)
        if (serviceFlags & option.ServiceFlag)
            offered << option;
    return offered;
}

bool TEepromWrite::Bind(TInverter* inverter) {
    if (inverter && inverter->InvClass() == eicMV52) {
        m_inverter = inverter;
        m_inverterGuard = inverter->CallGuard();
        inverter->AltClients().AcquireAltCommData(eacEepromWrite, true);
        m_slave = inverter->GetModbusAddress();
        return true;
    }
    m_slave = -1;
    return false;
}

// The guard is asked before the pointer is handed out, so an inverter destroyed after Bind yields
// nullptr and the next sending tick ends the sequence.
TInverter* TEepromWrite::Inverter() const {
    return m_inverter && m_inverterGuard.Alive() ? m_inverter : nullptr;
}

bool TEepromWrite::Execute(int itemValue) {
    if (m_slave < 0 || !m_unlock)
        return false;
    for (const ROption& option : Options) {
        if (option.ItemValue != itemValue)
            continue;
        m_optionText = GetMLText(option.TextId);
        m_target = option.Target;
        m_step = StepRequested;
        return true;
    }
    return false;
}

void TEepromWrite::AltCommTick() {
    if (m_slave < 0 || m_step == StepIdle)
        return;
    // This turn only selects the first write, step 10; it goes out on the following tick.
    if (m_step == StepRequested) {
        m_step = Writes[0].Step;
        return;
    }
    // A tick that still finds StepLastSent saw no reply to the last write: the sequence ends
    // without Applied.
    if (m_step == StepLastSent) {
        m_step = StepIdle;
        return;
    }
    TInverter* inv = Inverter();
    TInvCommDriver* driver = inv ? inv->BoundCommDriver : nullptr;
    const RWrite* write = WriteOfStep(m_step);
    if (!driver || !write || !m_unlock) {
        m_step = StepIdle;
        return;
    }
    // Step 20 is the third entry, so index is 2 and the status message shows 3.
    const int index = int(write - Writes);
    qint32 value = write->Value;
    if (write->Register == UnlockRegister)
        value = *m_unlock;
    else if (write->Register == TargetRegister)
        value = m_target;
    m_services.ShowStatusMsg(GetMLText(mlEEPRStep) + QStringLiteral(" %1").arg(index + 1), 1);
    // What a refusal names: the option and the register written (the unlock
    // value is the drive family's and not shown).
    driver->SetRequestParam(nullptr, m_optionText + QStringLiteral(" - register ") + QString::number(write->Register),
                            write->Register == UnlockRegister ? QStringLiteral("(unlock value)")
                                                              : QString::number(value));
    driver->ModbWrite(quint8(m_slave), write->Register, value, 2);
    // A write the drive refuses (an exception reply) ends the sequence as a
    // failed write, not as a write that was answered.
    driver->RefusalIsFatal = true;
    m_step = index + 1 < int(std::size(Writes)) ? Writes[index + 1].Step : StepLastSent;
}

void TEepromWrite::AltCommReceived(const QByteArray&) {
    if (m_step != StepLastSent)
        return;
    m_step = StepIdle;
    emit Applied(m_optionText);
}

void TEepromWrite::AltCommFailed(bool&) {
    // The standard error reaction runs as well (left allowed).
    if (m_step == StepIdle)
        return;
    m_services.ShowStatusMsg(GetMLText(mlEEPRCommError), 1);
    m_step = StepIdle;
}
