#include "common/Clock.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "support/OwnContexts.h"
#include "views/VisualGroup.h"

#include "support/DriveStandIn.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>

using qvtest::Receive;
using qvtest::SetUS;
using qvtest::TDriveScene;

namespace {

QString Idents(const QList<TInvParam*>& list) {
    QStringList idents;
    for (const TInvParam* p : list)
        idents << p->Desc().Ident;
    return idents.join(QLatin1Char(','));
}

// The parameters of a comma-separated list of identifiers.
QList<TInvParam*> ParamsOf(const TInverter& inv, const QString& idents) {
    QList<TInvParam*> list;
    for (const QString& ident : idents.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << inv.Params.FindByIdentifier(ident);
    return list;
}

} // namespace

class tst_InverterWrite : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    qvtest::TOwnInverterContext m_inverterContext;
    TTestClock m_clock{1000000};

    std::unique_ptr<qvtest::TStandInInverter> Load(const QString& cls,
                                                   const QStringList& extra = {}) {
        auto inv = qvtest::LoadTestInverter(m_dir, cls, m_inverterContext, m_clock, extra);
        if (!inv)
            qFatal("test definition of %s did not load", qPrintable(cls));
        return inv;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Which user settings a write takes: only valid, writeable, visible ones
    // inside the only list and outside the exclude list; unchanged ones only
    // without the only-changed flag; out-of-range ones never, and said so.
    void markUSForWrite_data() {
        QTest::addColumn<int>("us");
        QTest::addColumn<int>("as");
        QTest::addColumn<bool>("onlyChanged");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("only");
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("outOfRange");
        QTest::newRow("changed value") << 50 << 40 << true << false << false << "" << "" << true << false;
        QTest::newRow("unchanged, only changed") << 50 << 50 << true << false << false << "" << "" << false << false;
        QTest::newRow("unchanged, all") << 50 << 50 << false << false << false << "" << "" << true << false;
        QTest::newRow("out of range") << 150 << 40 << true << false << false << "" << "" << false << true;
        QTest::newRow("hidden") << 50 << 40 << true << true << false << "" << "" << false << false;
        QTest::newRow("read-only") << 50 << 40 << true << false << true << "" << "" << false << false;
        QTest::newRow("in the only list") << 50 << 40 << true << false << false << "A061" << "" << true << false;
        QTest::newRow("not in the only list") << 50 << 40 << true << false << false << "A062" << "" << false << false;
        QTest::newRow("excluded") << 50 << 40 << true << false << false << "" << "A061" << false << false;
    }
    void markUSForWrite() {
        QFETCH(int, us);
        QFETCH(int, as);
        QFETCH(bool, onlyChanged);
        QFETCH(bool, hidden);
        QFETCH(bool, readOnly);
        QFETCH(QString, only);
        QFETCH(QString, exclude);
        QFETCH(bool, marked);
        QFETCH(bool, outOfRange);
        auto inv = Load(QStringLiteral("MV52"));
        TInvParam* a061 = inv->Params.FindByIdentifier(QStringLiteral("A061"));
        Receive(a061, as);
        SetUS(a061, us);
        a061->EditDesc().Visible = !hidden;
        if (readOnly)
            a061->CurAccessType = eatReadonly;
        const TOptParamList onlyList =
            only.isEmpty() ? TOptParamList() : TOptParamList(ParamsOf(*inv, only));
        const TOptParamList excludeList =
            exclude.isEmpty() ? TOptParamList() : TOptParamList(ParamsOf(*inv, exclude));
        RWrInfoFlags info;
        QList<TInvParam*> list;
        const bool any = inv->Writer().MarkUSForWrite(info, excludeList, onlyList, onlyChanged, list);
        QCOMPARE(list.contains(a061), marked);
        QCOMPARE(any, !list.isEmpty());
        QCOMPARE(bool(info.OutOfRange), outOfRange);
        if (marked) {
            QVERIFY(a061->EEForWrite.Changed);
            QCOMPARE(a061->EEForWrite.Value, us);
        }
    }

    // Over USB the frequency reference is written only while A001 hands the
    // frequency to the communication (value 3).
    void usbFrequencyReference_data() {
        QTest::addColumn<int>("a001");
        QTest::addColumn<bool>("marked");
        QTest::newRow("A001 = 3") << 3 << true;
        QTest::newRow("A001 = 2") << 2 << false;
    }
    void usbFrequencyReference() {
        QFETCH(int, a001);
        QFETCH(bool, marked);
        auto inv = Load(QStringLiteral("MV52"),
                        {"", "[parameter]", "identifier=INV_Freq_F001", "name=en \"Set point\"",
                         "address=$2100", "size=2", "rangelow=0", "rangehigh=100"});
        SetUS(inv->Params.FindByIdentifier(QStringLiteral("A001")), a001);
        TInvParam* f = inv->Params.FindByIdentifier(QStringLiteral("INV_Freq_F001"));
        SetUS(f, 20);
        RWrInfoFlags info;
        QList<TInvParam*> list;
        inv->Writer().MarkUSForWrite(info, {}, {}, false, list);
        QCOMPARE(list.contains(f), marked);
    }

    // On a class with version compatibility and a known drive version,
    // parameters the version lacks, values above its limit and menu values it
    // does not offer are left out and listed; one at its default is left out
    // without being listed.
    void versionNotSupported_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("old version") << 1000 << QStringList{"A202", "F002(50)", "A099(2)"};
        QTest::newRow("new version") << 2500 << QStringList{};
    }
    void versionNotSupported() {
        QFETCH(int, version);
        QFETCH(QStringList, listed);
        auto inv = Load(QStringLiteral("MV52"),
                        {"", "[parameter]", "identifier=F002", "name=en \"Second set point\"",
                         "address=$2091", "size=2", "rangelow=0", "rangehigh=100",
                         "defaultvalue=0", "rangehighonversion=40:[0..1999]", "",
                         "[parameter]", "identifier=A099", "name=en \"Mode\"", "address=$2099",
                         "size=2", "defaultvalue=0", "displaykind=Menu",
                         "valuestrings=0:\"Off\",1:\"On\",2:\"Boost\"",
                         "valuestringdeactivatedonversions=2:[..1000]", "",
                         "[addon_param_options]",
                         "paramavailableonlyonversions=A202:[1500..]",
                         "paramavailableonlyonversions=A021:[1500..]"});
        inv->Reader().ConnectedVersion = version;
        inv->Reader().ConnectedVersionText = QStringLiteral("V%1").arg(version);
        const QList<TInvParam*> changed = ParamsOf(*inv, QStringLiteral("A202,F002,A099"));
        SetUS(changed[0], 3);
        SetUS(changed[1], 50);
        SetUS(changed[2], 2);
        SetUS(inv->Params.FindByIdentifier(QStringLiteral("A021")), 0);
        RWrInfoFlags info;
        QList<TInvParam*> marked;
        inv->Writer().MarkUSForWrite(info, {}, {}, false, marked);
        for (TInvParam* p : changed)
            QCOMPARE(marked.contains(p), listed.isEmpty());
        // A021 is at its default: left out on the old version, but not listed.
        QCOMPARE(marked.contains(inv->Params.FindByIdentifier(QStringLiteral("A021"))),
                 listed.isEmpty());
        if (listed.isEmpty()) {
            QVERIFY(info.NotSupportedText.isEmpty());
            return;
        }
        const QString heading =
            FormatMLText(mlInvverNotSuppOnWrite, {QStringLiteral("V1000")}) + QStringLiteral("\r\n");
        QVERIFY2(info.NotSupportedText.startsWith(heading), qPrintable(info.NotSupportedText));
        QStringList items = info.NotSupportedText.mid(heading.size()).split(QStringLiteral(", "));
        items.sort();
        listed.sort();
        QCOMPARE(items, listed);
    }

