/*
 * Runs a dbus-daemon as a child process. Start writes a configuration into the object's temporary
 * folder, launches the daemon on it and takes the bus address from its standard output; the
 * destructor ends the process.
 */
#include "support/PrivateBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

TPrivateBus::~TPrivateBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Asks first and kills only after 5 s. The wait that follows reaps the process while the
        // temporary folder, a member, still exists.
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
}

bool TPrivateBus::Start() {
    // The service folder has to exist before the daemon gets a configuration naming it.
    if (!m_dir.isValid() || !QDir().mkpath(ServiceDir()))
        return false;
    const QString config = m_dir.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=%1</listen>\n"
                   "  <servicedir>%2</servicedir>\n"
                   "  <limit name=\"service_start_timeout\">120000</limit>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(m_dir.path(), ServiceDir())
                   .toUtf8());
    // Closing flushes the buffered text, so the daemon finds a complete file.
    file.close();
    // With --nofork the daemon stays this very child, which terminate and kill can reach.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    QByteArray line;
    // The address can arrive in pieces, so output is gathered up to the line end.
    while (!line.contains('\n') && timer.elapsed() < 10000) {
        m_daemon.waitForReadyRead(500);
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line).trimmed();
    return !m_address.isEmpty();
}
