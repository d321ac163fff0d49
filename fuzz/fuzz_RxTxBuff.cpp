// Bytes from the driver service and the relay server are outside input: any
// byte stream, arriving in any pieces, must be taken apart without reading
// outside the receive area, and any reply must be judged safely.

#include "comm/ModbusRtu.h"
#include "comm/RxTxBuff.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte sets the piece size, the second which items a frame's
    // payload is read as.
    const int piece = 1 + data[0] % 64;
    const uint8_t reads = data[1];
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const int length = int(size - 2);

    TRxTxBuff rx(64, 64);
    for (int at = 0; at < length; at += piece) {
        rx.RxAppend(bytes + at, std::min(piece, length - at));
        rx.TakeRxFrames([reads](TRxTxBuff& r) {
            // Every frame starts without the read errors of those before it,
            // and never offers more bytes than its payload holds.
            if (r.Error() || r.BytesLeft() != r.PayloadLength())
                std::abort();
            for (int i = 0; i < 8; ++i) {
                switch ((reads >> i) & 1 ? i % 4 : 4) {
                case 0: r.ReadInt32(); break;
                case 1: r.ReadString(); break;
                case 2: r.ReadBool(); break;
                case 3: {
                    char block[16];
                    r.ReadBytes(block, int(sizeof block));
                    break;
                }
                default: r.ReadSingle(); break;
                }
                if (r.BytesLeft() < 0 || r.BytesLeft() > r.PayloadLength())
                    std::abort();
            }
        });
    }

    const QByteArray reply(bytes, length);
    TModbusRtu::EvaluateReply(TModbusRtu::Read(1, 0x1001, 4), 0, reply);
    TModbusRtu::EvaluateReply(*TModbusRtu::Write(1, 1, 1, 2), -1, reply);
    int segments = 0;
    TModbusRtu::VexoSegmentCount(reply, segments);
    QByteArray segment;
    TModbusRtu::VexoSegmentData(reply, segment);
    return 0;
}