    // Before classifying, the run state and b031 must be current; with them
    // current each parameter is blocked by its RUN-writeability class.
    void collectRunWriteBlocked_data() {
        QTest::addColumn<int>("direction"); // -1: never read
        QTest::addColumn<int>("b031");      // -1: never read
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("blocked");
        QTest::newRow("stopped") << 0 << 1 << "" << "";
        QTest::newRow("running, b031=1") << 1 << 1 << "" << "A061,A001";
        QTest::newRow("running, b031=10") << 1 << 10 << "" << "A001";
        QTest::newRow("run state unknown") << -1 << 1 << "D003,D005,INV_STATUS1,D001,A002" << "";
        QTest::newRow("b031 unknown") << 1 << -1 << "b031" << "";
    }
    void collectRunWriteBlocked() {
        QFETCH(int, direction);
        QFETCH(int, b031);
        QFETCH(QString, refresh);
        QFETCH(QString, blocked);
        auto inv = Load(QStringLiteral("MV52"));
        if (direction >= 0)
            Receive(inv->Roles.RunDirection, direction);
        if (b031 >= 0)
            Receive(inv->Roles.B031, b031);
        QList<TInvParam*> toRead, blockedList;
        inv->Writer().CollectRunWriteBlocked(toRead, ParamsOf(*inv, QStringLiteral("A021,A061,A001")),
                                    blockedList);
        QCOMPARE(Idents(toRead), refresh);
        QCOMPARE(Idents(blockedList), blocked);
    }

