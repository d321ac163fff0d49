// The LED operator panel emulation: what goes out in its turns (keys with
// repetition, display polls, the raw read-out, the bulk store), the display
// picture and lamps drawn from a reading, the time-out rule, and the
// automatic range test's repetitions and walk through a parameter with menu
// entries.

#include "comm/InvCommDriver.h"
#include "comm/LedPanel.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "operation/KT63Operator.h"

#include "support/DriveStandIn.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include <QImage>
#include <QtTest>

namespace {

// Records the serial requests of the panel's turns as short texts.
class TRecorder : public TSerialCommandSender {
public:
    QStringList Sent;
    void Cmd01WriteBin(TInvCommDriver& d, int, const QByteArray&) override { Record(d, "01"); }
    void Cmd05ReadBin(TInvCommDriver& d, int address, int count) override {
        Record(d, QStringLiteral("05 %1 %2").arg(address, 4, 16, QLatin1Char('0')).arg(count));
    }
    void Cmd09SendKey(TInvCommDriver& d, quint16) override { Record(d, "09"); }
    void Cmd23SendKey(TInvCommDriver& d, quint16) override { Record(d, "23"); }
    void Cmd0FStrEE(TInvCommDriver& d) override { Record(d, "0F"); }
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, "0A"); }
    void Cmd33SendKey(TInvCommDriver& d, quint16 key) override {
        Record(d, QStringLiteral("33 ") + KeyCodeNames(key).trimmed());
    }
    void Cmd34ReadLCDTagged(TInvCommDriver& d) override { Record(d, "34"); }

private:
    void Record(TInvCommDriver& d, const QString& text) {
        Sent << text;
        d.SetCycleState(eccStarted, 800, QStringLiteral("Started"));
    }
};

// A menu parameter the test walks: values 0, 1, 2 and 5.
const QStringList MenuParam{
    "", "[parameter]", "identifier=b012", "name=en \"b012 test\"", "address=$2012", "size=1",
    "rangelow=0", "rangehigh=5", "displaykind=MenuOnly",
    "valuestrings=0:\"zero\",1:\"one\",2:\"two\",5:\"five\""};

// A KT63 inverter on a recording driver, with the panel bound to it.
struct TScene {
    qvtest::TOwnServices own;
    explicit TScene(const QTemporaryDir& dir) : env(std::make_shared<TCommDriverEnv>(own.services)) {
        env->Serial = &recorder;
        env->Clock = &clock;
        inv = qvtest::LoadTestInverter(dir, QStringLiteral("KT63"), context, clock, MenuParam, {});
        if (!inv)
            return;
        driver = std::make_unique<TInvCommDriver>(ecdkSerial, 1, env);
        driver->SetCurrentInverter(inv.get());
        inv->BoundCommDriver = driver.get();
        bound = panel.Bind(inv.get());
    }
    ~TScene() {
        if (inv)
            inv->BoundCommDriver = nullptr;
    }
    // `n` turns of the panel, each answered with an empty reply.
    void Turns(int n) {
        for (int i = 0; i < n; ++i)
            panel.AltCommTick();
    }
    // A display reading as the driver hands it on.
    void Reading(const QByteArray& frame) {
        driver->SerialCommand = 0x34;
        driver->LedPanel = DecodeLedPanel(frame);
        panel.AltCommReceived(frame);
    }

    TTestClock clock{1000};
    TRecorder recorder;
    std::shared_ptr<TCommDriverEnv> env;
    TInverterContext context{own.services}; // where the panel binds itself to its slot
    std::unique_ptr<qvtest::TStandInInverter> inv;
    std::unique_ptr<TInvCommDriver> driver;
    TKT63Operator panel{&context};
    bool bound = false;
};

QByteArray Frame(quint8 d0, quint8 d1, quint8 d2, quint8 d3, quint8 units = 0, quint8 status = 0) {
    return QByteArray::fromRawData("\0", 1) + QByteArray(1, char(d0)) + QByteArray(1, char(d1))
           + QByteArray(1, char(d2)) + QByteArray(1, char(d3)) + QByteArray(1, char(units))
           + QByteArray(1, char(status));
}

bool Red(const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(Qt::red); }

} // namespace

class TestKT63Operator : public QObject {
    Q_OBJECT
private slots:
    void turnsSendByPriority_data();
    void turnsSendByPriority();
    void picturePixels_data();
    void picturePixels();
    void shortFrameDrawsNothing();
    void progressPictureFollowsTheWatchedInverter();
    void readOutLogsEveryBlock();
    void timeoutsBlankAndEscalate();
    void repeatByDistance_data();
    void repeatByDistance();
    void autoStepWalksMenuParam();

private:
    QTemporaryDir m_dir;
};

