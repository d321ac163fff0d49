// The relay is outside input, and so is any host on the way to it: whatever
// blocks of bytes arrive, in whatever pieces, the distant-control client
// takes them apart and handles every frame (login replies, forwarded
// requests on a service instance, confirmations, replies, messages, the user
// list) without reading outside a frame, storing a length the frame does not
// hold, or handing a reply to an exchange it does not belong to.

#include "comm/DistantControl.h"
#include "comm/RxTxBuff.h"
#include "common/MainServices.h"
#include "drivemodel/ParamCollection.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A forwarding buffer and an inverter of another station waiting for
// sequence number 5.
class TFuzzInverter : public TCommInverter {
public:
    bool Forwarder = false;
    TParamCollection Params;
    TParamCollection& CommParams() override { return Params; }
    Enum_InvClass CommClass() const override { return Enum_InvClass(26); }
    bool ViaDistantControl() const override { return !Forwarder; }
    bool CommIsForwarder() const override { return Forwarder; }
    QString CommRemoteNode() const override { return QStringLiteral("ST_B"); }
    qint32 CommInvNo() const override { return Forwarder ? 2 : 1; }
    void CommFailed(quint8, qint32, qint32) override {}
    void CommWritesFailed(const QList<TInvParam*>&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_DistantControl";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        qInstallMessageHandler(quiet);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    if (size < 1)
        return 0;
    const int piece = 1 + data[0] % 128;
    const bool service = (data[0] & 0x80) != 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int length = int(size - 1);

    static TFuzzInverter waiting;
    static TFuzzInverter buffer;
    buffer.Forwarder = true;
    waiting.Fwd = TForwardSlot();
    waiting.Fwd.Seq = 5;
    buffer.Fwd = TForwardSlot();
    TDistantControlEnv env;
    env.ServiceInstance = service;
    // Every forwarded request lands in the one buffer.
    struct TOwner final : TDistantControlOwner {
        QList<TCommInverter*> Inverters() const override { return {&waiting, &buffer}; }
        TCommInverter* UsbForwarder() const override { return &buffer; }
        TCommInverter* SerialForwarder(int) const override { return &buffer; }
    } owner;
    TTestClock clock(1000);
    TMainServices services;
    TDistantControl client(services, std::move(env), &owner, clock);
    TRxTxBuff rx(0, 4096);
    for (int at = 0; at < length; at += piece) {
        rx.RxAppend(bytes + at, std::min(piece, length - at));
        client.ParseFrames(rx);
        clock.Advance(1000);
        // Only what a frame held is stored.
        if (buffer.Fwd.Request.size() > TDistantControl::MaxRequestLength ||
            buffer.Fwd.DataPart.size() > TDistantControl::MaxRequestLength)
            std::abort();
    }
    for (int i = 0; i < 1000 && services.PendingCalls() > 0; ++i)
        QCoreApplication::processEvents();
    return 0;
}
