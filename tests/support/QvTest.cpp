/*
 * Starts the simulators and tools the tests talk to, builds their input files and encodes raw
 * bytes for comparison. The starters read one announcement line from a tool's standard output,
 * which tells where it can be reached. StartPtyDrive also records each mapping in a list for the
 * whole process, so that later calls can drop the ports of drives that have ended. The definition
 * and dump writers belong together: given the same parameters and first address, they describe the
 * same drive.
 */
#include "support/QvTest.h"

#include "common/MainServices.h"

#include "comm/DriverServiceLink.h"
#include "comm/ModbusRtu.h"
#include "comm/RxTxBuff.h"
#include "common/DataFileCrc.h"
#include "common/Settings.h"
#include "platform/SerialPortMap.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QDir>

namespace {
// The tests read the program's built-in texts. A program started with its
// default settings loads the shipped German language file, which translates
// them; a test of a language sets setting 222 itself, which this leaves as
// it is. (Programs the tests start read the same configuration.)
void NativeTextsUnlessChosen() {
    QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
    if (!config.contains(QStringLiteral("Settings/SettID222")))
        config.setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("NativeLNG"));
}
} // namespace
// Qt calls the function while the QCoreApplication is being constructed, so the setting is in
// place before the test's own code runs with the application.
Q_COREAPP_STARTUP_FUNCTION(NativeTextsUnlessChosen)

namespace qvtest {

QString Fixture(const QString& relativePath) {
    return QDir(QStringLiteral(QV_FIXTURES_DIR)).filePath(relativePath);
}

QString ToolPath(const QString& name) {
    return QDir(QStringLiteral(QV_TOOLS_DIR)).filePath(name + QLatin1Char('/') + name);
}

namespace {
// The ports this process mapped to its drive tools.
struct TMappedDrive {
    int ComNumber = 0;
    QString Device;
    // Becomes null when the test destroys its QProcess, so a record may outlive the tool it names.
    QPointer<QProcess> Tool;
};
QList<TMappedDrive>& MappedDrives() {
    static QList<TMappedDrive> drives;
    return drives;
}
} // namespace

// Clears the stored map and this process's records together; a record left behind would refer to a
// mapping that is gone.
void ResetPortMap() {
    TSettings store;
    TSerialPortMap map(store);
    for (int n = 1; n <= TSerialPortMap::MaxComNumber; ++n)
        map.Remove(n);
    MappedDrives().clear();
}

bool StartPtyDrive(QProcess& tool, const QString& dump, int comNumber,
                   const QStringList& extraArgs) {
    // Static, so only the first call in the process empties the map. Later calls keep the ports of
    // drives that still run.
    static bool cleaned = false;
    if (!cleaned) {
        cleaned = true;
        ResetPortMap();
    }
    TSettings store;
    TSerialPortMap map(store);
    QList<TMappedDrive>& mapped = MappedDrives();
    // Goes backwards, because removeAt shifts the records behind the removed one and a forward
    // loop would skip one.
    for (qsizetype i = mapped.size() - 1; i >= 0; --i) {
        if (mapped[i].Tool && mapped[i].Tool->state() != QProcess::NotRunning)
            continue;
        // The port goes only if it still leads to the ended drive's device. If COM 3 was mapped to
        // /dev/pts/5 and then again to /dev/pts/7, the old record is dropped without touching the
        // newer mapping.
        if (map.DevicePath(mapped[i].ComNumber) == mapped[i].Device)
            map.Remove(mapped[i].ComNumber);
        mapped.removeAt(i);
    }
    tool.start(ToolPath(QStringLiteral("qv-drivesim")),
               QStringList{QStringLiteral("--dump"), dump} + extraArgs);
    if (!tool.waitForStarted())
        return false;
    QElapsedTimer wait;
    wait.start();
    while (!tool.canReadLine() && wait.elapsed() < 10000)
        tool.waitForReadyRead(200);
    const QString line = QString::fromUtf8(tool.readLine()).trimmed();
    // The prefix "pty: " is 5 characters long, so "pty: /dev/pts/5" gives the device "/dev/pts/5".
    // After a timeout the line is empty and fails the same test.
    if (!line.startsWith(QLatin1String("pty: ")) || !map.Assign(comNumber, line.mid(5)))
        return false;
    // Recorded only after Assign succeeded, so each record stands for a mapping that was made.
    mapped.append({comNumber, line.mid(5), &tool});
    return true;
}

int RunTool(const QString& name, const QStringList& args, QString& out, const QProcessEnvironment& env) {
    QProcess tool;
    if (!env.isEmpty())
        tool.setProcessEnvironment(env);
    // The spy is connected before the start, and its wait runs the event loop. A tool that cannot
    // start emits no finished signal, so that case also ends in -1 after the full 30 s, with out
    // left as it was.
    QSignalSpy finished(&tool, &QProcess::finished);
    tool.start(ToolPath(name), args);
    if (!finished.wait(30000))
        return -1;
    out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return tool.exitCode();
}

// The caller owns the process. On each failure path the unique_ptr destroys it, which also ends a
// simulator that is already running.
std::unique_ptr<QProcess> StartServiceSim(const QString& dump, quint16 port, quint16& actual,
                                          const QStringList& extraArgs) {
    auto tool = std::make_unique<QProcess>();
    tool->start(ToolPath(QStringLiteral("qv-servicesim")),
                QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--dump"),
                            dump} + extraArgs);
    if (!tool->waitForStarted())
        return nullptr;
    // 100 rounds of at most 100 ms each give the limit of 10 s.
    for (int i = 0; i < 100 && !tool->canReadLine(); ++i)
        tool->waitForReadyRead(100);
    const QString line = QString::fromUtf8(tool->readLine()).trimmed();
    if (!line.startsWith(QLatin1String("port: ")))
        return nullptr;
    // The prefix "port: " is 6 characters long: "port: 5020" sets actual to 5020. This matters
    // when port was 0 and the simulator chose for itself.
    actual = quint16(line.mid(6).toUInt());
    return tool;
}

