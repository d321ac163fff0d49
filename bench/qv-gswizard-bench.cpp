// qv-gswizard-bench: one drag step of the getting-started wizard's V/f
// maximum point, against a bare synchronous call to the same server.
//
//   dbus-run-session -- qv-gswizard-bench [--steps N]
//
// The bench is the server: the data server on the session bus with the
// wizard channel open to every client, over one KT52-2 inverter with the
// wizard's eighteen parameters. It starts itself once more as the client,
// which shows the wizard window offscreen on step 2 and moves the V/f
// maximum point N times (default 200) between 70 and 80 Hz, as a held
// mouse button does: each step writes A004, reloads the six ranges that
// follow it, recomputes the ramp graph and reads every value it needs over
// the bus. The anchor is a call without arguments to an object of the same
// server connection, in the same run. Output, one "name: value" line each:
// the step, the bare call, the bus calls of one step and, last, "ratio:"
// (step / bare call; goal: at most 1.5 times the bus calls of a step).

#include "common/DataFileCrc.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/ui/pointgraph/QvPointGraph.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "gswizard/DBusServerLink.h"
#include "gswizard/OPCServerLink.h"
#include "gswizard/WizardSession.h"
#include "gswizard/ui/frmGSKT52_2.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCServerCollection.h"
#include "project/ItemId.h"
#include "project/Template.h"
#include "project/WizardHost.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The flush matters in the client, whose stdout is a pipe to the server process: without it the
// lines would sit in the buffer until exit.
void out(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// --- The client ---------------------------------------------------------------------

// The wizard's link, counting the calls that cross the bus.
class TCountingLink : public TOPCServerLink {
public:
    // Takes over the inner link but only refers to the counter, so the counter must outlive every
    // link made with it.
    TCountingLink(std::unique_ptr<TDBusServerLink> inner, qint64& calls) : m_inner(std::move(inner)), m_calls(calls) {}
    // The comma operator counts first and then returns the inner result, so a call that fails is
    // counted too.
    bool CreateServer() override { return ++m_calls, m_inner->CreateServer(); }
    HRESULT AddGroup(const QString& name, bool active, quint32 rate, quint32 clientGroup, quint32& serverGroup,
                     quint32& revised) override {
        ++m_calls;
        return m_inner->AddGroup(name, active, rate, clientGroup, serverGroup, revised);
    }
    HRESULT AdviseDataCallback(TOPCDataCallBack* callback) override {
        ++m_calls;
        return m_inner->AdviseDataCallback(callback);
    }
    HRESULT AddItem(const QString& itemId, quint32 clientHandle, quint16 requestedType, quint32& serverHandle,
                    quint16& canonicalType) override {
        ++m_calls;
        return m_inner->AddItem(itemId, clientHandle, requestedType, serverHandle, canonicalType);
    }
    HRESULT Read(quint32 source, quint32 serverHandle, QVariant& value) override {
        ++m_calls;
        return m_inner->Read(source, serverHandle, value);
    }
    HRESULT Write(quint32 serverHandle, const QVariant& value) override {
        ++m_calls;
        return m_inner->Write(serverHandle, value);
    }
    // Passed on without counting, unlike the other calls.
    void Release() override { m_inner->Release(); }

private:
    std::unique_ptr<TDBusServerLink> m_inner;
    qint64& m_calls;
};

// Opens the wizard, presses the mouse on the maximum point, then times moves and bare calls in
// turn and prints the medians. It answers 1 when the wizard does not start, the point is not
// caught or a bare call fails.
int runClient(int steps) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Declared before the window, so it is still there while the window is destroyed and its links
    // can count to the end.
    qint64 calls = 0;
    TMainServices services;
    // The window gets a factory rather than a link. Every link the factory makes adds to the same
    // counter.
    TfrmGSKT52_2 window(services, [&] {
        return std::make_unique<TCountingLink>(std::make_unique<TDBusServerLink>(bus), calls);
    });
    window.show();
    if (!window.Session().Engine() || window.Refused) {
        std::fprintf(stderr, "the wizard did not start\n");
        return 1;
    }
    window.findChild<QPushButton*>(QStringLiteral("btNext"))->click();
    QCoreApplication::processEvents();
    TQvPointGraph& vf = *window.VFGraph();
    vf.Paint();
    // The row is taken from the point itself and kept for the whole drag, so only the frequency
    // changes from move to move.
    const qint32 row = vf.YToPixel(vf.Points[TfrmGSKT52_2::VFMax].y());
    vf.ImageMouseDown(vf.XToPixel(vf.Points[TfrmGSKT52_2::VFMax].x()), row);
    // The press must have picked up this very point. Otherwise the moves below would time
    // something other than a drag of the maximum.
    if (vf.DragIndex != TfrmGSKT52_2::VFMax) {
        std::fprintf(stderr, "the maximum point was not caught\n");
        return 1;
    }
    // Even steps go to 70 and odd steps to 80, so each move differs from the one before. The first
    // is a change as well, because A004 starts at its default of 60.0 Hz.
    const qint32 columns[2] = {vf.XToPixel(70), vf.XToPixel(80)};

    std::vector<qint64> stepNs, bareNs;
    qint64 stepCalls = 0;
    QElapsedTimer t;
    for (int i = 0; i < steps; ++i) {
        const qint64 before = calls;
        t.start();
        vf.ImageMouseMove(columns[i % 2], row);
        // The elapsed time is read before push_back runs, so growth of the vector is not part of
        // the measured step.
        stepNs.push_back(t.nsecsElapsed());
        // Overwritten in every round: the number printed is that of the last step, not an average.
        stepCalls = calls - before;
        // The anchor, interleaved: one call to the same server connection.
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("Quorvel.DA2"), QStringLiteral("/Bench"),
                                                        QStringLiteral("Quorvel.Bench"), QStringLiteral("Ping"));
        // Restarted after the message has been built, so only the round trip is timed. The call
        // blocks for up to 30000 ms, and a timeout comes back as an error message, which ends the
        // run below.
        t.start();
        const QDBusMessage reply = bus.call(m, QDBus::Block, 30000);
        bareNs.push_back(t.nsecsElapsed());
        if (reply.type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "the bare call failed: %s\n", qPrintable(reply.errorMessage()));
            return 1;
        }
    }
    // Releases the button where the last move left it: 200 steps end at index 199 % 2 = 1, the 80
    // Hz column. This needs at least one step, which main ensures.
    vf.ImageMouseUp(columns[(steps - 1) % 2], row);
    // Works on a copy, so the caller's samples keep their order, and turns nanoseconds into
    // milliseconds. With an even count it takes the upper of the two middle values: for 200
    // samples index 100, the 101st smallest. The vector must not be empty.
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return double(v[v.size() / 2]) / 1e6;
    };
    const double stepMs = median(stepNs);
    const double bareMs = median(bareNs);
    out(QStringLiteral("drag step ms: %1").arg(stepMs, 0, 'f', 3));
    out(QStringLiteral("bare call ms: %1").arg(bareMs, 0, 'f', 3));
    out(QStringLiteral("bus calls per step: %1").arg(stepCalls));
    // Only printed: a ratio above the goal does not change the exit code. Ten bus calls in a step,
    // for example, give a goal of 15.0.
    out(QStringLiteral("goal: ratio at most %1").arg(1.5 * double(stepCalls), 0, 'f', 1));
    out(QStringLiteral("ratio: %1").arg(bareMs > 0 ? stepMs / bareMs : 0.0, 0, 'f', 2));
    window.close();
    return 0;
}

