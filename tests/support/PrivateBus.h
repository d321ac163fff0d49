#pragma once

// A session bus of a test's own: a dbus-daemon with a configuration whose
// service folder is a temporary one, so activation starts only what the test
// put there. Stopped when the object goes.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TPrivateBus {
public:
    TPrivateBus() = default;
    ~TPrivateBus();
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    // Starts the daemon; false when it does not start or prints no address
    // within 10 s.
    bool Start();
    const QString& Address() const { return m_address; }
    // The folder the daemon reads service files from.
    QString ServiceDir() const { return m_dir.filePath(QStringLiteral("services")); }
    QString TempPath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
