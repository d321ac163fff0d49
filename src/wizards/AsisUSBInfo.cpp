/*
 * Lists the coils and then the registers of a drive as lines of hexadecimal text. Each turn of the
 * communication slot lets NextRequest choose one read, and its answer or failure adds a line and
 * decides how the scan goes on. Bind has to succeed before Start has any effect on the drive, and
 * m_state, m_register, m_count and m_lastOk carry the position from one turn to the next.
 */
#include "wizards/AsisUSBInfo.h"

#include "comm/InvCommDriver.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"

namespace {

QString Hex4(int n) {
    return QStringLiteral("%1").arg(n, 4, 16, QLatin1Char('0')).toUpper();
}

QString HexBytes(const QByteArray& data) {
    QString text;
    // The cast keeps bytes from 0x80 up from being read as negative numbers. The bytes 0A FF give
    // "0A FF " with a space at the end.
    for (char c : data)
        text += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

} // namespace

TAsisUSBInfo::TAsisUSBInfo(TInverterContext* inverters, QObject* parent)
    : QObject(parent),
      m_altBinding(inverters, eacAsisUSBInfo, this, TCallGuard(static_cast<QObject*>(this))) {}

TAsisUSBInfo::~TAsisUSBInfo() = default;

bool TAsisUSBInfo::ServesClass(int invClass) {
    return invClass == eicMV52 || invClass == eicMQ52 || invClass == eicKT_Q9;
}

bool TAsisUSBInfo::Bind(TInverter* inverter) {
    // A refused inverter changes nothing: an earlier binding stays as it was.
    if (!inverter || !ServesClass(inverter->InvClass()))
        return false;
    m_inverter = inverter;
    m_inverterGuard = inverter->CallGuard();
    inverter->AltClients().AcquireAltCommData(eacAsisUSBInfo, true);
    return true;
}

void TAsisUSBInfo::Release() {
    m_state = Idle;
    if (TInverter* inv = Inverter())
        inv->AltClients().ReleaseAltCommData(eacAsisUSBInfo);
    m_inverter = nullptr;
    m_inverterGuard = TCallGuard();
}

TInverter* TAsisUSBInfo::Inverter() const {
    return m_inverter && m_inverterGuard.Alive() ? m_inverter : nullptr;
}

void TAsisUSBInfo::Add(const QString& line) {
    m_lines << line;
    emit LineAdded(line);
}

void TAsisUSBInfo::Start(const QString& startCaption) {
    m_state = Coils;
    // -1 means not begun, so that NextRequest starts at number 0. The run counter is not reset,
    // and the heading of a second run shows 2.
    m_register = -1;
    m_count = 1;
    m_coil = -1;
    ++m_runCounter;
    m_lines.clear();
    emit Cleared();
    Add(QStringLiteral("--%1 %2--").arg(startCaption).arg(m_runCounter));
}

void TAsisUSBInfo::Stop(const QString& stopCaption) {
    // This stops further requests, but one may still be under way. Its answer or failure is not
    // listed and turns the state to Idle.
    m_state = StopRequested;
    Add(QStringLiteral("--%1--").arg(stopCaption));
}

std::optional<TAsisUSBInfo::RRequest> TAsisUSBInfo::NextRequest() {
    if (m_state == Coils) {
        m_coil = m_coil < 0 ? 0 : m_coil + 1;
        if (m_coil <= LastCoil)
            return RRequest{true, m_coil, 1};
        m_state = Registers; // no request in this turn
        return std::nullopt;
    }
    if (m_state != Registers)
        return std::nullopt;
    // Some registers can be read only as a pair. If $0010 fails alone, it is asked again with
    // count 2; success goes on at $0012, a second failure at $0011, each with count 1 again.
    if (m_register < 0) {
        m_register = 0;
    } else if (m_lastOk) {
        m_register += m_count;
        m_count = 1;
    } else if (m_count < 2) {
        m_count = 2; // the same register again, as a pair
    } else {
        ++m_register; // refused both ways: skipped
        m_count = 1;
    }
    if (m_register >= RegisterEnd) {
        m_state = Finished;
        return std::nullopt;
    }
    // Failure is assumed until AltCommReceived says otherwise, so a request without an answer
    // counts as refused.
    m_lastOk = false;
    return RRequest{false, m_register, m_count};
}

void TAsisUSBInfo::AltCommTick() {
    TInverter* inv = Inverter();
    TInvCommDriver* driver = inv ? inv->BoundCommDriver : nullptr;
    // The driver is checked before NextRequest, which already moves the position; the other way
    // round a coil or register would be skipped without being read.
    if (!driver)
        return;
    const std::optional<RRequest> request = NextRequest();
    if (!request)
        return;
    const quint8 slave = quint8(inv->GetModbusAddress());
    // A Modbus register has two bytes, so a single one asks for 2 and a pair for 4.
    if (request->Coil)
        driver->ModbReadCoil(slave, request->Number);
    else
        driver->ModbRead(slave, request->Number, request->Count * 2);
}

void TAsisUSBInfo::AltCommReceived(const QByteArray& data) {
    switch (m_state) {
    case Coils:
        Add(QStringLiteral("Coil $") + Hex4(m_coil) + QStringLiteral(": ") + HexBytes(data));
        break;
    case Registers:
        Add(QStringLiteral("Reg $") + Hex4(m_register) + QStringLiteral(": ") + HexBytes(data));
        m_lastOk = true;
        break;
    case StopRequested:
        m_state = Idle;
        break;
    default:
        Add(QStringLiteral("Unexpected state: %1").arg(int(m_state)));
        break;
    }
}

void TAsisUSBInfo::AltCommFailed(bool&) {
    switch (m_state) {
    case Coils:
        Add(QStringLiteral("Coil $") + Hex4(m_coil) + QStringLiteral(": --"));
        break;
    case Registers:
        // The first failure stays silent because the pair is tried next; only when that fails too
        // does the register get its "--" line.
        if (m_count == 2)
            Add(QStringLiteral("Reg $") + Hex4(m_register) + QStringLiteral(": --"));
        break;
    case StopRequested:
        m_state = Idle;
        break;
    default:
        break;
    }
}