// --- The server ---------------------------------------------------------------------

// The bare call of the anchor.
class TPing : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Quorvel.Bench")
public slots:
    // The slot name and the interface name in the class info must match those in the client's
    // method call, or the anchor gets an error instead of a reply.
    int Ping() { return 0; }
};

// The server's items are the resolver's.
class TResolverItems : public TOPCServerOwner {
public:
    // Keeps a reference only, so the resolver has to be declared before this object and outlive
    // it.
    explicit TResolverItems(TItemIdResolver& resolver) : m_resolver(resolver) {}
    TInvParam* FindItem(const QString& id, TDA2* server, bool mayCreate) override {
        return m_resolver.FindOPCItem(id, server, mayCreate);
    }

private:
    TItemIdResolver& m_resolver;
};

// The least a wizard host can be: it names the active inverter and hands out the services, answers
// empty strings for the paths and the language, and ignores the notifications.
struct THost : TWizardHost {
    explicit THost(TMainServices& services) : m_services(services) {}
    // Not owned. It stays null until runServer has put the inverter into the collection.
    TInverter* Active = nullptr;
    TInverter* ActiveInverter() const override { return Active; }
    QString ProgramFolder() const override { return QString(); }
    QString LanguageCode() const override { return QString(); }
    QString WizardProgramPath() const override { return QString(); }
    TMainServices& Services() const override { return m_services; }
    void ResultMade(TWizardOPCInterface&) override {}
    void ResultGoing(TWizardOPCInterface&) override {}
    void ShowPreview(TWizardOPCInterface&) override {}
    void ExitSignalled(TWizardOPCInterface&) override {}

private:
    TMainServices& m_services;
};

