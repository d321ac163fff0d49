/*
 * Tests the progress window against the layer model of the services. The window has no show call
 * in these tests: beginning the first layer brings it up, the innermost open layer supplies title
 * and bar, and ending the last layer hides it. During a script the same window also asks the user
 * for a click, replacing the bar with buttons whose effect depends on the current script step.
 */
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"
#include "common/ui/frmProgress.h"
#include "support/ScriptedPrompt.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

class TestfrmProgress : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsTheLayers();
    void panelLayerGrowsTheWindow();
    void scriptButtons_data();
    void scriptButtons();
    void defineStepShowsBoldText();

private:
    QStringList m_boxes;
    int m_aborts = 0;
    // Each test's own services, whose progress model the window shows.
    std::unique_ptr<TMainServices> m_services;
    // Built on m_services and declared after it, so that it is destroyed first.
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

void TestfrmProgress::init() {
    m_boxes.clear();
    m_aborts = 0;
    m_services = std::make_unique<TMainServices>();
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(*m_services);
    // Answers each message box with OK and keeps its text, so a box raised by a button can be
    // checked and does not block the test.
    m_prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
        m_boxes << q.Text;
        return IDOK;
    });
    connect(m_services.get(), &TMainServices::abortBatchScriptRequested, this,
            [this] { ++m_aborts; });
}

void TestfrmProgress::cleanup() {
    // The prompt refers to the services, so it has to go before them.
    m_prompt.reset();
    m_services.reset();
}

void TestfrmProgress::followsTheLayers() {
    TProgressLayers& layers = m_services->Progress();
    TfrmProgress window(*m_services);
    QVERIFY(!window.isVisible());
    quint32 outer = 0, inner = 0;
    layers.BeginLayer(mlPrgsScriptExec, 0, outer);
    QVERIFY(window.isVisible());
    QCOMPARE(window.TitleLabel()->text(), GetMLText(mlPrgsScriptExec) + QStringLiteral("..."));
    QCOMPARE(window.height(), window.BaseHeight());
    QVERIFY(!window.PanelHolder()->isVisible());
    // The inner layer takes over the title, with the extra text placed between the layer's name
    // and the dots.
    layers.BeginLayer(mlPrgsReadAllAS, 50, inner, QStringLiteral("Pump 3"));
    QCOMPARE(window.windowTitle(), GetMLText(mlPrgsReadAllAS) + QStringLiteral(" Pump 3..."));
    layers.SetLayerProgress(inner, 25);
    // The range comes from the 50 given to BeginLayer, so a progress of 25 stands at half.
    QCOMPARE(window.Bar()->maximum(), 50);
    QCOMPARE(window.Bar()->value(), 25);
    layers.EndLayer(inner);
    // Ending the inner layer brings back the outer title; the window stays until the outer layer
    // ends too.
    QCOMPARE(window.TitleLabel()->text(), GetMLText(mlPrgsScriptExec) + QStringLiteral("..."));
    QVERIFY(window.isVisible());
    layers.EndLayer(outer);
    QVERIFY(!window.isVisible());
    // A new layer shows the window again.
    layers.BeginLayer(mlPrgsInitInv, 2, outer);
    QVERIFY(window.isVisible());
    layers.EndLayer(outer);
}

void TestfrmProgress::panelLayerGrowsTheWindow() {
    TProgressLayers& layers = m_services->Progress();
    TfrmProgress window(*m_services);
    quint32 outer = 0, panel = 0;
    layers.BeginLayer(mlPrgsInitInv, 0, outer);
    // Taken while an ordinary layer is open, as the height the window must return to when the
    // panel layer ends.
    const int normal = window.height();
    layers.BeginLayer(mlPrgsKplpWrite, 5, panel);
    QVERIFY(window.PanelHolder()->isVisible());
    QVERIFY(window.height() > normal);
    QVERIFY(window.PanelHolder()->geometry().bottom() < window.height());
    // The bar's lower edge is mapped into window coordinates, because its own position is relative
    // to its parent widget.
    QVERIFY(window.PanelHolder()->y() > window.Bar()->mapTo(&window, QPoint(0, window.Bar()->height())).y());
    layers.EndLayer(panel);
    QVERIFY(!window.PanelHolder()->isVisible());
    QCOMPARE(window.height(), normal);
    layers.EndLayer(outer);
}