// One request per turn: the read-out first, then the bulk store, then a key
// (with its repetitions), and the display poll whenever no key waits.
void TestKT63Operator::turnsSendByPriority_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("turns");
    QTest::addColumn<QStringList>("sent");

    QStringList tenUp;
    for (int i = 0; i < 10; ++i)
        tenUp << QStringLiteral("33 UP");
    QTest::newRow("Up with repeat 10, then the display") << "up" << 10 << 12
                                                         << (tenUp + QStringList{"34", "34"});
    QTest::newRow("Down without repeat goes once") << "down" << 0 << 2
                                                   << QStringList{"33 DOWN", "34"};
    QTest::newRow("FUNC ignores the repeat count") << "func" << 5 << 2
                                                    << QStringList{"33 FUN", "34"};
    QTest::newRow("Up+Down goes once") << "updown" << 10 << 2
                                       << QStringList{"33 Express UP DOWN", "34"};
    QTest::newRow("bulk store before the key") << "store+str" << 0 << 3
                                               << QStringList{"0F", "33 STR", "34"};
    QTest::newRow("read-out before everything") << "readout+store" << 0 << 2
                                                 << QStringList{"05 0000 64", "05 0000 64"};
    QTest::newRow("nothing pressed: display polls") << "" << 0 << 2 << QStringList{"34", "34"};
}

void TestKT63Operator::turnsSendByPriority() {
    QFETCH(QString, action);
    QFETCH(int, repeat);
    QFETCH(int, turns);
    QFETCH(QStringList, sent);
    TScene s(m_dir);
    QVERIFY(s.bound);
    s.panel.SetRepeatCount(repeat);
    if (action == QLatin1String("up"))
        s.panel.PressKey(TKT63Operator::KeyUp);
    else if (action == QLatin1String("down"))
        s.panel.PressKey(TKT63Operator::KeyDown);
    else if (action == QLatin1String("func"))
        s.panel.PressKey(TKT63Operator::KeyFunc);
    else if (action == QLatin1String("updown"))
        s.panel.PressKey(TKT63Operator::KeyUpDown);
    else if (action == QLatin1String("store+str")) {
        s.panel.PressKey(TKT63Operator::KeyStr);
        s.panel.RequestBulkStore();
    } else if (action == QLatin1String("readout+store")) {
        s.panel.RequestBulkStore();
        s.panel.StartReadOut();
    }
    s.Turns(turns);
    QCOMPARE(s.recorder.Sent, sent);
}

// Each lit segment is a red line 4 pixels wide; unlit places stay black.
void TestKT63Operator::picturePixels_data() {
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<bool>("red");
    // Digit i spans x = 30i+10..30i+30; rows 10, 30, 50.
    QTest::newRow("0: top") << QPoint(20, 10) << true;
    QTest::newRow("0: upper left") << QPoint(10, 20) << true;
    QTest::newRow("0: lower right") << QPoint(30, 40) << true;
    QTest::newRow("0: no middle") << QPoint(20, 30) << false;
    QTest::newRow("1: right side") << QPoint(60, 20) << true;
    QTest::newRow("1: no top") << QPoint(50, 10) << false;
    QTest::newRow("1: no left") << QPoint(40, 40) << false;
    QTest::newRow("2: middle") << QPoint(80, 30) << true;
    QTest::newRow("2: lower left") << QPoint(70, 40) << true;
    QTest::newRow("2: no lower right") << QPoint(90, 40) << false;
    QTest::newRow("3: bottom") << QPoint(110, 50) << true;
    QTest::newRow("3: no lower left") << QPoint(100, 40) << false;
    QTest::newRow("3: decimal point") << QPoint(125, 51) << true;
    QTest::newRow("no point after 2") << QPoint(95, 51) << false;
    QTest::newRow("frame stays white") << QPoint(0, 0) << false;
}

void TestKT63Operator::picturePixels() {
    QFETCH(QPoint, probe);
    QFETCH(bool, red);
    QImage image(TKT63Operator::ImageWidth, TKT63Operator::ImageHeight, QImage::Format_RGB32);
    QVERIFY(DrawLedPanelImage(image, Frame(0x3F, 0x06, 0x5B, 0xCF)));
    QCOMPARE(Red(image, probe.x(), probe.y()), red);
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(image.pixelColor(150, 30), QColor(Qt::black));
}

