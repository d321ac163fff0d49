// The USB read-out against a scripted responder that stands for the driver:
// each turn's request is answered with bytes, refused (a Modbus exception,
// which the driver swallows while slot 6 has the turn: neither hook hears of
// it) or failed (a time-out: the failure hook). Covered: the coils, then the
// registers single, as a pair, then skipped; the line formats; Stop during
// the coils; the end after register 65535; and the release of the slot and
// of an inverter that went.

#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"
#include "wizards/AsisUSBInfo.h"

#include "support/OwnServices.h"
#include "support/TestInverterContext.h"

#include <QtTest>

#include <functional>

namespace {

using TRequest = TAsisUSBInfo::RRequest;

struct RAnswer {
    enum { Data, Refused, Failed } Kind = Refused;
    QByteArray Bytes;
};

// Runs turns until the read-out sends nothing more (or `maxTurns`), answering
// each request by the script; the requests sent, in order.
QList<TRequest> Run(TAsisUSBInfo& usb, const std::function<RAnswer(const TRequest&)>& script,
                    int maxTurns = 1 << 20) {
    QList<TRequest> sent;
    int quiet = 0;
    for (int turn = 0; turn < maxTurns && quiet < 3; ++turn) {
        const std::optional<TRequest> request = usb.NextRequest();
        if (!request) {
            ++quiet; // a turn without request (coils to registers), or the end
            continue;
        }
        quiet = 0;
        sent << *request;
        const RAnswer answer = script(*request);
        if (answer.Kind == RAnswer::Data) {
            usb.AltCommReceived(answer.Bytes);
        } else if (answer.Kind == RAnswer::Failed) {
            bool allow = true;
            usb.AltCommFailed(allow);
        }
    }
    return sent;
}

RAnswer Bytes(const char* hex) {
    return {RAnswer::Data, QByteArray::fromHex(hex)};
}

} // namespace

class TestAsisUSBInfo : public QObject {
    Q_OBJECT

private slots:
    void coilsThenRegistersSinglePairSkip();
    void stopDuringTheCoils();
    void failuresThatReachTheHook();
    void releaseAndAGoneInverter();
};

// Registers: 0 single, 1 only as a pair (1 and 2), 3 single, 4 refused both
// ways, 5 single; every other register refused. Coil 7 is off, the others on.
void TestAsisUSBInfo::coilsThenRegistersSinglePairSkip() {
    TAsisUSBInfo usb(nullptr);
    usb.Start(QStringLiteral("Bulk Auslesen Start"));
    const QList<TRequest> sent = Run(usb, [](const TRequest& r) -> RAnswer {
        if (r.Coil)
            return Bytes(r.Number == 7 ? "00" : "01");
        if (r.Number == 0 && r.Count == 1)
            return Bytes("1234");
        if (r.Number == 1 && r.Count == 2)
            return Bytes("00010002");
        if (r.Number == 3 && r.Count == 1)
            return Bytes("abcd");
        if (r.Number == 5 && r.Count == 1)
            return Bytes("0005");
        return {};
    });
    QCOMPARE(usb.State(), TAsisUSBInfo::Finished);

    // 257 coils, then the registers' golden start.
    QCOMPARE(sent.first(), (TRequest{true, 0, 1}));
    QCOMPARE(sent.at(256), (TRequest{true, 256, 1}));
    const QList<TRequest> registers = sent.mid(257, 9);
    QCOMPARE(registers, (QList<TRequest>{{false, 0, 1}, {false, 1, 1}, {false, 1, 2}, {false, 3, 1},
                                         {false, 4, 1}, {false, 4, 2}, {false, 5, 1}, {false, 6, 1},
                                         {false, 6, 2}}));
    // Every other register asked alone, then as a pair; none past 65535.
    QCOMPARE(sent.last(), (TRequest{false, 0xFFFF, 2}));
    // Two requests a register, less register 2 (read with 1) and the three
    // read alone.
    QCOMPARE(sent.size(), 257 + 2 * 0x10000 - 2 - 3);

    const QStringList& lines = usb.Lines();
    QCOMPARE(lines.first(), QStringLiteral("--Bulk Auslesen Start 1--"));
    QCOMPARE(lines.at(1), QStringLiteral("Coil $0000: 01 "));
    QCOMPARE(lines.at(8), QStringLiteral("Coil $0007: 00 "));
    QCOMPARE(lines.at(257), QStringLiteral("Coil $0100: 01 "));
    QCOMPARE(lines.mid(258), (QStringList{"Reg $0000: 12 34 ", "Reg $0001: 00 01 00 02 ",
                                          "Reg $0003: AB CD ", "Reg $0005: 00 05 "}));

    // A new start: cleared list, run 2.
    usb.Start(QStringLiteral("Bulk Auslesen Start"));
    QCOMPARE(usb.Lines(), QStringList{QStringLiteral("--Bulk Auslesen Start 2--")});
    QCOMPARE(usb.NextRequest(), (std::optional<TRequest>{TRequest{true, 0, 1}}));
}

