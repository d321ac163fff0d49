/*
 * Checks the simulated drive TPrivInv, which answers serial frames from a dump file, partly with
 * raw hex frames and partly through the real TSerialProtocol. A TRequest only starts a command on
 * the protocol; Exchange then carries frames to the drive and replies back until the protocol has
 * nothing more to send. Memory, run state and trip live in the TPrivInv object, so requests sent
 * to one drive build on each other and a new drive starts again from its file. Message boxes leave
 * through the shared services, where a scripted prompt can answer them.
 */
#include "comm/PrivInv.h"
#include "comm/SerialProtocol.h"

#include "support/QvTest.h"

#include "common/MainServices.h"
#include "support/ScriptedPrompt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

QString DumpFolder() { return qvtest::Fixture(QStringLiteral("dumps")); }

// One request as the driver runs it against the simulated drive: each frame
// goes to the drive and the drive's waiting reply comes back as received
// bytes. Answers the reply data; ok is false when the exchange did not end.
QByteArray Exchange(TPrivInv& drive, TSerialProtocol& p, bool& ok) {
    // A command must already have been started on p, because Header() gives the frame that opens
    // it. ReadReply() does not consume the reply, so if the drive ignores a frame, p gets the
    // earlier bytes once more.
    QByteArray frame = p.Header();
    QByteArray reply;
    // A read takes three frames: header, data frame and ACK. A missing follow-up ends the loop
    // sooner, and the bound keeps a disturbed exchange from running on.
    for (int i = 0; i < 3 && !frame.isEmpty(); ++i) {
        drive.Receive(frame);
        const TSerialRxResult r = p.ReceiveBytes(drive.ReadReply());
        frame = r.FollowUp;
        if (r.ReplyComplete)
            reply = r.Reply;
    }
    // The step decides about success, not the reply: writes and stores end properly with no data
    // at all.
    ok = p.Step() == TSerialProtocol::StepIdle;
    return reply;
}

using TRequest = std::function<void(TSerialProtocol&)>;

// The lambda copies its arguments, since the requests of a row run long after this function has
// returned.
TRequest Read(quint16 address, quint8 n) {
    return [=](TSerialProtocol& p) { p.Cmd05ReadBin(address, n); };
}
// The value arrives with its most significant byte at the lowest address: 0xABCD written to 0x1231
// with n = 2 puts AB there and CD at 0x1232.
TRequest Write(quint16 address, quint32 value, int n) {
    return [=](TSerialProtocol& p) { p.Cmd01WriteBin(address, value, n, false); };
}
TRequest Key(quint16 key) {
    return [=](TSerialProtocol& p) { p.Cmd23SendKey(key); };
}
TRequest Store() {
    return [](TSerialProtocol& p) { p.Cmd0FStrEE(); };
}

} // namespace

class TestPrivInv : public QObject {
    Q_OBJECT
private slots:
    void examplesByteByByte();
    void exchanges_data();
    void exchanges();
    void replyStaysUntilReplaced();
    void tripStatus();
    void unknownRequestLogged();
    void dumpNameIgnoresCase();
    void dumpMissing();
    void storedValuesKept_data();
    void storedValuesKept();
    void modbusDumpAnswersNothing();
    void developerCommands_data();
    void developerCommands();

private:
    // The simulated drive's boxes go here; nothing else listens.
    TMainServices m_services;
};

