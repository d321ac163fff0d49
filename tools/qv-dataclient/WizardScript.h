#pragma once

// A wizard program's side of the wizard channel, run from a script: one
// client of the data-access server that adds the ten "Sys.WizardInterface"
// items to a group and then runs the script's lines in order, writing down
// what it sent and what it read back. qv-dataclient runs such a script with
// "wizard FILE"; the test wizard program runs one as the program it starts.
//
// Script lines (blank lines and lines starting with "#" are skipped):
//   cmd TEXT [-> VAR]   writes TEXT to WizardTerminal, reads ResultStr and
//                       ResultNum0..3; "-> VAR" keeps ResultNum0 as $VAR
//   set ITEM VALUE      writes a number (or $VAR) to Sys.WizardInterface.ITEM
//   ping                writes 1 to WizardPing
//   waitexit SECONDS    waits for a value notice with WizardExit = 1
//   hold                stays (ignoring the request to terminate) until killed
// Every line gives one output line:
//   cmd:  TEXT => "str" n0 n1 n2 n3
//   set / ping:  ITEM=VALUE ok (or the failure)
//   waitexit:  WizardExit=1, or "no exit" after the time

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TWizardScript : public QObject {
    Q_OBJECT
public:
    // Exit codes: 0 every line ran, 1 the server is not reachable, 2 an item
    // or call failed, 3 a script line is wrong, 4 no exit came in time.
    TWizardScript(QDBusConnection bus, std::function<void(const QString&)> output);

    // Connects, adds the items and runs the lines; the exit code.
    int Run(const QStringList& lines);
    // The lines of a script file; false when it cannot be read.
    static bool ReadScript(const QString& path, QStringList& lines);

private slots:
    void onDataChange(const QDBusMessage& message);

private:
    bool Connect();
    void Release();
    bool Write(const QString& item, const QVariant& value, QString& failure);
    bool Read(const QStringList& items, QVariantList& values);
    QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args);
    bool Ok(const QDBusMessage& reply, const QString& what);
    int RunLine(const QString& line);

    QDBusConnection m_bus;
    std::function<void(const QString&)> m_out;
    QString m_server;
    QString m_group;
    QHash<QString, uint> m_handles; // by item name (after the prefix)
    QHash<QString, qint32> m_vars;
    bool m_exitSeen = false;
    int m_exitCode = 0;
};
