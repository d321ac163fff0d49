/*
 * Appends parameter values, with wall-clock and elapsed time, to a semicolon-separated text file.
 * Activate resets the elapsed count and writes the header; each WriteLine then adds the time since
 * the previous call and writes one row. Both go through append, so FileName has to be set before
 * them.
 */
#include "operation/MonitorLog.h"

#include "common/Clock.h"
#include "common/Common.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace {
constexpr QLatin1Char Separator(';');
}

TMonitorLog::TMonitorLog(TClock* clock) : m_clock(clock ? clock : &TClock::System()) {}

QString TMonitorLog::HeaderLine(const QList<TInvParam*>& rows) {
    // Each column is put after a separator, so no line ends with an empty
    // column.
    QString line = QStringLiteral("Date;Time;Milliseconds");
    for (const TInvParam* p : rows) {
        line += Separator;
        line += p->Inverter ? p->GetColumnText(ehiIdentifier2) : QString();
        line += QStringLiteral(" (") + p->GetColumnText(ehiUnit) + QStringLiteral(")");
    }
    return line;
}

QString TMonitorLog::ValueText(const TInvParam* p) {
    if (p->Inverter && p->Inverter->PasswordNeeded())
        return QStringLiteral("***");
    return MagnifiedIntToStr(ParamASInt(p), p->Magnification);
}

bool TMonitorLog::Activate(const QList<TInvParam*>& rows) {
    m_lastTick = m_clock->TickCount();
    m_totalMs = 0;
    // The file is only ever appended to, so the empty line sets this run apart from earlier ones.
    // If it cannot be written, the header is not tried.
    return append(QString()) && append(HeaderLine(rows));
}

bool TMonitorLog::WriteLine(const QList<TInvParam*>& rows) {
    const quint32 now = m_clock->TickCount();
    // From tick 4294967290 to tick 10 the unsigned difference is 16 ms.
    m_totalMs += quint32(now - m_lastTick); // the tick wraps; the difference does not
    m_lastTick = now;
    // Read once, so that the date and time cells belong to the same instant even around midnight.
    const QDateTime wall = m_clock->WallTime();
    const QLocale locale;
    // The long time format without its time-zone part.
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    // For example, "h:mm:ss AP t" becomes "h:mm:ss AP".
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
    QString line = locale.toString(wall.date(), QLocale::ShortFormat) + Separator
                   + locale.toString(wall.time(), timeFormat) + Separator
                   + QString::number(m_totalMs);
    for (const TInvParam* p : rows)
        line += Separator + ValueText(p);
    return append(line);
}

bool TMonitorLog::append(const QString& line) {
    QFile file(FileName);
    if (FileName.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = line.toUtf8() + "\r\n";
    // A short write or a failed flush also counts as failure.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return ok;
}
