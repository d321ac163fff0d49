/*
 * Tests execution flows, short lists of codes that record what led to an action, and the ring of
 * reused slots they live in. NewFlow and NewExecFlow take the next slot and write the first code;
 * AddToFlow and AddToExecFlow append, or overwrite at a remembered position. The other calls read
 * a flow back as origin, membership or text, and TKeptFlow holds a copy that outlives the slot.
 * The ring is shared by the tests, so each works on flows it has just made and none depends on
 * where the ring stands.
 */
#include "common/ExecFlow.h"
#include "common/QvError.h"

#include <QSet>
#include <QTest>

class tst_ExecFlow : public QObject {
    Q_OBJECT

private slots:
    void ringReusesSlotAfter512NewerFlows();
    void nilFlowStartsNewFlowAndLeavesPosition();
    void positionRecordsAndOverwritesSameEntry();
    void invalidPositionThrowsAndChangesNothing_data();
    void invalidPositionThrowsAndChangesNothing();
    void fullFlowDropsFurtherCodes();
    void origin_data();
    void origin();
    void containsLooksOnlyAtValidEntries();
    void texts();
    void keptCopySurvivesRingReuse();
};

void tst_ExecFlow::ringReusesSlotAfter512NewerFlows() {
    TExecFlow* first = NewFlow(eecReadAll_ForGoingToDirect);
    AddToFlow(first, eecScriptSetsValue);
    QSet<TExecFlow*> others;
    for (int i = 0; i < 512; ++i)
        others.insert(NewExecFlow(10001));
    // A set drops duplicates, so 512 entries prove 512 different slots. With the first flow that
    // makes 513, and the next new flow comes back to the first slot.
    QCOMPARE(others.size(), 512);
    QVERIFY(!others.contains(first));
    QCOMPARE(first->Count, 2); // still untouched after 512 newer flows

    TExecFlow* reused = NewFlow(eecInvStuff);
    QCOMPARE(reused, first);
    // Reuse starts the count again at one, so the codes of the old flow no longer show.
    QCOMPARE(reused->Count, 1);
    QCOMPARE(reused->Codes[0], qint32(eecInvStuff));
    QVERIFY(!FlowContains(reused, eecScriptSetsValue));
}

// Without a flow there is no entry to overwrite, so the position is neither used nor changed, and
// the code becomes entry 0 of a new flow.
void tst_ExecFlow::nilFlowStartsNewFlowAndLeavesPosition() {
    qint32 position = 5;
    TExecFlow* flow = AddToExecFlow(nullptr, 10007, &position);
    QVERIFY(flow);
    QCOMPARE(position, 5);
    QCOMPARE(flow->Count, 1);
    QCOMPARE(flow->Codes[0], 10007);
}

void tst_ExecFlow::positionRecordsAndOverwritesSameEntry() {
    TExecFlow* flow = NewFlow(eecLoopstart);
    AddToFlow(flow, eecDummy);
    // Zero means no entry yet: the code is appended and its index stored. Entries 0 and 1 are
    // taken, so the position becomes 2.
    qint32 position = 0;
    AddToFlow(flow, eecRecalcChangeUS, &position);
    QCOMPARE(position, 2);
    QCOMPARE(flow->Count, 3);
    AddToFlow(flow, eecRecalcWriteUS); // a deeper call grew the flow meanwhile
    // A set position cuts the flow back before writing. The count goes from 4 to position + 1 = 3,
    // which drops what the deeper call had added.
    AddToFlow(flow, eecRecalcReadAS, &position);
    QCOMPARE(position, 2);
    QCOMPARE(flow->Count, 3);
    QCOMPARE(flow->Codes[2], qint32(eecRecalcReadAS));
    QVERIFY(!FlowContains(flow, eecRecalcWriteUS));
}

void tst_ExecFlow::invalidPositionThrowsAndChangesNothing_data() {
    QTest::addColumn<qint32>("position");
    // 129 is beyond the 128 codes a flow can hold, and -1 lies before its first entry.
    QTest::newRow("129") << 129;
    QTest::newRow("-1") << -1;
}

void tst_ExecFlow::invalidPositionThrowsAndChangesNothing() {
    QFETCH(qint32, position);
    TExecFlow* flow = NewExecFlow(10010);
    AddToFlow(flow, eecDummy);
    const qint32 before = position;
    try {
        AddToFlow(flow, eecScriptSetsValue, &position);
        QFAIL("no error raised");
    } catch (const EQvError& e) {
        // The message ends with the flow as it was before the failed call: two codes, 10010 and 1.
        QCOMPARE(e.message(),
                 QStringLiteral("Execution flow  attempted to use invalid idx:  (-2-10010; 1; )"));
    }
    QCOMPARE(position, before);
    QCOMPARE(flow->Count, 2);
    QVERIFY(!FlowContains(flow, eecScriptSetsValue));
}

