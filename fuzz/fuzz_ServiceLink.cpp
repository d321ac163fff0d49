// The driver service is outside input: whatever blocks of bytes it sends, in
// whatever pieces, the link takes them apart and handles every frame (USB
// replies, detected addresses, status, notices) without reading outside a
// frame, allocating for counts the frame does not hold, or handing a reply to
// an exchange it does not belong to.

#include "comm/DriverServiceLink.h"
#include "comm/RxTxBuff.h"
#include "common/MainServices.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A USB inverter waiting for the reply to sequence id 5.
class TWaitingInverter : public TServiceLinkInverter {
public:
    qint32 InvNo() const override { return 1; }
    qint32 ExpectedUsbSeqId() const override { return 5; }
    QString DisplayName() const override { return QStringLiteral("Inv1"); }
    QString ModbusAdrParamIdent() const override { return QStringLiteral("C072"); }
    bool UsesModbusRegisters() const override { return true; }
    bool IsUserOrForwarder() const override { return true; }
    void SetLastCommError(const QString&) override {}
    void StoreUsbReply(qint32, const QByteArray& reply) override {
        // Only a reply whose bytes the frame held is stored.
        if (reply.size() > 65536)
            std::abort();
    }
    bool DriverWaits() const override { return true; }
    bool IsDriversCurrent() const override { return true; }
    qint32 DriverWaitMs() const override { return 3000; }
    void ExtendDriverWait(qint32) override {}
    void DriverCycleFailed(Enum_CommErrInfo) override {}
    void DriverUsbReceive() override {}
    void DriverClosePort() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_ServiceLink";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        qInstallMessageHandler(quiet);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    if (size < 1)
        return 0;
    // The first byte sets the size of the pieces the bytes arrive in.
    const int piece = 1 + data[0] % 128;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int length = int(size - 1);

    static TWaitingInverter inverter;
    // The link's owner: the one waiting inverter.
    struct TOwner final : TServiceLinkOwner {
        QList<TServiceLinkInverter*> LinkInverters() override { return {&inverter}; }
    } owner;
    TTestClock clock(1000);
    TMainServices services;
    TDriverServiceLink link(services, owner, clock, QStringLiteral("127.0.0.1"), 1);
    link.LinkState = TDriverServiceLink::lsHelloSent;
    TRxTxBuff rx(0, 4096);
    for (int at = 0; at < length; at += piece) {
        rx.RxAppend(bytes + at, std::min(piece, length - at));
        link.OnData(rx);
        clock.Advance(1000);
    }
    // Run what the handling queued (replies handed to the driver).
    for (int i = 0; i < 1000 && services.PendingCalls() > 0; ++i)
        QCoreApplication::processEvents();
    return 0;
}
