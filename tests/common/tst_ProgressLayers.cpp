/*
 * Drives the progress model through nested operations and checks what it holds itself and what
 * reaches the bars and the status line. Signals of the services are recorded in lists, so a test
 * can look at the last value shown or count how often something was sent. An operation opens a
 * layer with BeginLayer, which fills in a handle, reports through that handle and closes it with
 * EndLayer, which sets the handle back to 0. Layers form a stack, and a layer can announce
 * sub-layers that share its scale instead of adding to the stack. Progress reported outside the
 * layers is kept as a base and comes back when they end.
 */
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"

#include <QTest>

namespace {

// What the status bar and the status line saw.
struct TBars {
    QList<int> max, pos;
    QList<bool> visible;
    QStringList status, trace;
    // Gives -1 while nothing has been sent, which cannot be mistaken for a real scale or position.
    int LastMax() const { return max.isEmpty() ? -1 : max.last(); }
    int LastPos() const { return pos.isEmpty() ? -1 : pos.last(); }
    // Declared last and therefore destroyed first, so the connections are cut before the lists
    // they write to are gone.
    QObject listener; // the connections end with the bars
};

// The lambdas hold bars by reference, so signals are recorded only from this call on, and only for
// as long as its listener lives.
void Connect(TMainServices& svc, TBars& bars) {
    svc.DeveloperMode = true;
    QObject* l = &bars.listener;
    QObject::connect(&svc, &TMainServices::progressMax, l, [&bars](int m) { bars.max << m; });
    QObject::connect(&svc, &TMainServices::progressPosition, l, [&bars](int p) { bars.pos << p; });
    QObject::connect(&svc, &TMainServices::progressVisible, l, [&bars](bool v) { bars.visible << v; });
    QObject::connect(&svc, &TMainServices::statusLine, l, [&bars](const QString& t) { bars.status << t; });
    QObject::connect(&svc, &TMainServices::traceLine, l, [&bars](const QString& t) { bars.trace << t; });
}

// Services with fakes and a progress model reporting to them.
struct TFixture {
    // The order of these members matters: layers points to svc and is destroyed before it, and
    // bars ends its connections while svc still exists.
    TMainServices svc;
    TBars bars;
    TProgressLayers layers;
    TFixture() {
        Connect(svc, bars);
        layers.Services = &svc;
    }
};

} // namespace

class TestProgressLayers : public QObject {
    Q_OBJECT
private slots:
    void layerShowsItsScale();
    void layersNestAndUnwind_data();
    void layersNestAndUnwind();
    void forgottenInnerLayerEndsWithTheOutermost();
    void handlesAreGuarded();
    void announcedSubLayersShareTheScale();
    void subLayerWithoutScaleShowsEarnedPart();
    void unknownOwnerIsTraced();
    void panelLayerShowsThePicture();
    void statusBarProgressYieldsToLayers();
    void keptMainBarStaysVisible();
};

void TestProgressLayers::layerShowsItsScale() {
    TFixture f;
    TBars& bars = f.bars;
    TProgressLayers& layers = f.layers;
    int changes = 0;
    QObject::connect(&layers, &TProgressLayers::Changed, [&changes] { ++changes; });
    quint32 handle = 0;
    layers.BeginLayer(mlPrgsReadAllAS, 50, handle, QStringLiteral("Inv1"));
    QVERIFY(handle != 0);
    QVERIFY(layers.Shown());
    // The title is the text of the id, then a space and the extra name if one was given, then
    // three dots.
    QCOMPARE(layers.ShownTitle(), GetMLText(mlPrgsReadAllAS) + QStringLiteral(" Inv1..."));
    QCOMPARE(bars.status.last(), layers.ShownTitle());
    layers.SetLayerProgress(handle, 25);
    QCOMPARE(layers.BarMax(), 50);
    QCOMPARE(layers.BarPosition(), 25);
    QCOMPARE(bars.LastMax(), 50);
    QCOMPARE(bars.LastPos(), 25);
    QCOMPARE(bars.visible.last(), true);
    layers.SetLayerTitle(mlPrgsReadAllAS, GetMLText(mlPrgsVerifyingWriteUS));
    QCOMPARE(layers.ShownTitle(), GetMLText(mlPrgsVerifyingWriteUS) + QStringLiteral("..."));
    // A title change names the text id it is meant for. The layer runs under mlPrgsReadAllAS, so
    // this one is ignored and the earlier title stays.
    layers.SetLayerTitle(mlPrgsInitInv, QStringLiteral("other")); // not the current text id
    QCOMPARE(layers.ShownTitle(), GetMLText(mlPrgsVerifyingWriteUS) + QStringLiteral("..."));
    layers.EndLayer(handle);
    QCOMPARE(handle, quint32(0));
    QVERIFY(!layers.Shown());
    QCOMPARE(layers.LayerCount(), 0);
    QCOMPARE(bars.visible.last(), false); // closing hid the main bar
    // A lower bound, so the model may signal more often than once for each visible step.
    QVERIFY(changes >= 4);
}

