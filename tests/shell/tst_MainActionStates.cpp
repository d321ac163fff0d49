// The enabled state of the main window's actions for the states of the
// project, the active objects and the control bar.

#include "shell/MainActionStates.h"

#include "operation/KT63Operator.h"

#include <QTest>

namespace {

// A state described by letters: P project, I inverter, T template shown,
// G view, 0 / 2 its kind, S selection, M on-line control bar, X monitor
// selection, C control bar shown, L active line, V lines shown, B clipboard,
// K classic-panel class (28), Q a sequence program, D Direct mode with the
// drive running, d Direct mode with the drive stopped.
TActionContext Context(const QString& state) {
    // Starts from the default context and sets the fields from the letters found. Case counts in
    // the search, which keeps D and d apart: "PID" gives a project, an inverter and Direct mode
    // with the drive running.
    TActionContext c;
    c.Project = state.contains(QLatin1Char('P'));
    c.Inverter = state.contains(QLatin1Char('I'));
    c.TemplateShown = state.contains(QLatin1Char('T'));
    c.View = state.contains(QLatin1Char('G'));
    // Without 0 or 2 the kind is -1, which is neither; were both given, 0 would win.
    c.ViewKind = state.contains(QLatin1Char('0')) ? 0 : state.contains(QLatin1Char('2')) ? 2 : -1;
    c.ViewSelection = state.contains(QLatin1Char('S'));
    c.OnLineBar = state.contains(QLatin1Char('M'));
    c.MonitorSelection = state.contains(QLatin1Char('X'));
    c.ControlBar = state.contains(QLatin1Char('C'));
    c.ActiveLine = state.contains(QLatin1Char('L'));
    c.ShowLines = state.contains(QLatin1Char('V'));
    c.CanPaste = state.contains(QLatin1Char('B'));
    // There is a class in every state, even without I: 28 with K, otherwise 4, which has no
    // classic panel.
    c.InvClass = state.contains(QLatin1Char('K')) ? 28 : 4;
    c.SequenceProgram = state.contains(QLatin1Char('Q'));
    // Both letters turn Direct mode on; only D also marks the drive as not stopped.
    c.DirectMode = state.contains(QLatin1Char('D')) || state.contains(QLatin1Char('d'));
    c.DirectNotStopped = state.contains(QLatin1Char('D'));
    return c;
}

} // namespace