    // An input set to external trip (12) trips the drive when its terminal
    // is on with a normally-open contact, or off with a normally-closed one.
    void inputTripRisk_data() {
        QTest::addColumn<int>("terminal");
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("contact");
        QTest::addColumn<int>("inputs"); // -1: monitor without value
        QTest::addColumn<bool>("trip");
        QTest::newRow("on, normally open") << 1 << 12 << 0 << 0b001 << true;
        QTest::newRow("off, normally closed") << 1 << 12 << 1 << 0b000 << true;
        QTest::newRow("on, normally closed") << 1 << 12 << 1 << 0b001 << false;
        QTest::newRow("off, normally open") << 1 << 12 << 0 << 0b000 << false;
        QTest::newRow("another function") << 1 << 5 << 0 << 0b001 << false;
        QTest::newRow("no monitor value") << 1 << 12 << 0 << -1 << false;
        QTest::newRow("terminal 3 reads bit 2") << 3 << 12 << 0 << 0b100 << true;
        QTest::newRow("terminal 3, bit 0 on") << 3 << 12 << 0 << 0b001 << false;
    }
    void inputTripRisk() {
        QFETCH(int, terminal);
        QFETCH(int, function);
        QFETCH(int, contact);
        QFETCH(int, inputs);
        QFETCH(bool, trip);
        auto inv = Load(QStringLiteral("MV52"));
        TInvParam* fn = inv->Params.FindByIdentifier(QStringLiteral("C00%1").arg(terminal));
        TInvParam* ct = inv->Params.FindByIdentifier(QStringLiteral("C01%1").arg(terminal));
        SetUS(fn, function);
        SetUS(ct, contact);
        if (inputs >= 0)
            Receive(inv->Roles.InputTerminals, inputs);
        QString text;
        // The contact parameter alone names the same pair.
        QCOMPARE(inv->Writer().CheckInputTripRisk({ct, fn}, text), trip);
        QCOMPARE(text, FormatMLText(mlCParExtTrip,
                                    {fn->Desc().Ident + QStringLiteral(", ") + ct->Desc().Ident}));
    }

    // Out-of-range user settings are told apart by whether the user changed them.
    void findOutOfRange() {
        auto inv = Load(QStringLiteral("MV52"));
        bool changed = true, unchanged = true;
        inv->Writer().FindOutOfRangeUS(changed, unchanged);
        QVERIFY(!changed && !unchanged);
        SetUS(inv->Params.FindByIdentifier(QStringLiteral("A061")), 500);
        inv->Writer().FindOutOfRangeUS(changed, unchanged);
        QVERIFY(changed && !unchanged);
        inv->Params.FindByIdentifier(QStringLiteral("A061"))->UserSetting.Changed = false;
        inv->Writer().FindOutOfRangeUS(changed, unchanged);
        QVERIFY(!changed && unchanged);
    }

    // The write passes: one write-order position per pass, the store-after
    // parameter b049 first and with a store after it, the input terminals
    // left to their own steps, and H001 with a non-zero value never written
    // on the classes whose auto-tuning runs through its assistant.
    void writePositions_data() {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<int>("h001");
        QTest::addColumn<bool>("h001Written");
        QTest::newRow("class 26, auto-tuning on") << "MV52" << 1 << false;
        QTest::newRow("class 26, auto-tuning off") << "MV52" << 0 << true;
        QTest::newRow("class 29, auto-tuning on") << "KT85D" << 2 << false;
        QTest::newRow("serial class, auto-tuning on") << "KT52" << 1 << true;
    }
    void writePositions() {
        QFETCH(QString, cls);
        QFETCH(int, h001);
        QFETCH(bool, h001Written);
        auto inv = Load(cls);
        TInvParam* h = inv->Params.FindByIdentifier(QStringLiteral("H001"));
        SetUS(h, h001);
        const QList<TInvParam*> list = ParamsOf(*inv, QStringLiteral("A061,C001,H001,b049,A001,C011"));
        for (TInvParam* p : list)
            if (p != h)
                SetUS(p, 7);
        // A parameter without a write position is written last, not never.
        inv->Params.FindByIdentifier(QStringLiteral("A001"))->WriteOrder = 0;
        inv->Writer().Algo.WriteList = list;
        inv->Writer().Algo.OrderCursor = 0;
        QStringList passes;
        bool storeAfter = false;
        qint32 lastOrder = 0;
        while (inv->Writer().MarkNextWritePosition(storeAfter)) {
            QVERIFY(inv->Writer().Algo.OrderCursor > lastOrder);
            lastOrder = inv->Writer().Algo.OrderCursor;
            QStringList marked;
            for (TInvParam* p : inv->Params.Params)
                if (p->EEForWrite.Changed) {
                    marked << p->Desc().Ident + (storeAfter ? QStringLiteral("+store") : QString());
                    p->EEForWrite.Changed = false;
                }
            passes << marked.join(QLatin1Char(','));
        }
        QCOMPARE(passes.first(), QStringLiteral("b049+store"));
        QVERIFY(!passes.join(QLatin1Char(' ')).contains(QLatin1Char('C')));
        QCOMPARE(passes.contains(QStringLiteral("H001")), h001Written);
        QVERIFY(passes.contains(QStringLiteral("A061")));
        QCOMPARE(passes.last(), QStringLiteral("A001"));
    }