void TestProgressLayers::layersNestAndUnwind_data() {
    // Index 0 is the outermost layer, opened first, and 2 the innermost.
    QTest::addColumn<QList<int>>("endOrder"); // indexes of the three layers
    QTest::addColumn<QList<int>>("currentAfter"); // index of the current layer after each end, -1 none
    QTest::newRow("in order") << QList<int>{2, 1, 0} << QList<int>{1, 0, -1};
    // Ending layer 1 also takes away layer 2 above it, so layer 0 is current at once. The later
    // end of layer 2 then changes nothing, and ending layer 0 leaves none.
    QTest::newRow("middle first") << QList<int>{1, 2, 0} << QList<int>{0, 0, -1};
    QTest::newRow("inner open when outer ends") << QList<int>{0} << QList<int>{-1};
    QTest::newRow("outer first then rest") << QList<int>{2, 0, 1} << QList<int>{1, -1, -1};
}

void TestProgressLayers::layersNestAndUnwind() {
    QFETCH(QList<int>, endOrder);
    QFETCH(QList<int>, currentAfter);
    TFixture f;
    TProgressLayers& layers = f.layers;
    const quint16 ids[3] = {mlPrgsScriptExec, mlPrgsWriteToInv, mlPrgsReadAllAS};
    quint32 handles[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        layers.BeginLayer(ids[i], 10, handles[i]);
        QCOMPARE(layers.CurrentLayer()->TextId, ids[i]);
    }
    // EndLayer sets the caller's handle to 0, so the numbers are copied here for the comparison
    // with the current layer later on.
    const quint32 opened[3] = {handles[0], handles[1], handles[2]};
    // Handles grow with each layer opened, so a number left over from an earlier layer does not
    // match a later one.
    QVERIFY(opened[0] < opened[1] && opened[1] < opened[2]);
    for (int step = 0; step < endOrder.size(); ++step) {
        layers.EndLayer(handles[endOrder[step]]);
        QCOMPARE(handles[endOrder[step]], quint32(0));
        const int expected = currentAfter[step];
        if (expected < 0) {
            QVERIFY(!layers.CurrentLayer());
            QVERIFY(!layers.Shown());
        } else {
            QVERIFY(layers.CurrentLayer());
            QCOMPARE(layers.CurrentLayer()->Handle, opened[expected]);
            QVERIFY(layers.Shown());
        }
    }
}

void TestProgressLayers::forgottenInnerLayerEndsWithTheOutermost() {
    TFixture f;
    TProgressLayers& layers = f.layers;
    quint32 outer = 0, inner = 0;
    layers.BeginLayer(mlPrgsScriptExec, 0, outer);
    layers.BeginLayer(mlPrgsReadAllAS, 20, inner);
    layers.EndLayer(outer); // the inner one is never ended
    QVERIFY(!layers.Shown());
    QCOMPARE(layers.LayerCount(), 0);
    // The variable inner still holds its old number, since only the handle passed to EndLayer is
    // cleared, but no layer answers to it any more.
    QVERIFY(!layers.FindLayer(inner));
    // A later operation opens and closes the window cleanly.
    quint32 next = 0;
    layers.BeginLayer(mlPrgsInitInv, 5, next);
    QCOMPARE(layers.CurrentLayer()->Handle, next);
    layers.EndLayer(next);
    QVERIFY(!layers.Shown());
    QVERIFY(!layers.CurrentLayer());
    // The late end of the forgotten handle only clears it.
    layers.EndLayer(inner);
    QCOMPARE(inner, quint32(0));
}