void TestPrivInv::examplesByteByByte() {
    TPrivInv drive(m_services, QStringLiteral("DriveA_Serial.txt"), {}, DumpFolder());
    QCOMPARE(drive.DumpKind(), TPrivInv::dkSerialMemory);

    // The last byte is the XOR of the bytes between it and the first one: 05 ^ 03 ^ 00 = 06. The
    // drive acknowledges the header and waits in step 1 for the data frame.
    drive.Receive(Hex("0105030006"));
    QCOMPARE(drive.ReadReply().toHex(' '), Hex("06").toHex(' '));
    QCOMPARE(drive.Step(), 1);
    // The data frame holds the byte count 02 and the address with its low byte first, 8C 40 for
    // 0x408C. Its check byte is 02 ^ 8C ^ 40 = CE.
    drive.Receive(Hex("02028C40CE"));
    QCOMPARE(drive.ReadReply().toHex(' '), Hex("060002000000").toHex(' '));
    QCOMPARE(drive.Step(), 2);
    drive.Receive(Hex("06"));
    QCOMPARE(drive.ReadReply().toHex(' '), Hex("02000000").toHex(' '));
    // ReplyCount is the length of the waiting reply in bytes, not a number of replies: only three
    // frames were received so far. The ACK ends the exchange and takes the step back to 0.
    QCOMPARE(drive.ReplyCount(), 4);
    QCOMPARE(drive.Step(), 0);
}

// Each row runs its requests in order; the last one's reply is compared.
void TestPrivInv::exchanges_data() {
    QTest::addColumn<QList<TRequest>>("requests");
    QTest::addColumn<QByteArray>("reply");

    // The dump holds 10 20 30 40 from 0x1230 on. The rows that write to 0x1231 rely on these
    // neighbours to show that nothing else changed.
    QTest::newRow("image bytes") << QList<TRequest>{Read(0x1230, 4)} << Hex("10203040");
    QTest::newRow("image, decimal address") << QList<TRequest>{Read(0xA100, 1)} << Hex("5A");
    QTest::newRow("frequency at rest") << QList<TRequest>{Read(0x408C, 4)} << Hex("00000000");
    // The frequency takes four bytes, most significant first; 00000929 is 2345. At rest the same
    // address gives 0.
    QTest::newRow("run key, frequency")
        << QList<TRequest>{Key(0x0001), Read(0x408C, 4)} << Hex("00000929");
    // The frequency stands in for the four image bytes from 0x408C to 0x408F, so the read goes on
    // with the image at 0x4090, which holds A8 A9.
    QTest::newRow("run key, frequency walks on by 4")
        << QList<TRequest>{Key(0x0001), Read(0x408C, 6)} << Hex("00000929A8A9");
    // A read may begin in front of the frequency and end inside it: A2 A3 come from the image at
    // 0x408A, then the two high bytes 00 00 follow.
    QTest::newRow("image bytes, then the frequency's first two")
        << QList<TRequest>{Key(0x0001), Read(0x408A, 4)} << Hex("A2A30000");
    // The run flag replaces a single byte, so 0x40BB already gives 0C from the image.
    QTest::newRow("run key, run flag and next image byte")
        << QList<TRequest>{Key(0x0001), Read(0x40BA, 2)} << Hex("010C");
    QTest::newRow("run key, second run flag") << QList<TRequest>{Key(0x0001), Read(0x8E11, 1)}
                                              << Hex("01");
    QTest::newRow("RUN key, run flag")
        << QList<TRequest>{Key(SerialKey::Run), Read(0x40BA, 1)} << Hex("01");
    QTest::newRow("RUN key, frequency")
        << QList<TRequest>{Key(SerialKey::Run), Read(0x408C, 4)} << Hex("00000929");
    QTest::newRow("RUN key, then stop key clears")
        << QList<TRequest>{Key(SerialKey::Run), Key(SerialKey::Stop), Read(0x8E11, 1)} << Hex("00");
    QTest::newRow("stop key clears")
        << QList<TRequest>{Key(0x0001), Key(SerialKey::Stop), Read(0x40BA, 1)} << Hex("00");
    QTest::newRow("other key changes nothing")
        << QList<TRequest>{Key(0x0001), Key(SerialKey::Up), Read(0x40BA, 1)} << Hex("01");
    QTest::newRow("fixed values") << QList<TRequest>{Read(0xA6F9, 3)} << Hex("010401");
    // 0x5D is 93 in decimal.
    QTest::newRow("fixed value 93") << QList<TRequest>{Read(0xA072, 1)} << Hex("5D");
    QTest::newRow("write, then read back")
        << QList<TRequest>{Write(0x1231, 0xABCD, 2), Read(0x1230, 4)} << Hex("10ABCD40");
    // The last byte lands on 0xFFFF, the highest address a request can name, and must still be
    // accepted.
    QTest::newRow("write ending at the image's end")
        << QList<TRequest>{Write(0xFFFE, 0x1122, 2), Read(0xFFFE, 2)} << Hex("1122");
    // This write would reach from 0xFFFE to 0x10001. It is dropped as a whole: even the two bytes
    // that would fit keep their old values A1 B2.
    QTest::newRow("write past the image's end not stored")
        << QList<TRequest>{Write(0xFFFE, 0x11223344, 4), Read(0xFFFE, 2)} << Hex("A1B2");
    // 0xFFFF gives B2, the position behind it still gives C3 from the dump line, and the two after
    // that give 0.
    QTest::newRow("dump line cut at the image's end, reads beyond give 0")
        << QList<TRequest>{Read(0xFFFF, 4)} << Hex("B2C30000");
    QTest::newRow("write answers no data") << QList<TRequest>{Write(0x1230, 1, 1)} << QByteArray();
    QTest::newRow("store answers no data") << QList<TRequest>{Store()} << QByteArray();
}