// A reading one byte short changes neither the picture nor a lamp.
void TestKT63Operator::shortFrameDrawsNothing() {
    TScene s(m_dir);
    QVERIFY(s.bound);
    s.Reading(Frame(0x3F, 0x06, 0x5B, 0xCF, LedLamp::Hertz, LedLamp::PRG));
    const QImage before = s.panel.Picture();
    QCOMPARE(s.panel.UnitLamps(), LedLamp::Hertz);
    s.Reading(Frame(0x06, 0x06, 0x06, 0x06, LedLamp::Volt, 0).left(6));
    QCOMPARE(s.panel.Picture(), before);
    QCOMPARE(s.panel.UnitLamps(), LedLamp::Hertz);
    QCOMPARE(s.panel.StatusLamps(), LedLamp::PRG);
}

// The progress window's picture mirrors the display readings of the
// inverter it watches, and of no other.
void TestKT63Operator::progressPictureFollowsTheWatchedInverter() {
    TScene s(m_dir);
    QVERIFY(s.bound);
    TProgressLayers& layers = s.own.services.Progress();
    quint32 handle = 0;
    layers.BeginLayer(TProgressLayers::PanelTextId, 50, handle);
    QVERIFY(layers.PanelShown());
    layers.PanelImage = QImage();
    layers.PanelInverter = static_cast<TCommInverter*>(s.inv.get());
    s.driver->AltClient = s.inv->AltClients().FindAltCommData(eacOperatorPanel);
    s.driver->SerialCommand = 0x34;
    s.driver->ProcessSerialReply(Frame(0x3F, 0x3F, 0x3F, 0x3F));
    QCOMPARE(layers.PanelImage.size(), QSize(185, 65));
    QVERIFY(Red(layers.PanelImage, 20, 10));
    QVERIFY(Red(s.panel.Picture(), 20, 10)); // the keypad's own picture too
    int other = 0;
    layers.PanelInverter = &other;
    s.driver->SerialCommand = 0x34;
    s.driver->ProcessSerialReply(Frame(0, 0, 0, 0));
    QVERIFY(Red(layers.PanelImage, 20, 10));
    QVERIFY(!Red(s.panel.Picture(), 20, 10));
    layers.EndLayer(handle);
}

// The raw read-out logs 1024 blocks of 64 bytes from 0 to FFC0; a reply of
// another length asks the same address again.
void TestKT63Operator::readOutLogsEveryBlock() {
    TScene s(m_dir);
    QVERIFY(s.bound);
    s.panel.StartReadOut();
    s.Turns(1);
    s.panel.AltCommReceived(QByteArray(10, '\x11')); // short: not a block
    s.Turns(1);
    QCOMPARE(s.recorder.Sent, (QStringList{"05 0000 64", "05 0000 64"}));
    int blocks = 0;
    while (s.panel.ReadOutActive() && blocks < 2000) {
        s.panel.AltCommReceived(QByteArray(64, char(blocks & 0xFF)));
        ++blocks;
    }
    QCOMPARE(blocks, 1024);
    const QStringList addresses = s.panel.LogLines().filter(QRegularExpression("^Adr:\\$"));
    QCOMPARE(addresses.size(), 1024);
    QCOMPARE(addresses.first(), QStringLiteral("Adr:$0000"));
    QCOMPARE(addresses.at(1), QStringLiteral("Adr:$0040"));
    QCOMPARE(addresses.last(), QStringLiteral("Adr:$FFC0"));
    const qsizetype last = s.panel.LogLines().lastIndexOf(addresses.last());
    QCOMPARE(s.panel.LogLines().at(last + 1), QString(128, QLatin1Char('F')));
    s.recorder.Sent.clear();
    s.Turns(1);
    QCOMPARE(s.recorder.Sent, QStringList{"34"}); // back to the display
}

// The first three time-outs in a row stay without the standard reaction;
// every failure blanks the picture.
void TestKT63Operator::timeoutsBlankAndEscalate() {
    TScene s(m_dir);
    QVERIFY(s.bound);
    QList<bool> allowed;
    for (int timeout = 1; timeout <= 5; ++timeout) {
        s.Reading(Frame(0x3F, 0x3F, 0x3F, 0x3F));
        QVERIFY(Red(s.panel.Picture(), 20, 10));
        s.driver->TimeoutCount = timeout;
        bool allow = true;
        s.panel.AltCommFailed(allow);
        allowed << allow;
        QVERIFY(!Red(s.panel.Picture(), 20, 10));
        QCOMPARE(s.panel.Picture().pixelColor(0, 0), QColor(Qt::white));
    }
    QCOMPARE(allowed, (QList<bool>{false, false, false, true, true}));
}

