// Synchronous reads and writes of a group's items: quality and time stamp
// rules with the quality options, drive reads of on-line inverters, write
// rights, range and type checks before anything is applied.

#include "support/OPCTestFixture.h"

#include "common/Common.h"
#include "opcserver/OPCItem.h"

#include <QTest>

// Checks reads and writes of a group's items that hand back their results in the same call. init()
// builds a fixture with an active group and adds further parameters to it; each test then adds
// items by id and calls SyncRead() or SyncWrite(). Results are checked on two sides: the states
// and errors handed back for each item, and the fixture's parameters and owner, which show what
// was stored and which jobs were started for the drive. No test here moves the clock, so
// everything checked must be in place when the call returns.
class tst_OPCGroupIO : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readQuality_data();
    void readQuality();
    void readInvalidHandles();
    void readAsksOnLineDrivesOnce();
    void write_data();
    void write();
    void writeInvalidCalls();

private:
    quint32 add(const QString& id, quint16 type = VT_EMPTY);

    std::unique_ptr<TOPCTestFixture> f;
    std::unique_ptr<TClientRefs> client;
    TOPCGroup* group = nullptr;
};

void tst_OPCGroupIO::init() {
    f = std::make_unique<TOPCTestFixture>();
    client = std::make_unique<TClientRefs>();
    TDA2* server = client->hold(f->servers.CreateServer());
    quint32 handle = 0, rate = 0;
    // The group is active, so the quality of a cache read depends on the value and the options,
    // not on the group's state.
    server->AddGroup(QStringLiteral("G"), true, 1000, 1, 0, 0, 0, handle, rate, group);
    client->hold(group);
    // Parameters of the drive without limits: a one-byte value, a one-byte
    // menu of four entries and a signed two-byte value.
    auto unlimited = [this](const QString& id, qint32 size, bool signedInt, quint8 kind,
                            const AR_ValStringArray& menu) {
        RInvParamDescriptor d;
        // Ident takes only the part after the last dot, so Drv.BYTE becomes BYTE. The whole id in
        // lower case is the key in byId.
        d.Ident = id.section(QLatin1Char('.'), -1);
        d.Size = size;
        d.SignedInt = signedInt;
        d.DisplayKind = kind;
        d.AccessType = eatReadWrite;
        d.ValueStrings = menu;
        // The parameter has to stay in params, because byId gets only the raw pointer to it.
        f->params.push_back(TInvParam::CreateForDescriptor(d, &f->owner));
        f->params.back()->Clock = &f->clock;
        f->byId.insert(id.toLower(), f->params.back().get());
    };
    unlimited(QStringLiteral("Drv.BYTE"), 1, false, edkSimpleValue, {});
    unlimited(QStringLiteral("Drv.MENU"), 1, false, edkMenu,
              {{QStringLiteral("Keypad"), 0}, {QStringLiteral("Terminal"), 1},
               {QStringLiteral("Panel"), 2}, {QStringLiteral("Serial"), 3}});
    unlimited(QStringLiteral("Drv.SWORD"), 2, true, edkSimpleValue, {});
}

void tst_OPCGroupIO::cleanup() {
    // The references to server and group are dropped while the fixture that created them still
    // exists.
    client.reset();
    f.reset();
}

quint32 tst_OPCGroupIO::add(const QString& id, quint16 type) {
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    // Every item gets the client handle 40, so these tests tell items apart by their place in the
    // lists.
    group->AddItems({{id, {}, true, 40, type}}, results, errors);
    return results.value(0).ServerHandle;
}

void tst_OPCGroupIO::readQuality_data() {
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<bool>("badOption");
    QTest::addColumn<bool>("uncertainOption");
    QTest::addColumn<bool>("qualityIndependent");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("timeIsNow");
    QTest::newRow("value") << true << true << true << false << 192 << false;
    // Both options are on here and the result is 0, so bad wins over uncertain; the next row gets
    // 64 only because the bad option is off.
    QTest::newRow("no value, bad") << false << true << true << false << 0 << false;
    QTest::newRow("no value, uncertain") << false << false << true << false << 64 << false;
    // The independent option outranks the other two: even without a value the quality is 192, and
    // the time is that of the read.
    QTest::newRow("no value, independent") << false << true << true << true << 192 << true;
    QTest::newRow("value, independent") << true << true << false << true << 192 << true;
}

