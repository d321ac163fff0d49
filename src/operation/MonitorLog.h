#pragma once

// The monitor's CSV log: one line per redraw of the monitor window while
// logging is active, with the date, the time of day, the milliseconds since
// activation and the actual setting of every row. Each line is appended
// with its own open and close, in UTF-8 with CR LF; every cell is followed
// by ";". Dates, times and the decimal separator follow the default locale.

#include <QList>
#include <QString>

class TClock;
class TInvParam;

class TMonitorLog {
public:
    explicit TMonitorLog(TClock* clock = nullptr);

    QString FileName;

    // Starts the count and appends an empty line and the header of the rows;
    // false when the file could not be written.
    bool Activate(const QList<TInvParam*>& rows);
    // Appends the line of the rows' values; false when the file could not
    // be written.
    bool WriteLine(const QList<TInvParam*>& rows);

    // The header: "Date;Time;Milliseconds;" and per row inverter name "."
    // identifier " (" unit ")" ";".
    static QString HeaderLine(const QList<TInvParam*>& rows);
    // A value cell: "***" for a parameter whose drive locks its parameters
    // by password, else its actual setting scaled by its magnifier.
    static QString ValueText(const TInvParam* param);
    qint64 TotalMs() const { return m_totalMs; }

private:
    bool append(const QString& line);

    TClock* m_clock;
    quint32 m_lastTick = 0;
    qint64 m_totalMs = 0;
};
