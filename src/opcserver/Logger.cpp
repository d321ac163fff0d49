/*
 * Writes a trace in which nested calls appear behind indented bars. The OPCTrace functions hand a
 * call's name and result to the logger, which drops them while it is disabled. m_levels holds the
 * nesting: EnterCall adds a level, LeaveCall takes it off, and the flag in the last entry decides
 * where spacer lines go. Each EnterCall therefore needs its LeaveCall, with Enabled unchanged in
 * between.
 */
#include "opcserver/Logger.h"

#include "opcserver/OPCDefs.h"

#include <QFile>
#include <QLocale>

#include <array>

namespace {

// Indexed by Category, so the order must follow that enum. The two start and end labels are padded
// to one width to keep the columns aligned.
constexpr std::array<const char*, 6> kCategoryLabels = {
    "", " Session ", " Exception ", " Call ", " Call start ", " Call end   ",
};

} // namespace

TLogger::TLogger(const QString& fileName, const TClock& clock) : FileName(fileName), m_clock(clock) {}

void TLogger::StartSession() {
    EnterCall(lcSession, QStringLiteral("OPC server session started"), true);
}

void TLogger::EndSession() {
    LeaveCall(lcSession, QStringLiteral("OPC server session ended"), true);
    WriteLine(QStringLiteral("\n\r\n\r\n\r"));
}

// The file's own level alone gives "|"; one open call with an IndentWidth of 2 gives "|  |".
QString TLogger::IndentPrefix() const {
    QString prefix = QStringLiteral("|");
    const QString step = QString(IndentWidth, QLatin1Char(' ')) + QLatin1Char('|');
    for (qsizetype i = 1; i < m_levels.size(); ++i)
        prefix += step;
    return prefix;
}

QString TLogger::Body(int category, bool withTime) const {
    QString body = QStringLiteral(" ");
    if (category > lcNone && category < int(kCategoryLabels.size()))
        body = QLatin1String(kCategoryLabels[category]) + QLatin1Char('|') + body;
    if (withTime) {
        const QDateTime now = m_clock.WallTime();
        const QLocale locale = QLocale::system();
        body = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               locale.toString(now.time(), QLocale::LongFormat) + QLatin1Char('|') + body;
    }
    return body;
}

void TLogger::Log(int category, const QString& text, bool withTime) {
    if (!Enabled)
        return;
    const QString prefix = IndentPrefix();
    // Flag 1 means that a level was just opened or closed, so a spacer line without the last bar
    // comes first. Clearing the flag afterwards keeps the next plain lines together.
    if (m_levels.back() == 1)
        WriteLine(prefix.chopped(1));
    WriteLine(prefix + Body(category, withTime) + text);
    m_levels.back() = 0;
}

void TLogger::EnterCall(int category, const QString& text, bool withTime) {
    if (!Enabled)
        return;
    const QString prefix = IndentPrefix();
    if (category != lcSession)
        WriteLine(prefix.chopped(1));
    WriteLine(prefix + Body(category, withTime) + text);
    m_levels.append(1);
}

void TLogger::LeaveCall(int category, const QString& text, bool withTime) {
    if (!Enabled)
        return;
    qint32 removed = 0;
    // The outermost level stays: it is the file's own.
    if (m_levels.size() > 1) {
        removed = m_levels.takeLast();
        m_levels.back() = 1;
    }
    const QString prefix = IndentPrefix();
    // A level that ended with a plain line has flag 0 and gets a spacer before its end line. A
    // level that is still empty, or that ended with a nested call, has flag 1 and gets none.
    if (removed == 0 || category == lcSession)
        WriteLine(prefix);
    WriteLine(prefix + Body(category, withTime) + text);
}

void TLogger::WriteLine(const QString& text) {
    if (!Enabled)
        return;
    // A trace line that cannot be written is dropped: the trace must never
    // disturb the call it describes.
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write((text + QLatin1Char('\n')).toUtf8());
}


void OPCTraceStart(TLogger* log, const char* call) {
    if (log)
        log->EnterCall(TLogger::lcCallStart, QLatin1String(call), true);
}

qint32 OPCTraceEnd(TLogger* log, const char* call, qint32 result) {
    if (log)
        log->LeaveCall(TLogger::lcCallEnd, QLatin1String(call) + QLatin1Char('=') + OPCResultName(result), true);
    return result;
}

qint32 OPCTraceCall(TLogger* log, const char* call, qint32 result) {
    if (log)
        log->Log(TLogger::lcCall, QLatin1String(call) + QLatin1Char('=') + OPCResultName(result), true);
    return result;
}

void OPCTraceText(TLogger* log, const QString& text) {
    if (log)
        log->Log(TLogger::lcCall, text, true);
}