// A KT52-2 with the parameters the wizard edits, in 0.1 Hz and 0.01 s.
QByteArray driveDefinition() {
    // The CRC is written as zeros here; runServer stamps the file before the inverter loads it.
    QByteArray text = "CRC=$00000000\r\n\r\n[inverter]\r\nclass=KT52-2\r\nregion=eu\r\n\r\n"
                      "[parameter]\r\nidentifier=IDENT_Label\r\nname=Model\r\ndefaultvalue=1\r\n"
                      "displaykind=MenuOnly\r\nvaluestrings=1:\"KT52-2-004\"\r\ninverterproperty=1\r\n\r\n";
    // Low, High and Default are raw integers, and Decimals places the point: A004 with 300, 4000,
    // 600 and 1 runs from 30.0 to 400.0 and starts at 60.0, while F002 with 1000 and 2 starts at
    // 10.00. Menu is null for a plain number.
    struct TDef {
        const char* Ident;
        int Low, High, Default, Decimals;
        const char* Menu;
    };
    const TDef defs[] = {
        {"A001", 0, 10, 1, 0, "0:\"Keypad\",1:\"O input\",2:\"F001\",3:\"Modbus\",10:\"Calc\""},
        {"A002", 1, 3, 1, 0, "1:\"Terminal\",2:\"Run key\",3:\"Modbus\""},
        {"A141", 0, 4, 1, 0, "0:\"F001\",1:\"Pot\",2:\"O\",3:\"OI\",4:\"Modbus\""},
        {"A142", 0, 4, 2, 0, "0:\"F001\",1:\"Pot\",2:\"O\",3:\"OI\",4:\"Modbus\""},
        {"A143", 0, 2, 0, 0, "0:\"Add\",1:\"Subtract\",2:\"Multiply\""},
        {"A003", 300, 4000, 500, 1, nullptr},
        {"A004", 300, 4000, 600, 1, nullptr},
        {"A082", 200, 480, 230, 0, nullptr},
        {"A061", 0, 4000, 0, 1, nullptr},
        {"A062", 0, 4000, 0, 1, nullptr},
        {"A020", 0, 4000, 0, 1, nullptr},
        {"F002", 1, 36000, 1000, 2, nullptr},
        {"F003", 1, 36000, 500, 2, nullptr},
        {"A092", 1, 36000, 2000, 2, nullptr},
        {"A093", 1, 36000, 1000, 2, nullptr},
        {"A095", 0, 4000, 250, 1, nullptr},
        {"A096", 0, 4000, 250, 1, nullptr},
        {"A094", 0, 1, 1, 0, "0:\"Single\",1:\"Two\""},
    };
    // Addresses follow the order of the table, from $0100 for A001 to $0111 for A094. A row
    // inserted in the middle shifts the addresses of all rows after it.
    int address = 0x100;
    for (const TDef& d : defs) {
        // The identifier fills both places marked %1, so the first row gives identifier=A001 and
        // name=P A001.
        text += QStringLiteral("[parameter]\r\nidentifier=%1\r\nname=P %1\r\naddress=$%2\r\nsize=2\r\n"
                               "rangelow=%3\r\nrangehigh=%4\r\ndefaultvalue=%5\r\n")
                    .arg(QLatin1String(d.Ident))
                    .arg(address++, 4, 16, QLatin1Char('0'))
                    .arg(d.Low)
                    .arg(d.High)
                    .arg(d.Default)
                    .toUtf8();
        if (d.Decimals > 0)
            text += "decimalplaces=" + QByteArray::number(d.Decimals) + "\r\n";
        if (d.Menu)
            text += QByteArray("displaykind=Menu\r\nvaluestrings=") + d.Menu + "\r\n";
        text += "\r\n";
    }
    return text;
}