void tst_ExecFlow::fullFlowDropsFurtherCodes() {
    TExecFlow* flow = NewExecFlow(10001);
    QCOMPARE(flow->Overflow, 0);
    // The first code is already in, so 127 more, 20001 to 20127, fill the flow to exactly 128
    // without an overflow.
    for (int i = 1; i < TExecFlow::MaxCodes; ++i)
        AddToExecFlow(flow, 20000 + i);
    QCOMPARE(flow->Count, 128);
    QCOMPARE(flow->Overflow, 0);
    AddToExecFlow(flow, 99);
    QCOMPARE(flow->Count, 128);
    // A code too many is dropped without an exception; Overflow turning from 0 to -1 is the trace
    // it leaves.
    QCOMPARE(flow->Overflow, -1);
    QVERIFY(!ExecFlowContains(flow, 99));
    const QString text = ExecFlowToStr(flow);
    QCOMPARE(text.count(QStringLiteral("; ")), 128);
    QVERIFY(text.endsWith(QStringLiteral("20127; )")));
}

void tst_ExecFlow::origin_data() {
    QTest::addColumn<qint32>("first");
    QTest::addColumn<int>("origin");
    QTest::newRow("enum value") << qint32(eecCompatyAdaptsPrj) << 83;
    // The origin is the first code cut to one byte: 10008 is 39 * 256 + 24, which gives 24. In the
    // same way 10105 gives 121, while 83 fits and stays as it is.
    QTest::newRow("marker 10008 keeps its low byte") << 10008 << 24;
    QTest::newRow("marker above the enum") << 10105 << 121;
}

void tst_ExecFlow::origin() {
    QFETCH(qint32, first);
    QFETCH(int, origin);
    TExecFlow* flow = NewExecFlow(first);
    AddToFlow(flow, eecDummy);
    QCOMPARE(int(GetFlowOrigin(flow)), origin);
}

void tst_ExecFlow::containsLooksOnlyAtValidEntries() {
    // A null flow is allowed in both calls: its origin is 0 and it contains nothing.
    QCOMPARE(int(GetFlowOrigin(nullptr)), 0);
    QVERIFY(!FlowContains(nullptr, eecLoopstart));

    TExecFlow* flow = NewFlow(eecOPCSetsValue);
    AddToFlow(flow, eecScriptSetsValue);
    AddToFlow(flow, eecRecalcChangeAS);
    QVERIFY(FlowContains(flow, eecOPCSetsValue));
    QVERIFY(FlowContains(flow, eecRecalcChangeAS));
    qint32 position = 1;
    AddToFlow(flow, eecDummy, &position); // cuts back to entry 1 and writes there
    QCOMPARE(flow->Count, 2);
    QVERIFY(!FlowContains(flow, eecScriptSetsValue));
    QVERIFY(!FlowContains(flow, eecRecalcChangeAS)); // still stored beyond the count
    QVERIFY(FlowContains(flow, eecDummy));
}

void tst_ExecFlow::texts() {
    QCOMPARE(ExecFlowToStr(nullptr), QStringLiteral(" (-n-)"));
    QCOMPARE(FlowToText(nullptr), QStringLiteral(" (>null<)"));

    TExecFlow* flow = NewFlow(eecUserClickOrPressChangesValue);
    AddToExecFlow(flow, 10003);
    AddToFlow(flow, eecCompatyAdaptsPrj);
    // The count comes first, then each code as a number. FlowToText below writes a code's name
    // where it has one and the bare number otherwise, as for 10003.
    QCOMPARE(ExecFlowToStr(flow), QStringLiteral(" (-3-6; 10003; 83; )"));
    const QString id = QStringLiteral("%1").arg(flow->Serial, 8, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(FlowToText(flow),
             QStringLiteral(" (>3($%1)<eecUserClickOrPressChangesValue; 10003; eecCompatyAdaptsPrj; )")
                 .arg(id));
    // The second argument replaces the number after ">", which is 3 in the call above.
    QVERIFY(FlowToText(flow, 7).startsWith(QStringLiteral(" (>7($")));

    QCOMPARE(ExecFlowCodeName(61), QStringLiteral("eccAlias_IsSettingInvVariation"));
    // 83 has a name, 84 does not. Codes without a name give an empty string, not an error.
    QCOMPARE(ExecFlowCodeName(84), QString());
    QCOMPARE(ExecFlowCodeName(-1), QString());
}

void tst_ExecFlow::keptCopySurvivesRingReuse() {
    TExecFlow* flow = NewFlow(eecReadAll_ForGoingToDirect);
    TKeptFlow kept(flow);
    const QString before = FlowToText(kept.get());
    // 512 new flows would leave the slot alone; the 513th takes it over.
    for (int i = 0; i < 513; ++i)
        NewFlow(eecLoopstart);
    QCOMPARE(GetFlowOrigin(flow), eecLoopstart);  // the ring slot now holds a newer flow
    QCOMPARE(FlowToText(kept.get()), before);     // the copy still holds its own
    QCOMPARE(GetFlowOrigin(kept.get()), eecReadAll_ForGoingToDirect);
    // The copy can grow like any flow, and the ring slot it was taken from must not change with
    // it.
    AddToFlow(kept.get(), eecReadAllReceptStart);
    QVERIFY(FlowContains(kept.get(), eecReadAllReceptStart));
    QVERIFY(!FlowContains(flow, eecReadAllReceptStart));

    // Made from nothing or from null, a kept flow holds null, so get() must be tested before use.
    QVERIFY(!TKeptFlow().get());
    QVERIFY(!TKeptFlow(nullptr).get());
}

QTEST_APPLESS_MAIN(tst_ExecFlow)
#include "tst_ExecFlow.moc"
