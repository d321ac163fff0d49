// The expression monitor: indentation and lines, the assign/function
// filter as the interpreter follows it, and the double click that clears.

#include "drivemodel/Interpreter.h"
#include "drivemodel/ScriptFields.h"
#include "shell/ui/frmExpressionMonitor.h"

#include "support/ScriptTestHost.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

bool RunProbe(TBuiltInCall&) { return true; }
constexpr std::array<RScriptBuiltIn, 1> ProbeBuiltIn{{{"probe", false, false, false, false, nullptr, RunProbe}}};

} // namespace

class tst_frmExpressionMonitor : public QObject {
    Q_OBJECT
private slots:
    // Steps: "+" indents, "-" goes back, any other text is a line.
    void indentAndAddLine_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("back on nothing stays nothing") << QStringList{"-", "a"} << QStringList{"a"};
        QTest::newRow("two in, one back") << QStringList{"+", "+", "-", "b"} << QStringList{"  b"};
        QTest::newRow("empty text is the indentation") << QStringList{"+", ""} << QStringList{"  "};
        QTest::newRow("nested") << QStringList{"x", "+", "y", "+", "z", "-", "-", "w"}
                                << QStringList{"x", "  y", "    z", "w"};
    }
    void indentAndAddLine() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, lines);
        TfrmExpressionMonitor monitor;
        for (const QString& step : steps) {
            if (step == QLatin1String("+") || step == QLatin1String("-"))
                monitor.Indent(step == QLatin1String("-"));
            else
                monitor.AddLine(step);
        }
        QCOMPARE(monitor.Memo()->toPlainText().split(QLatin1Char('\n')), lines);
    }

    // A double click clears the text; an unbalanced trace keeps its depth.
    void doubleClickClears() {
        TfrmExpressionMonitor monitor;
        monitor.show();
        monitor.Indent(false);
        monitor.AddLine(QStringLiteral("x"));
        QTest::mouseDClick(monitor.Memo()->viewport(), Qt::LeftButton);
        QCOMPARE(monitor.Memo()->toPlainText(), QString());
        monitor.AddLine(QStringLiteral("y"));
        QCOMPARE(monitor.Memo()->toPlainText(), QStringLiteral("  y"));
    }

    // The interpreter writes into the attached window; with the check box
    // cleared, assignments and function calls leave no lines while the
    // others still appear; a hidden window is not traced to.
    void assignFunctionFilter() {
        auto host = std::make_unique<qvtest::TScriptTestHost>();
        host->Add("R1");
        TScriptMonitor scriptMonitor;
        scriptMonitor.SetTraceEnabled(true);
        host->Monitor = &scriptMonitor;
        TInterpreter ip(host.get());
        ip.BuiltIns = ProbeBuiltIn;
        TfrmExpressionMonitor monitor;
        monitor.Attach(scriptMonitor);
        monitor.show();
        auto run = [&] {
            monitor.Memo()->clear();
            ip.Execute(NewFlow(eecDummy), QStringLiteral("r1.us := 1; probe(1);"), host->P("R1"), eseChangeUS);
            return monitor.Memo()->toPlainText();
        };
        const QString all = run();
        QVERIFY(all.contains(QLatin1String("ASSIGN ")));
        QVERIFY(all.contains(QLatin1String("FUNCTION ")));
        monitor.findChild<QCheckBox*>(QStringLiteral("cbLogAssignsAndFunction"))->click();
        const QString filtered = run();
        QVERIFY(!filtered.contains(QLatin1String("ASSIGN ")));
        QVERIFY(!filtered.contains(QLatin1String("FUNCTION ")));
        QVERIFY(filtered.contains(QLatin1String("BEGIN ")));
        monitor.hide();
        QCOMPARE(run(), QString());
    }
};

QTEST_MAIN(tst_frmExpressionMonitor)
#include "tst_frmExpressionMonitor.moc"