// Builds the drive from a temporary definition file, puts it on the bus and then runs the client
// against it. Objects that refer to others are declared after them, so they are destroyed first.
int runServer(QCoreApplication& app, int steps) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString idf = dir.filePath(QStringLiteral("Bench KT52-2.idf"));
    QFile file(idf);
    if (!file.open(QIODevice::WriteOnly) || file.write(driveDefinition()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(idf));
        return 1;
    }
    // Closing writes out what is still buffered, so that the stamping, which opens the file by its
    // name, finds the whole text.
    file.close();
    QString report;
    if (!StampIdfCrc(idf, false, &report)) {
        std::fprintf(stderr, "cannot stamp the definition: %s\n", qPrintable(report));
        return 1;
    }
    TMainServices inverterServices;
    TInverterContext context(inverterServices);
    TInverterCollection inverters;
    auto made = std::make_unique<TInverter>(QStringLiteral("Fan"), false, nullptr, context);
    if (!made->LoadIdf(idf)) {
        std::fprintf(stderr, "cannot load the definition\n");
        return 1;
    }
    // No drive is read here, so the parameters take the valid defaults of the definition as their
    // values, which gives the wizard something to read.
    for (int i = 0; i < made->Params.Count(); ++i)
        if (TInvParam* p = made->Params.GetItem(i); p->DefaultValue.Valid)
            p->SetColumnValue(4, p->DefaultValue.Value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
    TMainServices services;
    THost host(services);
    // The collection takes the inverter over and made is empty from here on; the host keeps the
    // plain pointer.
    host.Active = inverters.Add(std::move(made));

    TItemIdResolver resolver(inverters, host.Services());
    resolver.Host = &host;
    resolver.AllowExternalWizards = true;
    TResolverItems items(resolver);
    TOPCServerCollection servers(&items);
    // The collection is declared after the resolver and so goes first, which leaves the captured
    // reference valid for a signal sent while it is being destroyed.
    QObject::connect(&servers, &TOPCServerCollection::ServerGoing, &app,
                     [&resolver](TDA2* server) { resolver.ServerGone(server); });
    TOPCBus opc(servers, bus);
    QString error;
    if (!opc.Start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TPing ping;
    // Uses the same connection as the data server and must be done before the client starts, since
    // its first step is followed at once by a Ping.
    bus.registerObject(QStringLiteral("/Bench"), &ping, QDBusConnection::ExportAllSlots);

    QProcess client;
    // The client's error messages go straight to this process's stderr; its stdout stays a pipe
    // that is read below.
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    // Takes complete lines only; a partial one waits for the next signal. Trimming removes the
    // line end that out adds again.
    QObject::connect(&client, &QProcess::readyReadStandardOutput, [&client] {
        while (client.canReadLine())
            out(QString::fromUtf8(client.readLine()).trimmed());
    });
    // This loop also serves the client's D-Bus calls. Waiting with waitForFinished instead would
    // leave them unanswered while the client blocks on them.
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    // A client that cannot be started reports an error but never emits finished.
    QObject::connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    client.start(app.applicationFilePath(), {QStringLiteral("--client"), QStringLiteral("--steps"),
                                             QString::number(steps)});
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    // Picks up lines still unread when the loop ended.
    while (client.canReadLine())
        out(QString::fromUtf8(client.readLine()).trimmed());
    // A crashed client has no meaningful exit code and counts as 1; otherwise its own code is
    // passed on.
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    // Read from argv directly, because the arguments decide which kind of application object is
    // made.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int steps = 200;
    const qsizetype at = args.indexOf(QStringLiteral("--steps"));
    // A missing option or value keeps the 200 steps. Text that is no number converts to 0 and is
    // raised to 1, as the median and the final mouse release need one step.
    if (at > 0 && at + 1 < args.size())
        steps = qMax(1, args[at + 1].toInt());
    // Only the client shows a window.
    if (args.contains(QStringLiteral("--client"))) {
        // The wizard's widgets need a QApplication; the server makes do with the core one and so
        // needs no display.
        QApplication app(argc, argv);
        return runClient(steps);
    }
    QCoreApplication app(argc, argv);
    return runServer(app, steps);
}

#include "qv-gswizard-bench.moc"