void TestPrivInv::exchanges() {
    QFETCH(QList<TRequest>, requests);
    QFETCH(QByteArray, reply);

    // A drive of its own for the row keeps key presses and writes of other rows out of the result,
    // while the requests within the row share it.
    TPrivInv drive(m_services, QStringLiteral("DriveA_Serial.txt"), {}, DumpFolder());
    TSerialProtocol p;
    QByteArray last;
    for (const TRequest& request : requests) {
        request(p);
        bool ok = false;
        last = Exchange(drive, p, ok);
        QVERIFY(ok);
    }
    // Compared as spaced hex text, so a failure prints readable bytes. An empty reply becomes an
    // empty text.
    QCOMPARE(last.toHex(' '), reply.toHex(' '));
}

// The drive's own changes to its memory answer at once; in trip the status
// answers 10, the motor stands and does not start, and the stop key resets it.
void TestPrivInv::tripStatus() {
    TPrivInv drive(m_services, QStringLiteral("DriveA_Serial.txt"), {}, DumpFolder());
    TSerialProtocol p;
    bool ok = false;
    // A failed exchange turns into a text that no hex dump can equal, so the comparisons below
    // fail on it instead of seeing old data.
    auto run = [&](const TRequest& request) {
        request(p);
        const QByteArray reply = Exchange(drive, p, ok);
        return ok ? reply.toHex(' ') : QByteArray("<no exchange>");
    };
    // WriteImage changes the memory without any frame. The two bytes replace 20 30 at 0x1231, and
    // the next read must already show them.
    drive.WriteImage(0x1231, Hex("AABB"));
    QCOMPARE(run(Read(0x1230, 4)), Hex("10AABB40").toHex(' '));
    run(Key(0x0001));
    drive.SetTripped(true);
    QVERIFY(drive.Tripped());
    // 0A is 10. The run key was pressed before, so without the trip this address would answer 01.
    QCOMPARE(run(Read(0x40BA, 1)), Hex("0A").toHex(' '));
    QCOMPARE(run(Read(0x408C, 4)), Hex("00000000").toHex(' '));
    run(Key(SerialKey::Run));
    QCOMPARE(run(Read(0x40BA, 1)), Hex("0A").toHex(' '));
    // The stop key works in trip, unlike the run key above. It clears the trip and leaves the
    // motor at rest, hence 00 and not 01 below.
    run(Key(SerialKey::Stop));
    QVERIFY(!drive.Tripped());
    QCOMPARE(run(Read(0x40BA, 1)), Hex("00").toHex(' '));
}