void TestKT63Operator::repeatByDistance_data() {
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("repeats");
    QTest::newRow("45 away, first try") << 45 << 0 << 5;
    QTest::newRow("150 away, first try") << 150 << 0 << 10;
    QTest::newRow("1500 away, fourth try") << 1500 << 3 << 10;
    QTest::newRow("150 away, 13th try") << 150 << 13 << 8;
    QTest::newRow("150 away, 16th try") << 150 << 16 << 5;
    QTest::newRow("8 away") << 8 << 0 << 0;
    QTest::newRow("45 away, 20th try") << 45 << 20 << 0;
}

void TestKT63Operator::repeatByDistance() {
    QFETCH(int, distance);
    QFETCH(int, tries);
    QFETCH(int, repeats);
    TScene s(m_dir);
    QVERIFY(s.bound);
    // A parameter without menu entries, as the test has it current.
    s.panel.ResetAutoTest();
    s.panel.RunAutomatic();
    s.panel.SetLamps(0, 0);
    s.panel.AutoStep(QStringLiteral("A061"));
    QVERIFY(s.panel.CurrentParam());
    s.panel.TestOf(s.panel.CurrentParam(), s.panel.Mode()).Tries = tries;
    QCOMPARE(s.panel.RepeatByDistance(distance), repeats);
}

// The automatic test on a parameter with menu entries: the low and high
// ends are found, then the first menu value is aimed at and every entry is
// walked up to the last with a store and a compare after each, and the
// initial value is set again at the end.
void TestKT63Operator::autoStepWalksMenuParam() {
    TScene s(m_dir);
    QVERIFY(s.bound);
    TInvParam* p = s.inv->Params.FindByIdentifier(QStringLiteral("b012"));
    QVERIFY(p);
    qvtest::SetUS(p, 2);
    s.panel.Options.ReadOnlyCycle = false;
    s.panel.Options.FocusOnEachParam = true;
    s.panel.RunAutomatic();
    QCOMPARE(s.panel.Mode(), 1);
    int compares = 0;
    connect(&s.panel, &TKT63Operator::CompareRequested, this, [&compares] { ++compares; });

    // A tiny drive panel: the code "b012", then its value while PRG is lit.
    const QList<int> menu{0, 1, 2, 5};
    int value = 2;
    bool inside = false;
    QStringList keys;
    for (int step = 0; step < 200; ++step) {
        s.panel.SetLamps(0, inside ? LedLamp::PRG : 0);
        const QString display = inside ? QString::number(value) : QStringLiteral("b012");
        s.panel.AutoStep(display);
        if (s.panel.State() == 4) { // the compare runs; it finds nothing
            s.panel.CompareResult(0);
            continue;
        }
        const quint16 key = s.panel.PendingKey();
        const int repeats = std::max(1, s.panel.RemainingRepeats());
        s.panel.SetRepeatCount(0);
        s.panel.AltCommTick(); // the key goes out (or the display is read)
        while (s.panel.PendingKey())
            s.panel.AltCommTick();
        if (key == 0)
            continue;
        keys << KeyCodeNames(key).trimmed();
        const qsizetype at = menu.indexOf(value);
        for (int r = 0; r < repeats; ++r) {
            if (key == TKT63Operator::KeyFunc)
                inside = !inside;
            else if (key == TKT63Operator::KeyUp && inside)
                value = menu.at(std::min<qsizetype>(at + 1, menu.size() - 1));
            else if (key == TKT63Operator::KeyDown && inside)
                value = menu.at(std::max<qsizetype>(at - 1, 0));
            else if (key == TKT63Operator::KeyStr)
                inside = false;
        }
        if (s.panel.Mode() == 0 || (!inside && key == TKT63Operator::KeyUp))
            break;
    }
    const QStringList log = s.panel.LogLines();
    const QString all = log.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QStringLiteral("On b012: Low value identified; Kplp(0)")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("On b012: High value identified; Kplp(5)")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("Going all up to highest...")), qPrintable(all));
    // The first menu value is reached from the high end and again when the
    // walk goes on from it; then every entry up to the last, and the initial
    // value last. Each is stored; all but the initial one are compared.
    QList<int> set;
    static const QRegularExpression setLine(QStringLiteral("On b012:  set QV value (\\d+);"));
    for (const QString& line : log)
        if (const QRegularExpressionMatch m = setLine.match(line); m.hasMatch())
            set << m.captured(1).toInt();
    QCOMPARE(set, (QList<int>{0, 0, 1, 2, 5, 2}));
    QCOMPARE(keys.count(QStringLiteral("STR")), 6);
    QCOMPARE(compares, 5);
    QCOMPARE(p->UserSetting.Value, 2);
    QCOMPARE(s.panel.ErrorCount(), 0);
}

QTEST_MAIN(TestKT63Operator)
#include "tst_KT63Operator.moc"
