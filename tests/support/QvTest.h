#pragma once

// Helpers shared by the tests.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class TMainServices;
struct TModbusRequest;

namespace qvtest {

// Path of a file under tests/fixtures.
QString Fixture(const QString& relativePath);

// Path of a built tool (tools/<name>/<name>) or of the quorvel program.
QString ToolPath(const QString& name);
// Starts the pty drive tool (qv-drivesim) with `dump` and `extraArgs` and maps
// the pty it prints to COM `comNumber`; false when the tool does not start,
// prints no pty within 10 s, or the port cannot be mapped.
//
// The port map starts clean in each test process (its first mapping empties
// what earlier runs left in the test's configuration), and every mapping
// drops the ports of this process's drive tools that have ended: their ptys
// may belong to another test by now, which a scan must not touch.
bool StartPtyDrive(QProcess& tool, const QString& dump, int comNumber,
                   const QStringList& extraArgs = {});
// Empties the port map of the test's configuration.
void ResetPortMap();
QString AppPath();
// Runs a built tool to its end, the caller's event loop running meanwhile
// (so the test process can serve it); its exit code and standard output,
// -1 when it did not end within 30 s. An empty environment is the test's own.
int RunTool(const QString& name, const QStringList& args, QString& out,
            const QProcessEnvironment& env = {});
// Starts the driver-service simulator (qv-servicesim) on loopback port `port`
// (0: a free one) answering from `dump`; `actual` gets the port it listens
// on. nullptr when it does not start or names no port within 10 s.
std::unique_ptr<QProcess> StartServiceSim(const QString& dump, quint16 port, quint16& actual,
                                          const QStringList& extraArgs = {});

// Sends one Modbus request to the driver-service simulator on loopback
// `port` as a client of its own (unregistered, so the program's link hears
// nothing of it) and answers the data of the reply (the bytes read, empty
// for an acknowledged write); nothing when no data reply comes within 10 s.
std::optional<QByteArray> ServiceSimExchange(quint16 port, const TModbusRequest& request);

// Writes bytes to dir/name and answers the file's path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// The file's bytes, empty when it cannot be read.
QByteArray ReadBytes(const QString& path);

// UTF-16 little-endian bytes of a text, with or without the FF FE mark.
QByteArray Utf16Le(const QString& text, bool withBom = true);

// Writes a definition file dir/name: a check line, an empty line and the
// lines, each ended by CR LF, stamped with a valid check line. Answers the
// file's path.
QString WriteStampedIdf(const QTemporaryDir& dir, const QString& name, const QStringList& lines);

// One parameter of a small synthetic drive: two bytes at its place from the
// first address on, range 0..1000, its value in the drive's dump.
struct RTestDriveParam {
    QString Ident;
    int Value = 0;
    bool ReadOnly = false;
};
// A stamped KT52-class definition of the parameters, and the dump a pty
// drive answers them from; each answers the file's path.
QString WriteTestDriveDefinition(const QTemporaryDir& dir, const QString& name,
                                 const QList<RTestDriveParam>& params, int firstAddress = 0x100);
QString WriteTestDriveDump(const QTemporaryDir& dir, const QString& name,
                           const QList<RTestDriveParam>& params, int firstAddress = 0x100);

// Runs the deferred-call queue of the services directly, call by call, until
// it is empty (at most maxCalls calls).
void RunDeferredCalls(TMainServices& services, int maxCalls = 1000);

// A 32-bit integer as 4 little-endian bytes.
QByteArray Le32(qint32 value);

// A service frame written out byte by byte: magic, header length (20 plus the
// extra header bytes), payload length, argument, command, extra header bytes,
// payload.
QByteArray ServiceFrame(qint32 command, const QByteArray& payload = {}, qint32 argument = 0,
                        const QByteArray& extraHeader = {});

} // namespace qvtest