void TestProgressLayers::handlesAreGuarded() {
    TFixture f;
    TProgressLayers& layers = f.layers;
    quint32 handle = 0;
    layers.BeginLayer(mlPrgsReadAllAS, 10, handle);
    const quint32 first = handle;
    // The handle is not 0 and its layer is still open, so the call keeps that layer. Code that
    // begins twice therefore needs only one end.
    layers.BeginLayer(mlPrgsReadAllAS, 10, handle); // started twice: one layer
    QCOMPARE(handle, first);
    QCOMPARE(layers.LayerCount(), 1);
    layers.SetLayerProgress(first + 7, 5); // unknown handle: ignored
    QCOMPARE(layers.CurrentLayer()->Position, 0);
    // A number that was never given out: EndLayer clears the variable but must leave the open
    // layer alone.
    quint32 stale = 99;
    layers.EndLayer(stale);
    QCOMPARE(stale, quint32(0));
    QCOMPARE(layers.LayerCount(), 1);
}

void TestProgressLayers::announcedSubLayersShareTheScale() {
    TFixture f;
    TProgressLayers& layers = f.layers;
    quint32 owner = 0;
    layers.BeginLayer(mlPrgsInitInv, 0, owner);
    layers.AddAnticipatedLayer(owner, mlPrgsReadAllAS);
    layers.AddAnticipatedLayer(owner, mlPrgsWriteToInv);
    // The owner was opened without a scale. Announcing sub-layers gives it one of 1000, which they
    // share equally: two of them get 500 each.
    QCOMPARE(layers.CurrentLayer()->Max, 1000);

    quint32 read = 0;
    layers.BeginLayer(mlPrgsReadAllAS, 50, read);
    QCOMPARE(layers.LayerCount(), 1); // the sub-layer runs, no new layer
    QCOMPARE(layers.ShownTitle(), GetMLText(mlPrgsReadAllAS) + QStringLiteral("..."));
    layers.SetLayerProgress(read, 25);
    // The first sub-layer stands at 25 of 50, so it has earned half of its 500, which is 250.
    QCOMPARE(layers.BarPosition(), 250);
    QCOMPARE(layers.BarMax(), 1000);
    layers.EndLayer(read);
    QCOMPARE(layers.ShownTitle(), GetMLText(mlPrgsInitInv) + QStringLiteral("..."));

    quint32 write = 0;
    layers.BeginLayer(mlPrgsWriteToInv, 10, write);
    layers.SetLayerProgress(write, 0);
    // The finished read counts in full, so the write starts from 500; at 10 of 10 it adds its own
    // 500 and reaches 1000.
    QCOMPARE(layers.BarPosition(), 500);
    layers.SetLayerProgress(write, 10);
    QCOMPARE(layers.BarPosition(), 1000);
    layers.EndLayer(write);
    QVERIFY(layers.Shown());
    // A third read is not announced: it is a layer of its own.
    quint32 extra = 0;
    // The announced read has already been used up, so the same text id now opens a real second
    // layer.
    layers.BeginLayer(mlPrgsReadAllAS, 4, extra);
    QCOMPARE(layers.LayerCount(), 2);
    layers.EndLayer(extra);
    layers.EndLayer(owner);
    QVERIFY(!layers.Shown());
}

void TestProgressLayers::subLayerWithoutScaleShowsEarnedPart() {
    TFixture f;
    TProgressLayers& layers = f.layers;
    quint32 owner = 0, a = 0, b = 0;
    layers.BeginLayer(mlPrgsInitInv, 0, owner);
    layers.AddAnticipatedLayer(owner, mlPrgsReadAllAS);
    layers.AddAnticipatedLayer(owner, mlPrgsWriteToInv);
    layers.BeginLayer(mlPrgsReadAllAS, 4, a);
    layers.EndLayer(a);
    layers.BeginLayer(mlPrgsWriteToInv, 0, b); // no scale of its own
    layers.SetLayerProgress(b, 3);
    // The finished first sub-layer is worth 500. A position of 3 without a maximum cannot be
    // turned into a share of the second 500, so the bar stays where it is.
    QCOMPARE(layers.BarPosition(), 500);
}