void TestPrivInv::replyStaysUntilReplaced() {
    // Declared before the drive because the drive's log callback refers to it and must not outlive
    // it.
    QStringList log;
    TPrivInv drive(
        m_services, QStringLiteral("DriveA_Serial.txt"),
        [&log](const QString& line) { log << line; }, DumpFolder());
    drive.Receive(Hex("0105030006"));
    drive.Receive(Hex("0202301220"));
    drive.Receive(Hex("06"));
    const QByteArray reply = drive.ReadReply();
    // 10 and 20 are the image bytes at 0x1230, and 10 ^ 20 = 30 is the check byte.
    QCOMPARE(reply, Hex("02102030"));
    QCOMPARE(drive.ReadReply(), reply); // reading does not consume it
    // A second ACK and a data frame without header change nothing.
    drive.Receive(Hex("06"));
    QCOMPARE(drive.ReadReply(), reply);
    drive.Receive(Hex("0202301220"));
    QCOMPARE(drive.ReadReply(), reply);
    // A data frame of a command the drive does not take leaves it too.
    drive.Receive(Hex("010A030009"));
    QCOMPARE(drive.ReadReply(), Hex("06"));
    // The header of command 0A was acknowledged like any other; it is this data frame that gets no
    // answer. The drive therefore stays in step 1 with the old 06 still waiting.
    drive.Receive(Hex("0211000011"));
    QCOMPARE(drive.ReadReply(), Hex("06"));
    QCOMPARE(drive.Step(), 1);
    QVERIFY(log.isEmpty());
}

void TestPrivInv::unknownRequestLogged() {
    QStringList log;
    TPrivInv drive(
        m_services, QStringLiteral("DriveA_Serial.txt"),
        [&log](const QString& line) { log << line; }, DumpFolder());
    drive.Receive(Hex("0105030006"));
    // A byte the drive cannot place is logged in hex, but the waiting reply survives it.
    drive.Receive(Hex("15"));
    QCOMPARE(log, QStringList{QStringLiteral("privInv: Request unknown ($15)")});
    QCOMPARE(drive.ReadReply(), Hex("06"));
}

void TestPrivInv::dumpNameIgnoresCase() {
    // Names given on the command line arrive upper-cased.
    TPrivInv drive(m_services, QStringLiteral("DRIVEA_SERIAL.TXT"), {}, DumpFolder());
    QVERIFY2(drive.LoadError().isEmpty(), qPrintable(drive.LoadError()));
    QCOMPARE(drive.DumpKind(), TPrivInv::dkSerialMemory);
    // FilePath() gives the name as spelled on disk, not as passed in, which a case-sensitive file
    // system needs to open the file.
    QCOMPARE(QFileInfo(drive.FilePath()).fileName(), QStringLiteral("DriveA_Serial.txt"));
    QCOMPARE(int(drive.ImageByte(0x1233)), 0x40);
}

// With KeepStored, a store writes the image back into the dump file: a
// drive made from it afterwards (the next start) answers what was written
// and stored, inside the recorded lines and outside them; written without a
// store, or without KeepStored, the file keeps its values.
void TestPrivInv::storedValuesKept_data() {
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("store");
    QTest::addColumn<QByteArray>("recorded");
    QTest::addColumn<QByteArray>("outside");
    QTest::newRow("stored") << true << true << Hex("10ABCD40") << Hex("7700");
    QTest::newRow("written, not stored") << true << false << Hex("10203040") << Hex("0000");
    QTest::newRow("stored, not kept") << false << true << Hex("10203040") << Hex("0000");
}