void TestAsisUSBInfo::stopDuringTheCoils() {
    TAsisUSBInfo usb(nullptr);
    usb.Start(QStringLiteral("Start"));
    for (int coil = 0; coil < 3; ++coil) {
        QCOMPARE(usb.NextRequest(), (std::optional<TRequest>{TRequest{true, coil, 1}}));
        usb.AltCommReceived(QByteArray(1, '\x01'));
    }
    // Stop while the request for coil 3 is under way: its answer ends the
    // read-out and is not listed.
    QVERIFY(usb.NextRequest());
    usb.Stop(QStringLiteral("Bulk Auslesen Stop"));
    QCOMPARE(usb.State(), TAsisUSBInfo::StopRequested);
    QVERIFY(!usb.NextRequest());
    usb.AltCommReceived(QByteArray(1, '\x01'));
    QCOMPARE(usb.State(), TAsisUSBInfo::Idle);
    QVERIFY(!usb.NextRequest());
    QCOMPARE(usb.Lines(), (QStringList{"--Start 1--", "Coil $0000: 01 ", "Coil $0001: 01 ",
                                       "Coil $0002: 01 ", "--Bulk Auslesen Stop--"}));
}

void TestAsisUSBInfo::failuresThatReachTheHook() {
    TAsisUSBInfo usb(nullptr);
    usb.Start(QStringLiteral("Start"));
    // Coil 2 times out; register 0 times out alone and as a pair; register
    // 2 answers; then the script stops.
    Run(usb, [](const TRequest& r) -> RAnswer {
        if (r.Coil)
            return r.Number == 2 ? RAnswer{RAnswer::Failed, {}} : Bytes("01");
        if (r.Number == 0)
            return {RAnswer::Failed, {}};
        return r.Number == 1 && r.Count == 1 ? Bytes("0101") : RAnswer{};
    }, 257 + 1 + 5);
    const QStringList& lines = usb.Lines();
    QCOMPARE(lines.at(3), QStringLiteral("Coil $0002: --"));
    // Only the failed pair gives a line.
    QCOMPARE(lines.mid(258), (QStringList{"Reg $0000: --", "Reg $0001: 01 01 "}));
}

void TestAsisUSBInfo::releaseAndAGoneInverter() {
    qvtest::TOwnServices own;
    qvtest::TTestInverterContext program{own.services};
    program.projectOpen = true;
    TAsisUSBInfo usb(&program);
    {
        TInverter other(QStringLiteral("Other"), false, nullptr, program);
        QVERIFY(!usb.Bind(&other)); // class 28 and the like: not bound

        TInverter inv(QStringLiteral("Usb"), false, nullptr, program);
        inv.SetInvClass(eicMQ52);
        QVERIFY(usb.Bind(&inv));
        QVERIFY(inv.AltClients().FindAltCommData(eacAsisUSBInfo));
        QVERIFY(!usb.Bind(&other)); // stays bound to the last one
        QCOMPARE(usb.Inverter(), &inv);

        usb.Start(QStringLiteral("Start"));
        usb.Release();
        QCOMPARE(usb.State(), TAsisUSBInfo::Idle);
        QVERIFY(!inv.AltClients().FindAltCommData(eacAsisUSBInfo));
        QCOMPARE(usb.Inverter(), nullptr);

        QVERIFY(usb.Bind(&inv));
        usb.Start(QStringLiteral("Start"));
    }
    // The inverter went while the read-out ran: nothing is read from it.
    QCOMPARE(usb.Inverter(), nullptr);
    usb.AltCommTick();
    QCOMPARE(usb.State(), TAsisUSBInfo::Coils);
    QCOMPARE(usb.Lines().size(), 1);
    usb.Release();
}

QTEST_GUILESS_MAIN(TestAsisUSBInfo)
#include "tst_AsisUSBInfo.moc"