void tst_OPCGroupIO::readQuality() {
    QFETCH(bool, hasValue);
    QFETCH(bool, badOption);
    QFETCH(bool, uncertainOption);
    QFETCH(bool, qualityIndependent);
    QFETCH(int, quality);
    QFETCH(bool, timeIsNow);
    f->servers.OptBadQualityWithoutValue = badOption;
    f->servers.OptUncertainQualityWithoutValue = uncertainOption;
    f->servers.OptSyncReadQualityIndependent = qualityIndependent;
    TInvParam* p = f->param(QStringLiteral("Inv1.A001"));
    const QDateTime valueTime(QDate(2025, 5, 6), QTime(7, 8, 9));
    if (hasValue) {
        p->SetPrimaryAS(77);
        // Set after the value, so that this is the stamp the read finds.
        p->ASTime = valueTime;
    }
    // The item asks for VT_R8, so the integer 77 has to come back converted to 77.0.
    const quint32 h = add(QStringLiteral("Inv1.A001"), VT_R8);
    QList<TOPCItemState> states;
    QList<HRESULT> errors;
    // A missing value shows in the quality only; the call and the item still succeed.
    QCOMPARE(group->SyncRead(OPC_DS_CACHE, {h}, states, errors), S_OK);
    QCOMPARE(errors, QList<HRESULT>{S_OK});
    QCOMPARE(states[0].ClientHandle, 40u);
    QCOMPARE(states[0].Quality, quint16(quality));
    // A row with neither a value nor the current time has no expected stamp, so its time is left
    // unchecked.
    if (timeIsNow)
        QCOMPARE(states[0].TimeStamp, DateTimeToUtcFileTime(f->clock.WallTime()));
    else if (hasValue)
        QCOMPARE(states[0].TimeStamp, DateTimeToUtcFileTime(valueTime));
    // In the requested type.
    QCOMPARE(states[0].Value.metaType().id(), int(QMetaType::Double));
    // The type is checked for every row, the number only where one was set.
    if (hasValue)
        QCOMPARE(states[0].Value.toDouble(), 77.0);
}

void tst_OPCGroupIO::readInvalidHandles() {
    f->param(QStringLiteral("Inv1.NAME"))->SetPrimaryASString(QStringLiteral("Pump"));
    const quint32 h = add(QStringLiteral("Inv1.NAME"));
    QList<TOPCItemState> states;
    QList<HRESULT> errors;
    // A bad handle spoils only its own entry. The lists keep the order of the handles, so the
    // valid item is found at index 1.
    QCOMPARE(group->SyncRead(OPC_DS_DEVICE, {0, h, 9999}, states, errors), S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{OPC_E_INVALIDHANDLE, S_OK, OPC_E_INVALIDHANDLE}));
    QCOMPARE(states[1].Value, QVariant(QStringLiteral("Pump")));
    QVERIFY(!states[0].Value.isValid());
    // Both lists still hold the entries of the previous call, so finding them empty shows that a
    // refused call clears them.
    QCOMPARE(group->SyncRead(OPC_DS_DEVICE, {}, states, errors), E_INVALIDARG);
    QVERIFY(states.isEmpty() && errors.isEmpty());
}

void tst_OPCGroupIO::readAsksOnLineDrivesOnce() {
    const quint32 a = add(QStringLiteral("Drv.F001"));
    const quint32 b = add(QStringLiteral("Drv.F002"));
    const quint32 c = add(QStringLiteral("Inv1.A001")); // no drive behind it
    QList<TOPCItemState> states;
    QList<HRESULT> errors;
    // Even a cache read asks an on-line drive for new values. The two items of the same drive
    // share one read job instead of starting one each.
    QCOMPARE(group->SyncRead(OPC_DS_CACHE, {a, b, c}, states, errors), S_OK);
    QCOMPARE(f->owner.newRecepts, QList<Enum_ReceptKind>{erkParamRead});
    QCOMPARE(f->owner.queued, (QStringList{QStringLiteral("F001"), QStringLiteral("F002")}));
    // An inverter off-line is not asked.
    f->owner.onLineMode = eolmOffLine;
    // Reading from the device still succeeds with the drive off-line, but the job count stays at
    // the 1 left by the first read.
    QCOMPARE(group->SyncRead(OPC_DS_DEVICE, {a}, states, errors), S_OK);
    QCOMPARE(f->owner.newRecepts.size(), 1);
}