std::optional<QByteArray> ServiceSimExchange(quint16 port, const TModbusRequest& request) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return std::nullopt;
    TRxTxBuff tx(256, 0);
    TDriverServiceLink::BuildUsbRequest(tx, 1, 1, request.Slave, 3000, quint16(request.ExpectedLen),
                                        quint16(request.Frame.size()), 0, request.Frame);
    tx.EndFrame();
    socket.write(tx.TxBytes());
    TRxTxBuff rx(0, 4096);
    std::optional<TUsbReply> reply;
    QElapsedTimer wait;
    wait.start();
    // Ends at the first usable reply, after 10 s, or as soon as the simulator closes the
    // connection.
    while (!reply && wait.elapsed() < 10000 && socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(200))
            continue;
        const QByteArray bytes = socket.readAll();
        // A frame may be split over several reads, so rx lives outside the loop and keeps what
        // came before.
        rx.RxAppend(bytes.constData(), int(bytes.size()));
        rx.TakeRxFrames([&](TRxTxBuff& r) {
            TUsbReply one;
            if (r.Command() == TDriverServiceLink::CmdUsbReply && TDriverServiceLink::ReadUsbReply(r, one))
                reply = one;
        });
    }
    // Two checks follow each other: the service's own error code first, then the Modbus judgement
    // of the bytes against the request.
    if (!reply || reply->ErrorCode != 0)
        return std::nullopt;
    const TModbusReply judged = TModbusRtu::EvaluateReply(request, reply->Status, reply->Bytes);
    if (judged.Kind == TModbusReplyKind::Data || judged.Kind == TModbusReplyKind::Done)
        return judged.Data;
    return std::nullopt;
}

QString AppPath() { return QDir(QStringLiteral(QV_APP_DIR)).filePath(QStringLiteral("quorvel")); }

// A failed write ends the test program through qFatal, so callers can use the path without a
// check. The file is closed on return, which WriteStampedIdf needs before it stamps it.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QString WriteStampedIdf(const QTemporaryDir& dir, const QString& name, const QStringList& lines) {
    QByteArray bytes = "CRC=$00000000\r\n\r\n";
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    const QString path = WriteFile(dir, name, bytes);
    if (!StampIdfCrc(path, false))
        qFatal("cannot stamp test file %s", qPrintable(path));
    return path;
}

// Each parameter takes two bytes, so with the default first address three parameters stand at
// $0100, $0102 and $0104.
QString WriteTestDriveDefinition(const QTemporaryDir& dir, const QString& name,
                                 const QList<RTestDriveParam>& params, int firstAddress) {
    QStringList lines{QStringLiteral("Definition of a small test drive"), QStringLiteral("CRC=$00000000"), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=KT52"), QStringLiteral("region=eu")};
    int address = firstAddress;
    for (const RTestDriveParam& p : params) {
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + p.Ident
              << QStringLiteral("name=en \"%1\"").arg(p.Ident)
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0')) << QStringLiteral("size=2")
              << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=1000");
        if (p.ReadOnly)
            lines << QStringLiteral("accesstype=Readonly");
        address += 2;
    }
    return WriteStampedIdf(dir, name, lines);
}

QString WriteTestDriveDump(const QTemporaryDir& dir, const QString& name,
                           const QList<RTestDriveParam>& params, int firstAddress) {
    QByteArray data;
    for (const RTestDriveParam& p : params) {
        data.append(char(p.Value & 0xFF));
        data.append(char((p.Value >> 8) & 0xFF));
    }
    return WriteFile(dir, name,
                     "; test drive\r\nAdr: $" + QByteArray::number(firstAddress, 16) + "\r\n" +
                         data.toHex().toUpper() + "\r\n");
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Utf16Le(const QString& text, bool withBom) {
    QByteArray out;
    if (withBom)
        out.append("\xFF\xFE", 2);
    // Works on UTF-16 code units: the euro sign U+20AC gives AC 20, and a character beyond U+FFFF
    // gives its two surrogates, four bytes.
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray Le32(qint32 value) {
    QByteArray bytes(4, '\0');
    // The cast to unsigned makes the shift independent of the sign: -2 gives FE FF FF FF.
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((quint32(value) >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray ServiceFrame(qint32 command, const QByteArray& payload, qint32 argument,
                        const QByteArray& extraHeader) {
    // The 20 counts the magic and four 32-bit fields. A payload of 3 bytes without extra header
    // gives header length 20, payload length 3 and 23 bytes in all.
    return QByteArray::fromHex("28C3D15A") + Le32(20 + qint32(extraHeader.size())) +
           Le32(qint32(payload.size())) + Le32(argument) + Le32(command) + extraHeader + payload;
}

void RunDeferredCalls(TMainServices& services, int maxCalls) {
    // A call may queue further ones, so the count is asked anew each round and maxCalls stops a
    // queue that keeps refilling itself.
    for (int i = 0; i < maxCalls && services.PendingCalls() > 0; ++i)
        services.RunDeferredCall();
}

} // namespace qvtest