    // A temporarily altered parameter that is part of the write keeps its
    // temporary value during the passes; its real value is kept for the end.
    void tempAlteredKeptForTheEnd() {
        auto inv = Load(QStringLiteral("MV52"));
        TInvParam* b031 = inv->Roles.B031;
        SetUS(b031, 2);
        inv->Writer().Algo.WriteList = QList<TInvParam*>{b031};
        bool storeAfter = false;
        QVERIFY(inv->Writer().MarkNextWritePosition(storeAfter));
        QVERIFY(!b031->EEForWrite.Changed);
        const auto it = std::find_if(inv->Writer().TempAltered.begin(), inv->Writer().TempAltered.end(),
                                     [b031](const TTempAlteredParam& t) { return t.Param == b031; });
        QVERIFY(it != inv->Writer().TempAltered.end());
        QVERIFY(it->Altered);
        QCOMPARE(it->SavedValue.Value, 2);
        QVERIFY(!inv->Writer().MarkNextWritePosition(storeAfter));
    }

    // Nothing changed: the write ends at once and says so; nothing is sent.
    void nothingToWrite() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.Write();
        QCOMPARE(s.status.last(), GetMLText(MLUserSettingWritten));
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
        QVERIFY(s.drive->Writes.isEmpty());
    }

    // A changed value reaches the drive between the temporary settings and
    // their restoration, is stored, read back and reported done.
    void writesAndRestoresTemporaryValues() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.Change("A061", 50);
        s.Write();
        const auto& d = *s.drive;
        QCOMPARE(d.Values.value(QStringLiteral("A061")), 50);
        // b031 and A017 held their temporary values while A061 was written.
        QVERIFY(d.WriteIndex(QStringLiteral("b031=1")) >= 0);
        QVERIFY(d.WriteIndex(QStringLiteral("A017=0")) >= 0);
        QVERIFY(d.WriteIndex(QStringLiteral("b031=1")) < d.WriteIndex(QStringLiteral("A061")));
        QVERIFY(d.WriteIndex(QStringLiteral("A061")) < d.WriteIndex(QStringLiteral("b031=2")));
        QVERIFY(d.WriteIndex(QStringLiteral("A061")) < d.WriteIndex(QStringLiteral("A017=1")));
        QCOMPARE(d.Values.value(QStringLiteral("b031")), 2);
        QCOMPARE(d.Values.value(QStringLiteral("A017")), 1);
        QVERIFY(d.WriteIndex(QStringLiteral("MODBUS_STORE")) > d.WriteIndex(QStringLiteral("A061")));
        QVERIFY(s.status.contains(GetMLText(mlWriteUserSettDone)));
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
        QVERIFY(s.inv->Recepts.empty());
    }

    // A running drive whose changed parameters are all writeable in RUN
    // with its b031 needs no stop for a Direct-mode synchronisation; any
    // other write asks to stop (message 191 first in the details), and the
    // answer Cancel writes nothing.
    void writeWhileRunning_data() {
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("b031");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("blockedLine");
        QTest::newRow("direct-mode sync, writeable") << int(eecWriteUS_directModeSync) << 10 << false << "";
        QTest::newRow("other write, writeable") << int(eecWriteUS_other) << 10 << true << "";
        QTest::newRow("direct-mode sync, blocked") << int(eecWriteUS_directModeSync) << 1 << true
                                                   << GetMLText(mlRteList_B31_10) + QStringLiteral(" A061");
    }
    void writeWhileRunning() {
        QFETCH(int, origin);
        QFETCH(int, b031);
        QFETCH(bool, asked);
        QFETCH(QString, blockedLine);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        for (const auto& [ident, value] : {std::pair{"D003", 1}, {"b031", b031}}) {
            s.drive->Values[QLatin1String(ident)] = value;
            Receive(s.P(ident), value);
        }
        s.stopAnswer = IDCANCEL;
        s.Change("A061", 50);
        s.inv->Writer().WriteUserSettings(NewFlow(Enum_ExecFlowCode(origin)), 0, false, true, {}, {}, false);
        s.drive->Pump();
        QCOMPARE(s.stopQuestions.size(), asked ? 1 : 0);
        if (asked) {
            const QString details = s.stopQuestions.first().section(QLatin1Char('|'), 1);
            QCOMPARE(details.startsWith(GetMLText(mlStoreFailDuringRun)),
                     origin != eecWriteUS_directModeSync);
            QCOMPARE(details.contains(blockedLine), true);
            QVERIFY(s.status.contains(GetMLText(MLWriteUSCanceled)));
            QCOMPARE(s.drive->WriteIndex(QStringLiteral("A061")), -1);
        } else {
            QCOMPARE(s.drive->Values.value(QStringLiteral("A061")), 50);
            // Nothing is stored while the drive runs in Direct mode.
            QCOMPARE(s.drive->WriteIndex(QStringLiteral("MODBUS_STORE")), -1);
        }
    }

    // The trip warning before the write: Cancel ends the start before
    // anything is written, "Continue anyway" writes.
    void tripWarning_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("cancel") << int(IDCANCEL);
        QTest::newRow("continue anyway") << int(IDOK);
    }
    void tripWarning() {
        QFETCH(int, answer);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.drive->Values[QStringLiteral("D005")] = 0b001; // input 1 is on
        Receive(s.P("D005"), 0b001);
        s.Change("C001", 12); // external trip, normally open (C011 = 0)
        s.dialogAnswer = answer;
        s.Write();
        QCOMPARE(s.dialogs.size(), 1);
        QVERIFY(s.dialogs.first().startsWith(
            GetMLText(mlCParExtTrip).section(QLatin1Char('%'), 0, 0)));
        if (answer == IDCANCEL) {
            QCOMPARE(s.status.last(), GetMLText(MLWriteUSCanceled));
            QVERIFY(s.drive->Writes.isEmpty());
        } else {
            QCOMPARE(s.drive->Values.value(QStringLiteral("C001")), 12);
        }
    }

    // External-trip inputs: the contact setting goes first, the function 12
    // itself only after the other input functions and after a store.
    void inputTerminalOrder() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.Change("A061", 50);
        s.Change("C001", 12);
        s.Change("C011", 1);
        s.Change("C002", 3);
        s.Change("C202", 5);
        s.Write();
        const auto& d = *s.drive;
        const int a061 = d.WriteIndex(QStringLiteral("A061"));
        const int c001 = d.WriteIndex(QStringLiteral("C001"));
        const int c011 = d.WriteIndex(QStringLiteral("C011"));
        const int c002 = d.WriteIndex(QStringLiteral("C002"));
        const int c202 = d.WriteIndex(QStringLiteral("C202"));
        QVERIFY(a061 >= 0 && c001 >= 0 && c011 >= 0 && c002 >= 0 && c202 >= 0);
        int storeBetween = -1;
        for (int i = a061; i < c002; ++i)
            if (d.Writes[i].startsWith(QStringLiteral("MODBUS_STORE")))
                storeBetween = i;
        QVERIFY2(storeBetween > a061, qPrintable(d.Writes.join(QLatin1Char(' '))));
        QVERIFY(c011 < c001);
        QVERIFY(c002 < c001);
        QVERIFY(c202 < c001);
        QCOMPARE(d.Values.value(QStringLiteral("C001")), 12);
    }

    // The read-back after the write: a value that differs starts the whole
    // write again for it (with verification, at most three times); without
    // verification, or after the third repeat, it is reported. A read-back
    // without a value is no verified write. The final status never reports
    // success for a parameter that was reported.
    void wholeWriteRepeats_data() {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("clobberingStores"); // stores after which the drive loses A061
        QTest::addColumn<bool>("invalidRead");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<bool>("failed");
        QTest::newRow("value sticks") << true << 0 << false << 0 << false;
        QTest::newRow("lost once") << true << 1 << false << 1 << false;
        QTest::newRow("lost every time") << true << 1000 << false << 3 << true;
        QTest::newRow("lost, no verification") << false << 1 << false << 0 << true;
        QTest::newRow("read-back without value") << false << 0 << true << 0 << true;
    }
    void wholeWriteRepeats() {
        QFETCH(bool, verify);
        QFETCH(int, clobberingStores);
        QFETCH(bool, invalidRead);
        QFETCH(int, repeats);
        QFETCH(bool, failed);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        if (verify) {
            s.drive->Values[QStringLiteral("D062")] = 19;
            s.drive->Values[QStringLiteral("D063")] = 4;
            Receive(s.P("D062"), 19);
            Receive(s.P("D063"), 4);
        }
        int stores = 0;
        s.drive->OnWrite = [&](const QString& ident, qint32) {
            if (ident == QStringLiteral("MODBUS_STORE") && ++stores <= clobberingStores)
                s.drive->Values[QStringLiteral("A061")] = 0;
            return true;
        };
        if (invalidRead)
            s.drive->InvalidReads << QStringLiteral("A061");
        s.Change("A061", 50);
        s.Write();
        QCOMPARE(s.Traces(QStringLiteral("Starting repeat of whole write algo")), repeats);
        const QString warning = FormatMLText(mlWriteVerify2Fail, {QStringLiteral("A061")});
        QCOMPARE(s.dialogs.count(warning), failed ? 1 : 0);
        QCOMPARE(s.status.contains(GetMLText(mlWriteUserSettDone)), !failed);
        if (failed)
            QVERIFY(s.status.contains(GetMLText(MLWriteUSFail) + QStringLiteral(" (A061)")));
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
    }

    // With write verification each batch is read back; a value that did not
    // stick is written again, and after five failed verifications the
    // parameter is reported once and the write still completes.
    void verificationRetries_data() {
        QTest::addColumn<int>("ignoredWrites");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("pumpInDialogs");
        QTest::newRow("verified at once") << 0 << false << false;
        QTest::newRow("verified after one retry") << 1 << false << false;
        QTest::newRow("never verified") << 1000 << true << false;
        // The warning does not hold up the batch check: the drive is served
        // while it is open, and the write still treats the parameter as
        // reported.
        QTest::newRow("never verified, warning left open") << 1000 << true << true;
    }
    void verificationRetries() {
        QFETCH(int, ignoredWrites);
        QFETCH(bool, reported);
        QFETCH(bool, pumpInDialogs);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.pumpInDialogs = pumpInDialogs;
        s.drive->Values[QStringLiteral("D062")] = 19;
        s.drive->Values[QStringLiteral("D063")] = 4;
        Receive(s.P("D062"), 19);
        Receive(s.P("D063"), 4);
        int ignored = 0;
        s.drive->OnWrite = [&](const QString& ident, qint32) {
            return ident != QStringLiteral("A061") || ++ignored > ignoredWrites;
        };
        s.Change("A061", 50);
        s.Write();
        QVERIFY(s.Traces(QStringLiteral("Write verification will be used")) >= 1);
        const QString final = FormatMLText(mlWriteVerifyFail, {QStringLiteral("A061"), 5});
        QCOMPARE(s.dialogs.count(final), reported ? 1 : 0);
        QCOMPARE(s.dialogs.size(), reported ? 1 : 0);
        if (ignoredWrites == 1)
            QVERIFY(s.status.contains(FormatMLText(MLSingleWriteSuccess, {QStringLiteral("A061")}) +
                                      QStringLiteral(" (50) ") + FormatMLText(mlWriteVerifySucc, {2})));
        if (reported) {
            // Once reported, the whole write is not repeated for it.
            QCOMPARE(s.Traces(QStringLiteral("Starting repeat of whole write algo")), 0);
            QVERIFY(s.status.contains(GetMLText(MLWriteUSFail) + QStringLiteral(" (A061)")));
        }
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
    }

    // A write the drive refused (the driver marks it) is neither written
    // again by the verification nor repeated with the whole write: it is
    // reported once with message 153 and the write ends as failed.
    void refusedWriteIsReported() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.drive->Values[QStringLiteral("D062")] = 19;
        s.drive->Values[QStringLiteral("D063")] = 4;
        Receive(s.P("D062"), 19);
        Receive(s.P("D063"), 4);
        int writes = 0;
        s.drive->OnWrite = [&](const QString& ident, qint32) {
            if (ident != QStringLiteral("A061"))
                return true;
            ++writes;
            s.P("A061")->WriteRefused = true;
            return false;
        };
        s.Change("A061", 50);
        s.Write();
        QCOMPARE(writes, 1);
        QCOMPARE(s.dialogs.count(FormatMLText(mlWriteVerify2Fail, {QStringLiteral("A061")})), 1);
        QCOMPARE(s.Traces(QStringLiteral("Starting repeat of whole write algo")), 0);
        QVERIFY(s.status.contains(GetMLText(MLWriteUSFail) + QStringLiteral(" (A061)")));
    }

    // A write that fails after the drive's settings were temporarily
    // altered: with the drive reachable (the user refused the second stop)
    // the saved values are written back; with the drive gone the user is
    // told exactly which values were left altered.
    void restoresAfterFailure() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.drive->Values[QStringLiteral("D003")] = 1; // running
        Receive(s.P("D003"), 1);
        s.drive->OnWrite = [&](const QString& ident, qint32 value) {
            if (ident == QStringLiteral("MODBUS_RUN_STOP") && value == 0)
                s.drive->Values[QStringLiteral("D003")] = 0;
            // Someone starts the drive by hand and takes the run command
            // away; a while later the algorithm wants to stop it again.
            if (ident == QStringLiteral("A061")) {
                s.drive->Values[QStringLiteral("D003")] = 1;
                s.drive->Values[QStringLiteral("A002")] = 1;
                s.clock.Advance(3500);
            }
            return true;
        };
        s.dialogAnswer = IDCANCEL; // "Please STOP the Inverter..." is refused
        s.Change("A061", 50);
        s.Write();
        QCOMPARE(s.stopQuestions.size(), 1);
        QVERIFY(s.dialogs.contains(GetMLText(mlStopManualy)));
        QVERIFY(s.status.contains(GetMLText(MLWriteUSCanceled)));
        QCOMPARE(s.drive->Values.value(QStringLiteral("b031")), 2);
        QCOMPARE(s.drive->Values.value(QStringLiteral("A017")), 1);
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
    }

    // The drive is lost while a parameter is written (A061) or while the
    // temporary values are being written back at the end (restore): both
    // values still altered in the drive are named.
    void reportsAlteredWhenUnreachable_data() {
        QTest::addColumn<bool>("duringRestore");
        QTest::newRow("while writing") << false;
        QTest::newRow("while restoring") << true;
    }
    void reportsAlteredWhenUnreachable() {
        QFETCH(bool, duringRestore);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        if (duringRestore)
            s.drive->OnWrite = [&s](const QString& ident, qint32) {
                if (ident == QStringLiteral("A061"))
                    s.drive->Unserved << QStringLiteral("b031") << QStringLiteral("A017");
                return true;
            };
        else
            s.drive->Unserved << QStringLiteral("A061");
        s.Change("A061", 50);
        s.Write();
        QCOMPARE(s.drive->Values.value(QStringLiteral("A061")), duringRestore ? 50 : 0);
        QCOMPARE(s.drive->Values.value(QStringLiteral("b031")), 1);
        // The drive is lost: every batch fails.
        s.inv->CancelAllRecepts(NewExecFlow(10008));
        s.drive->Pump();
        const QString left = FormatMLText(mlTempAlteredLeft,
                                          {QStringLiteral("A017 = 0 (should be 1), b031 = 1 (should be 2)")});
        QVERIFY2(s.status.contains(left), qPrintable(s.status.join(QLatin1Char('\n'))));
        QVERIFY(s.boxes.contains(left));
        QVERIFY(s.context.TroubleReport().Texts().contains(left));
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
    }

    // A temporarily altered parameter the connected version lacks: its
    // batches stay empty (they finish at once), and the write still runs
    // each of its last steps once.
    void tempAlteredLeftOutByVersion() {
        TDriveScene s(m_dir, QStringLiteral("MV52"), {},
                      {"", "[addon_param_options]", "paramavailableonlyonversions=A017:[1500..]"});
        s.inv->Reader().ConnectedVersion = 1000;
        s.inv->Reader().ConnectedVersionText = QStringLiteral("V1000");
        s.Change("A061", 50);
        s.Write();
        QCOMPARE(s.drive->Values.value(QStringLiteral("A061")), 50);
        QCOMPARE(s.drive->Values.value(QStringLiteral("b031")), 2);
        // From the last restore on, each step once and in order.
        QStringList steps;
        for (const QString& line : s.trace)
            if (const int at = line.indexOf(QStringLiteral("AlgoWriteUserSettings ")); at >= 0)
                steps << line.mid(at + 22);
        const int lastRestore = steps.lastIndexOf(QStringLiteral("46"));
        QVERIFY(lastRestore >= 0);
        QCOMPARE(steps.mid(lastRestore + 1), (QStringList{"50", "60", "70", "9999"}));
        QCOMPARE(s.status.count(GetMLText(mlWriteUserSettDone)), 1);
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
    }

    // A step that raises an error (here: step 40 without a write list) ends
    // the write and lets a batch script waiting for it go on.
    void raisedErrorEndsTheWrite() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        QList<int> scriptSteps;
        s.context.advanceScriptAt = [&scriptSteps](int step) {
            scriptSteps << step;
            return step == 111;
        };
        s.inv->Writer().Algo.AlgoStep = TWriteStep::WriteTerminalsFirst;
        s.inv->Writer().AlgoWriteUserSettings(0);
        s.drive->Pump();
        QVERIFY(s.boxes.contains(GetMLText(MLWriteUSCanceled) +
                                 QStringLiteral(" (Algo Write user setting step 40)")));
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
        QCOMPARE(scriptSteps, QList<int>{111});
    }

    // While the run state is unknown the start reads it and resumes from the
    // event loop; after eleven attempts without an answer it gives up. A
    // resume queued for an inverter that is gone does nothing.
    void resumesAfterRunStatus() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.clock.Advance(5000); // every value is stale now
        s.Change("A061", 50);
        s.Write();
        QVERIFY(s.drive->Reads.contains(QStringLiteral("D003")));
        QCOMPARE(s.drive->Values.value(QStringLiteral("A061")), 50);
        QVERIFY(s.status.contains(GetMLText(mlWriteUserSettDone)));
    }

    // The reason reaches the status line, the trouble report and the batch
    // script that waits for the write (its abort names the last error).
    void givesUpWithoutRunStatus() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.context.TroubleReport().Clear(); // the load's lines
        int aborts = 0;
        {
            QObject listener;
            connect(&s.services, &TMainServices::abortBatchScriptRequested, &listener, [&aborts] { ++aborts; });
            // Every answer arrives too late to count as current.
            s.drive->StepMs = 4000;
            s.clock.Advance(5000);
            s.Change("A061", 50);
            s.Write();
        }
        const QString gaveUp =
            QStringLiteral("Write procedure could not retreive Inverter status (11), canceling...");
        QVERIFY(s.boxes.contains(gaveUp));
        QVERIFY(s.status.contains(gaveUp));
        QCOMPARE(s.services.LastErrorMessage, gaveUp);
        QVERIFY(s.context.TroubleReport().HasErrors);
        QCOMPARE(s.context.TroubleReport().Texts(), QStringList{gaveUp});
        QCOMPARE(aborts, 1);
        QCOMPARE(s.status.last(), GetMLText(MLWriteUSCanceled));
        QVERIFY(s.drive->WriteIndex(QStringLiteral("A061")) < 0);
        QVERIFY(!s.inv->Writer().Algo.WriteStartWaits);
    }

    void operationDoneForAGoneInverter() {
        {
            TDriveScene s(m_dir, QStringLiteral("MV52"));
            s.pumpAtEnd = false;
            s.clock.Advance(5000);
            s.Change("A061", 50);
            s.inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, true, {}, {}, false);
            QVERIFY(s.inv->Writer().Algo.WriteStartWaits);
            // The run status came: the resume is queued, then the inverter goes.
            s.inv->Writer().RunStatusRefreshDone(true);
            QVERIFY(!s.inv->Writer().Algo.WriteStartWaits);
        }
        // The resume comes due after the inverter has gone; a new inverter
        // now lives where it was.
        TDriveScene other(m_dir, QStringLiteral("MV52"));
        other.drive->Pump();
        QVERIFY(other.drive->Writes.isEmpty());
        QCOMPARE(int(other.inv->Writer().Algo.AlgoStep), 0);
    }

    // A start cancelled after its resume was queued (the inverter went
    // off-line meanwhile) stays cancelled.
    void cancelledStartStaysCancelled() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        s.pumpAtEnd = false;
        s.clock.Advance(5000);
        s.Change("A061", 50);
        s.inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, true, {}, {}, false);
        s.inv->Writer().RunStatusRefreshDone(true);
        s.inv->Writer().ResetWriteState();
        s.drive->Pump();
        QVERIFY(s.drive->Writes.isEmpty());
        QCOMPARE(int(s.inv->Writer().Algo.AlgoStep), 0);
    }
};

QTEST_GUILESS_MAIN(tst_InverterWrite)
#include "tst_InverterWrite.moc"