void TestfrmProgress::scriptButtons_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("next"); // Next pressed, else Cancel
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("aborts");
    QTest::addColumn<int>("boxes");
    // Each button has one step at which it queues the script's next step: Next at 130, Cancel at
    // 140. Anywhere else Next only raises a message box, and Cancel asks for the script to be
    // aborted.
    QTest::newRow("Next at 130") << 130 << true << 1 << 0 << 0;
    QTest::newRow("Next elsewhere") << 120 << true << 0 << 0 << 1;
    QTest::newRow("Cancel at 140") << 140 << false << 1 << 0 << 0;
    QTest::newRow("Cancel elsewhere") << 130 << false << 0 << 1 << 0;
}

void TestfrmProgress::scriptButtons() {
    QFETCH(int, step);
    QFETCH(bool, next);
    QFETCH(int, queued);
    QFETCH(int, aborts);
    QFETCH(int, boxes);
    TProgressLayers& layers = m_services->Progress();
    TfrmProgress window(*m_services);
    int queuedSteps = 0;
    // These callbacks stand in for the script: the window reads the step from one and reports an
    // accepted click through the other, so no script has to run.
    window.Script.Step = [step] { return step; };
    window.Script.QueueStep = [&queuedSteps] { ++queuedSteps; };
    quint32 handle = 0;
    layers.BeginLayer(mlPrgsScriptExec, 0, handle);
    // Switches the open window to its button mode: both buttons appear and the bar disappears.
    window.WaitUserClick();
    auto* btNext = window.findChild<QPushButton*>(QStringLiteral("btNext"));
    auto* btCancel = window.findChild<QPushButton*>(QStringLiteral("btCancel"));
    QVERIFY(btNext->isVisible() && btCancel->isVisible());
    QVERIFY(!window.Bar()->isVisible());
    QVERIFY(btNext->geometry().bottom() < window.height());
    (next ? btNext : btCancel)->click();
    QCOMPARE(queuedSteps, queued);
    QCOMPARE(m_aborts, aborts);
    QCOMPARE(m_boxes.size(), boxes);
    // Guarded because last() must not be called on an empty list.
    if (boxes)
        QCOMPARE(m_boxes.last(), QStringLiteral("Nothing to do on Next Button Click"));
    if (next && queued) { // back to normal mode
        QVERIFY(window.Bar()->isVisible());
        QVERIFY(!btNext->isVisible());
        QCOMPARE(window.height(), window.BaseHeight());
    }
    layers.EndLayer(handle);
}

void TestfrmProgress::defineStepShowsBoldText() {
    QStringList status;
    // Context for the connection. The services live until cleanup, so without it a later status
    // line would write to a list that is already gone; being declared after the list, it is
    // destroyed first.
    QObject listener;
    connect(m_services.get(), &TMainServices::statusLine, &listener,
            [&status](const QString& t) { status << t; });
    TProgressLayers& layers = m_services->Progress();
    TfrmProgress window(*m_services);
    quint32 handle = 0;
    layers.BeginLayer(mlPrgsScriptExec, 0, handle);
    window.DefineStep(QStringLiteral("Connect the motor"));
    // The step's text replaces the layer title as it is, without the dots added to layer names.
    QCOMPARE(window.TitleLabel()->text(), QStringLiteral("Connect the motor"));
    QVERIFY(window.TitleLabel()->font().bold());
    QVERIFY(window.TitleLabel()->wordWrap());
    QCOMPARE(status.last(), GetMLText(mlScriptGenMsg) + QStringLiteral(": Connect the motor"));
    // This mode offers a single button: Cancel is relabelled as Done and Next stays hidden.
    window.WaitUserClickDone();
    auto* btCancel = window.findChild<QPushButton*>(QStringLiteral("btCancel"));
    QCOMPARE(btCancel->text(), GetMLText(mlDefDone));
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("btNext"))->isVisible());
    layers.EndLayer(handle);
}

QTEST_MAIN(TestfrmProgress)
#include "tst_frmProgress.moc"