class tst_MainActionStates : public QObject {
    Q_OBJECT

private slots:
    // Each row names an action, a state in the letters of Context and the expected answer. Many
    // pairs differ by a single letter, such as PIM and PI for acMonitor, so a failure points to
    // the condition that was lost.
    void states_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        struct Row {
            const char* Action;
            const char* State;
            bool Enabled;
        };
        // A shown template takes away actions that are otherwise offered: acAddInverter is on for
        // P and off for PT. Direct mode is finer: acMoveDefaultUserSetting stays on while the
        // drive is stopped (PId) and goes off when it runs (PID), whereas acInitializeInverter is
        // off already for PId. acDelParamFromGroup needs a view of kind 0 with a selection, so G0S
        // passes while G0 and G2S do not.
        const Row rows[] = {
            {"acAddInverter", "P", true},
            {"acAddInverter", "", false},
            {"acAddInverter", "PT", false},
            {"acAddProductionLine", "PV", true},
            {"acAddProductionLine", "P", false},
            {"acDeleteInverter", "PI", true},
            {"acDeleteInverter", "I", false},
            {"acDeleteInverter", "PIT", false},
            {"acDeleteProductionLine", "PLV", true},
            {"acDeleteProductionLine", "PL", false},
            {"acDeleteProductionLine", "PLVT", false},
            {"acDeleteProductionLine", "PV", false},
            {"mnuPrintParameters", "P", true},
            {"mnuPrintParameters", "I", false},
            {"acDataExport", "P", true},
            {"acDataExport", "IT", false},
            {"acMonitor", "PIM", true},
            {"acMonitor", "PI", false},
            {"acDirectInvConv", "I", true},
            {"acDirectInvConv", "P", false},
            {"acDoCompare", "PI", true},
            {"acPaste", "B", true},
            {"acPaste", "BT", false},
            {"acAddParamToViewFilter", "PG0", true},
            {"acAddParamToViewFilter", "PG2", false},
            {"acSetFocusedParamToDefault", "PS", true},
            {"acSetFocusedParamToDefault", "P", false},
            {"acOLMAddParam", "M", true},
            {"acOLMDeleteParam", "M", false},
            {"acOLMDeleteParam", "MX", true},
            {"acDelParamFromGroup", "G0S", true},
            {"acDelParamFromGroup", "G0", false},
            {"acDelParamFromGroup", "G2S", false},
            {"acRenameParameterGroup", "G", true},
            {"acRenameParameterGroup", "GT", false},
            {"mnuClassicKplPanel", "IK", true},
            {"mnuClassicKplPanel", "I", false},
            {"acPStore", "PI", true},
            {"acPStore", "P", false},
            {"acPStore", "PIT", false},
            {"acVexoRead", "PI", true},
            {"acVexoRead", "I", false},
            {"acVexoWrite", "PIQ", true},
            {"acVexoWrite", "PI", false},
            {"acVexoWrite", "PIQT", false},
            {"acMoveDefaultUserSetting", "PI", true},
            {"acMoveDefaultUserSetting", "PId", true},
            {"acMoveDefaultUserSetting", "PID", false},
            {"acMoveDefaultUserSetting", "P", false},
            {"acInitializeInverter", "PI", true},
            {"acInitializeInverter", "PId", false},
            {"acCBOffLine", "PC", true},
            {"acCBOffLine", "C", false},
        };
        // The row is named after action and state, so a failure report shows which case broke.
        for (const Row& r : rows)
            QTest::addRow("%s %s", r.Action, r.State)
                << QString::fromLatin1(r.Action) << QString::fromLatin1(r.State) << r.Enabled;
    }
    void states() {
        QFETCH(QString, action);
        QFETCH(QString, state);
        const RMainActionRule* rule = FindMainActionRule(QLatin1StringView(action.toLatin1()));
        // An action may have a rule without an Enabled function, so both are checked before the
        // call; a failed QVERIFY leaves the test.
        QVERIFY(rule && rule->Enabled);
        QTEST(rule->Enabled(Context(state)), "enabled");
    }

    // "Classic Operator Panel" is offered for the classes whose panel the
    // keypad window works (and binds), no others.
    void classicPanelFollowsTheKeypadClasses_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("4") << 4 << false;
        QTest::newRow("5 R63P") << 5 << true;
        QTest::newRow("6 KT63") << 6 << true;
        QTest::newRow("26 MV52") << 26 << false;
        QTest::newRow("28 BEX_9") << 28 << true;
        QTest::newRow("29 KT85D") << 29 << true;
    }
    void classicPanelFollowsTheKeypadClasses() {
        QFETCH(int, invClass);
        QFETCH(bool, enabled);
        const RMainActionRule* rule = FindMainActionRule(QLatin1StringView("mnuClassicKplPanel"));
        QVERIFY(rule && rule->Enabled);
        // Project and inverter are given, so the class alone decides the first answer.
        TActionContext c;
        c.Project = true;
        c.Inverter = true;
        c.InvClass = invClass;
        QCOMPARE(rule->Enabled(c), enabled);
        // The menu rule and the keypad window must agree: if one of them gains or loses a listed
        // class without the other, this fails.
        QCOMPARE(TKT63Operator::ServesClass(invClass), enabled);
        // Even a class with a panel gets no command once there is no inverter.
        c.Inverter = false;
        QVERIFY(!rule->Enabled(c));
    }

    // The control bar's operation commands take the bar's own states: the
    // table gives them no rule of its own.
    void controlBarCommandsFollowTheBar() {
        for (const char* name : {"acCBStore", "acCBReadActual", "acCBWriteUser", "acCBDirectOnLine",
                                 "acCBSimpleOnLine", "acCBStop", "acCBRunFw", "acCBRunRev"}) {
            // Having no rule function differs from having no entry: the name is found, but Enabled
            // is null. acCBOffLine is not in the list because it does have a function, tested
            // through states_data.
            const RMainActionRule* rule = FindMainActionRule(QLatin1StringView(name));
            QVERIFY2(rule && !rule->Enabled, name);
        }
        // An unknown name gives null, so a caller has to test the pointer first.
        QVERIFY(!FindMainActionRule(QLatin1StringView("acNoSuchAction")));
    }
};

QTEST_GUILESS_MAIN(tst_MainActionStates)
#include "tst_MainActionStates.moc"