void TestProgressLayers::unknownOwnerIsTraced() {
    TFixture f;
    TBars& bars = f.bars;
    TProgressLayers& layers = f.layers;
    layers.AddAnticipatedLayer(42, mlPrgsReadAllAS);
    QVERIFY(bars.trace.last().contains(QStringLiteral("Could not find Owner layer for Anticipated layer: 42")));
    // A sub-layer skipped in favour of a later one is traced.
    quint32 owner = 0, late = 0;
    layers.BeginLayer(mlPrgsInitInv, 0, owner);
    layers.AddAnticipatedLayer(owner, mlPrgsReadAllAS);
    layers.AddAnticipatedLayer(owner, mlPrgsWriteToInv);
    layers.BeginLayer(mlPrgsWriteToInv, 10, late);
    QVERIFY(bars.trace.last().contains(QStringLiteral("Internal Warning 44277")));
    // The skipped read is not waited for: the write becomes the running sub-layer although it was
    // announced second.
    QCOMPARE(layers.CurrentSubLayer()->TextId, quint16(mlPrgsWriteToInv));
}

void TestProgressLayers::panelLayerShowsThePicture() {
    TFixture f;
    TProgressLayers& layers = f.layers;
    quint32 outer = 0, panel = 0;
    layers.BeginLayer(mlPrgsScriptExec, 0, outer);
    QVERIFY(!layers.PanelShown());
    int inverter = 0;
    layers.BeginLayer(mlPrgsKplpWrite, 3, panel);
    // Has to be set after BeginLayer, which clears the pointer; set before, it would be lost.
    layers.PanelInverter = &inverter;
    QVERIFY(layers.PanelShown());
    layers.EndLayer(panel);
    QVERIFY(!layers.PanelShown());
    quint32 next = 0;
    layers.BeginLayer(mlPrgsReadAllAS, 3, next);
    QCOMPARE(layers.PanelInverter, nullptr); // cleared by every opened layer
}

void TestProgressLayers::statusBarProgressYieldsToLayers() {
    TMainServices svc;
    TBars bars;
    Connect(svc, bars);
    // The services' own model.
    TProgressLayers& layers = svc.Progress();
    int owner = 0;
    // The address of owner identifies who reports, and EndProgress is later given the same
    // address. The last two numbers are the maximum and the position.
    svc.UpdateProgress(0, &owner, 0, 200, 0);
    QCOMPARE(bars.LastMax(), 200);
    QCOMPARE(layers.BaseMax(), 200);
    svc.UpdateProgress(0, &owner, 0, 200, 100);
    QCOMPARE(bars.LastPos(), 100);
    QCOMPARE(layers.BarPosition(), 100);

    // A layer with its own scale takes both bars; the status-bar progress is
    // remembered but moves nothing meanwhile.
    quint32 handle = 0;
    layers.BeginLayer(mlPrgsReadAllAS, 10, handle);
    layers.SetLayerProgress(handle, 4);
    svc.UpdateProgress(0, &owner, 0, 200, 180);
    QCOMPARE(bars.LastMax(), 10);
    QCOMPARE(bars.LastPos(), 4);
    // The report of 180 arrives while the layer holds the bars at 4 of 10, so it is stored as the
    // base and shown as 180 of 200 once the layer ends.
    QCOMPARE(layers.BasePosition(), 180);
    layers.EndLayer(handle);
    // The window opened on the remembered values.
    QCOMPARE(layers.BarMax(), 200);
    QCOMPARE(layers.BarPosition(), 180);
    svc.EndProgress(&owner);
    QCOMPARE(bars.visible.last(), false);
}

void TestProgressLayers::keptMainBarStaysVisible() {
    TFixture f;
    TBars& bars = f.bars;
    TProgressLayers& layers = f.layers;
    // The bar is already visible for another reason before the layer opens. The model must then
    // leave it visible at the end, unlike in layerShowsItsScale, where closing the layer hides it.
    layers.SetMainBarVisible(true);
    quint32 handle = 0;
    layers.BeginLayer(mlPrgsReadAllAS, 10, handle);
    // Counted after the layer has opened, so the comparison covers the progress step and the end.
    const qsizetype before = bars.visible.size();
    layers.SetLayerProgress(handle, 5);
    layers.EndLayer(handle);
    QCOMPARE(bars.visible.size(), before); // neither shown again nor hidden
    QCOMPARE(bars.visible.last(), true);
}

QTEST_MAIN(TestProgressLayers)
#include "tst_ProgressLayers.moc"