void tst_OPCGroupIO::write_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<HRESULT>("error");
    QTest::newRow("number") << "Drv.F001" << QVariant(42) << S_OK;
    QTest::newRow("number as text") << "Drv.F001" << QVariant(QStringLiteral("42")) << S_OK;
    // The limit itself belongs to the range: 100 passes and 101 does not.
    QTest::newRow("high limit") << "Drv.F001" << QVariant(100) << S_OK;
    QTest::newRow("above the range") << "Drv.F001" << QVariant(101) << OPC_E_RANGE;
    QTest::newRow("below the range") << "Drv.F001" << QVariant(-1) << OPC_E_RANGE;
    QTest::newRow("no number") << "Drv.F001" << QVariant(QStringLiteral("twelve")) << OPC_E_BADTYPE;
    QTest::newRow("read-only") << "Drv.D001" << QVariant(5) << OPC_E_BADRIGHTS;
    // Without limits, the register and the menu bound the value.
    QTest::newRow("byte") << "Drv.BYTE" << QVariant(255) << S_OK;
    // An unsigned byte holds 0 to 255, so 256 and -1 are the nearest values outside.
    QTest::newRow("above a byte") << "Drv.BYTE" << QVariant(256) << OPC_E_RANGE;
    QTest::newRow("negative byte") << "Drv.BYTE" << QVariant(-1) << OPC_E_RANGE;
    QTest::newRow("menu entry") << "Drv.MENU" << QVariant(3) << S_OK;
    // 7 would fit into the byte; it is refused because the menu has entries for 0 to 3 only.
    QTest::newRow("no menu entry") << "Drv.MENU" << QVariant(7) << OPC_E_RANGE;
    // Written as a subtraction because 2147483648 does not fit into an int, so negating it would
    // not give an int for QVariant.
    QTest::newRow("menu, lowest integer") << "Drv.MENU" << QVariant(-2147483647 - 1) << OPC_E_RANGE;
    QTest::newRow("signed word") << "Drv.SWORD" << QVariant(-32768) << S_OK;
    QTest::newRow("below a signed word") << "Drv.SWORD" << QVariant(-32769) << OPC_E_RANGE;
    QTest::newRow("text") << "Drv.TEXT" << QVariant(QStringLiteral("Line 2")) << S_OK;
}

void tst_OPCGroupIO::write() {
    QFETCH(QString, id);
    QFETCH(QVariant, value);
    QFETCH(HRESULT, error);
    // The parameter starts without a value; the check after a refused write relies on this.
    TInvParam* p = f->param(id);
    const quint32 h = add(id);
    QList<HRESULT> errors;
    // A refused item gives S_FALSE even when it is the only one; the reason stands in the error
    // list.
    QCOMPARE(group->SyncWrite({h}, {value}, errors), error == S_OK ? S_OK : S_FALSE);
    QCOMPARE(errors, QList<HRESULT>{error});
    if (error != S_OK) {
        // Nothing of a refused value reaches the parameter or the drive.
        QVERIFY(!p->GetAS().Valid);
        QVERIFY(f->owner.newRecepts.isEmpty());
        return;
    }
    // An accepted write starts one job, and it is a write; no read job goes with it.
    QCOMPARE(f->owner.newRecepts, QList<Enum_ReceptKind>{erkOPCWrite});
    // Text parameters are compared as text, all others as integers. toInt() also turns the text
    // "42" of the second row into 42.
    if (p->OpcVarType == VT_BSTR)
        QCOMPARE(p->GetAS().Text(), value.toString());
    else
        QCOMPARE(p->GetAS().Value, value.toInt());
}

void tst_OPCGroupIO::writeInvalidCalls() {
    const quint32 h = add(QStringLiteral("Drv.F001"));
    QList<HRESULT> errors;
    QCOMPARE(group->SyncWrite({}, {}, errors), E_INVALIDARG);
    // Each handle needs its own value, so lists of different length are refused as a whole.
    QCOMPARE(group->SyncWrite({h}, {}, errors), E_INVALIDARG);
    // The group has one item, so h + 1 is no valid handle. The value 2 must still go to h: a
    // refused entry does not shift the pairing of handles and values.
    QCOMPARE(group->SyncWrite({h + 1, h}, {QVariant(1), QVariant(2)}, errors), S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{OPC_E_INVALIDHANDLE, S_OK}));
    QCOMPARE(f->param(QStringLiteral("Drv.F001"))->GetAS().Value, 2);
}

QTEST_GUILESS_MAIN(tst_OPCGroupIO)
#include "tst_OPCGroupIO.moc"