void TestPrivInv::storedValuesKept() {
    QFETCH(bool, keep);
    QFETCH(bool, store);
    QFETCH(QByteArray, recorded);
    QFETCH(QByteArray, outside);
    QTemporaryDir dir;
    const QString name = QStringLiteral("DriveA_Serial.txt");
    // The test works on a copy, because a kept store rewrites the dump file and would change the
    // fixture for the other tests.
    QVERIFY(QFile::copy(QDir(DumpFolder()).filePath(name), dir.filePath(name)));
    // QFile::copy takes over the permissions too, so a read-only fixture would give a copy that
    // the store cannot write.
    QFile::setPermissions(dir.filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray before = qvtest::ReadBytes(dir.filePath(name));
    {
        // The inner block ends this drive before the next one loads the file, as a restart would.
        TPrivInv drive(m_services, name, {}, dir.path());
        drive.SetKeepStored(keep);
        TSerialProtocol p;
        // The first write lies in a recorded line, the second at 0x2000, where the dump has
        // nothing and reads give 0. Keeping the second means the file has to gain an address.
        QList<TRequest> requests{Write(0x1231, 0xABCD, 2), Write(0x2000, 0x77, 1)};
        if (store)
            requests << Store();
        for (const TRequest& request : requests) {
            request(p);
            bool ok = false;
            Exchange(drive, p, ok);
            QVERIFY(ok);
        }
    }
    TPrivInv again(m_services, name, {}, dir.path());
    QVERIFY2(again.LoadError().isEmpty(), qPrintable(again.LoadError()));
    TSerialProtocol p;
    bool ok = false;
    Read(0x1230, 4)(p);
    QCOMPARE(Exchange(again, p, ok).toHex(' '), recorded.toHex(' '));
    Read(0x2000, 2)(p);
    QCOMPARE(Exchange(again, p, ok).toHex(' '), outside.toHex(' '));
    // The other recorded lines and the comment stay as they were.
    Read(0xA100, 1)(p);
    QCOMPARE(Exchange(again, p, ok), Hex("5A"));
    const QByteArray after = qvtest::ReadBytes(dir.filePath(name));
    QVERIFY(after.startsWith("; synthetic serial memory dump for the simulated drive"));
    // Unless both keep and store are set, the file must be the same byte for byte, not merely give
    // the same values when read.
    if (!(keep && store))
        QCOMPARE(after, before);
}

void TestPrivInv::dumpMissing() {
    TPrivInv drive(m_services, QStringLiteral("NoSuchDump.txt"), {}, DumpFolder());
    // A missing dump does not throw. The drive exists with an error text and kind dkNone, and
    // stays silent when frames arrive.
    QVERIFY(!drive.LoadError().isEmpty());
    QCOMPARE(drive.DumpKind(), TPrivInv::dkNone);
    drive.Receive(Hex("0105030006"));
    QCOMPARE(drive.ReplyCount(), 0);
}

void TestPrivInv::modbusDumpAnswersNothing() {
    TPrivInv drive(m_services, QStringLiteral("driveb_modbus.txt"), {}, DumpFolder());
    QCOMPARE(drive.DumpKind(), TPrivInv::dkModbus);
    QCOMPARE(drive.Coils().size(), 2);
    QVERIFY(drive.Coils().value(0x10).Present);
    QCOMPARE(drive.Coils().value(0x10).Value, 1u);
    QVERIFY(!drive.Coils().value(0x11).Present);
    // 0x01F4 is 500, held in two bytes.
    QCOMPARE(drive.Registers().value(0x1203).Value, 0x01F4u);
    QCOMPARE(drive.Registers().value(0x1203).ByteCount, 2);
    QVERIFY(!drive.Registers().value(0x1204).Present);
    QCOMPARE(drive.VexoDumpLines(), (QStringList{QStringLiteral("010203"), QStringLiteral("A0B0")}));

    // With a serial dump this same header brings 06 and step 1. Here it must not even start an
    // exchange.
    drive.Receive(Hex("0105030006"));
    QCOMPARE(drive.ReplyCount(), 0);
    QCOMPARE(drive.Step(), 0);
}

// The analysis commands of a script, one after the other: what the drive
// logs and the box it shows at the end. The drive records no events, so an
// analysis that expects none passes and one that expects an event fails.
void TestPrivInv::developerCommands_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("boxes");
    const QString start = QStringLiteral("RelevantEventAnalysis_Start");
    // The command is recognised although other text stands in front of it.
    const QString summary = QStringLiteral("x RelevantEventAnalysis_Summarize");
    // EventSeq_StartRec leaves no line of its own: the log holds only the trace heading and the
    // result.
    QTest::newRow("nothing expected")
        << QStringList{QStringLiteral("EventSeq_StartRec"), start, summary}
        << QStringList{"privInv: CommEvents_Trace:", "privInv: CommEvents Analysis Ok!"}
        << QStringList{"PrivInv/64: Analysis Ok"};
    QTest::newRow("no further event")
        << QStringList{start, QStringLiteral("RelevantEventAnalysis_NextExpected(_end_)"), summary}
        << QStringList{"privInv: CommEvents_Trace:", "privInv: CommEvent expected: _end_",
                       "privInv: CommEvents Analysis Ok!"}
        << QStringList{"PrivInv/64: Analysis Ok"};
    // The name and argument are translated before use: CiCommCmdModRegRead becomes 3 and A003
    // becomes $1203. The log and the failure text show the translated form.
    QTest::newRow("a register read that never came")
        << QStringList{start, QStringLiteral("RelevantEventAnalysis_NextExpected(CiCommCmdModRegRead, A003)"),
                       summary}
        << QStringList{"privInv: CommEvents_Trace:", "privInv: CommEvent expected: 3 $1203",
                       "privInv: CommEvents Analysis ****FAIL**** (CommEvents, expected 3 $1203 from 0, found none)"}
        << QStringList{"PrivInv/16: Analysis Fail!"};
    // Z999 cannot be translated, so the log keeps the text as given. The expectation still counts
    // and makes the summary fail.
    QTest::newRow("an event the analysis does not know")
        << QStringList{start, QStringLiteral("RelevantEventAnalysis_NextExpected(CiCommCmdModRegRead, Z999)"),
                       summary}
        << QStringList{"privInv: CommEvents_Trace:", "privInv: CommEvent expected: CiCommCmdModRegRead, Z999",
                       "privInv: CommEvents Analysis ****FAIL**** (CommEvents, expected unknown event "
                       "CiCommCmdModRegRead, Z999)"}
        << QStringList{"PrivInv/16: Analysis Fail!"};
    // An unknown command shows up only as a box; nothing is logged.
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("Format")} << QStringList{}
        << QStringList{"PrivInv/16: Unknown PrivCmd:\"Format\""};
}

void TestPrivInv::developerCommands() {
    QFETCH(QStringList, commands);
    QFETCH(QStringList, log);
    QFETCH(QStringList, boxes);
    QStringList logged, shown;
    qvtest::TScriptedPrompt prompt(m_services);
    // Collects each box as caption, flags and text in one string, such as "PrivInv/64: Analysis
    // Ok", and answers OK so that the command can go on.
    prompt.Always(qvtest::EAsk::MessageBox, [&shown](const qvtest::TAsked& q) {
        shown << q.Caption + QLatin1Char('/') + QString::number(q.Flags) + QStringLiteral(": ") + q.Text;
        return IDOK;
    });
    TPrivInv drive(
        m_services, QStringLiteral("DriveA_Serial.txt"),
        [&logged](const QString& line) { logged << line; }, DumpFolder());
    for (const QString& command : commands)
        drive.ExecPrivCmd(command);
    QCOMPARE(logged, log);
    QCOMPARE(shown, boxes);
}

QTEST_GUILESS_MAIN(TestPrivInv)
#include "tst_PrivInv.moc"
