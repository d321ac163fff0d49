// The monitor's drawing thread against the main thread: samples stored while
// it draws, trends appearing in the bands of the rows the grids publish, the
// pictures reaching the main thread, and an inverter freed while its monitor
// line view's trend is being drawn. Built with the thread sanitizer
// (QV_SANITIZE=thread) this is the check of the two locks.

#include "operation/DrawHistory.h"

#include "common/Clock.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "support/GridTestInverter.h"
#include "support/OperationDrive.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"
#include "views/VisualGroup.h"

#include <QMutexLocker>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int RowHeight = 60;
constexpr int HeaderHeight = 20;

// Publishes the rows of a view as a grid would: one row per entry, top
// first, each RowHeight high.
void PublishRows(TVisualGroup& view, int trendColumnWidth = 0) {
    RGridGeometry g;
    int top = 0;
    for (TVGroupEntry* e = view.FirstEntry(); e; e = view.NextEntry(e)) {
        g.Rows.append(e);
        g.Params.append(e->Param);
        g.RowRects.append(QRect(0, top, 300, RowHeight));
        top += RowHeight;
    }
    g.HeaderHeight = HeaderHeight;
    g.TrendColumnWidth = trendColumnWidth;
    view.PublishGeometry(std::move(g), nullptr);
}

// How many pixels of the colour lie in the band of row `row`.
int PixelsInBand(const QImage& image, int row, QColor colour) {
    int n = 0;
    const int top = HeaderHeight + row * RowHeight + 1;
    for (int y = std::max(0, top); y < std::min(image.height(), top + RowHeight); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

// An inverter whose monitor line view shows the parameters (on the clock),
// its rows published with a trend column 120 pixels wide; null when the
// definition did not load or a parameter is missing.
std::unique_ptr<TInverter> LineViewInverter(const QTemporaryDir& dir, TInverterContext& context, TTestClock& clock,
                                            std::initializer_list<const char*> idents, QList<TInvParam*>& params) {
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT52.idf"),
                                                qvtest::OperationDefinitionLines());
    auto inv = std::make_unique<TInverter>(QStringLiteral("Inv1"), false, nullptr, context);
    if (!inv->LoadIdf(idf) || !inv->MonitorLineGroup)
        return nullptr;
    for (const char* ident : idents) {
        TInvParam* p = inv->FindParam(QLatin1String(ident));
        if (!p)
            return nullptr;
        p->Clock = &clock;
        inv->MonitorLineGroup->AddParam(p);
        params << p;
    }
    PublishRows(*inv->MonitorLineGroup, 120);
    return inv;
}

// The drawing count once the thread has stopped drawing.
int SettledCycles(const TDrawHistory& thread) {
    int cycles = -1;
    for (int round = 0; round < 50 && cycles != thread.CycleCount(); ++round) {
        cycles = thread.CycleCount();
        QTest::qWait(3 * TrendSleepStepMs);
        QCoreApplication::processEvents();
    }
    return cycles;
}

} // namespace

class tst_DrawHistory : public QObject {
    Q_OBJECT
private slots:
    void samplesWhileDrawing();
    void inverterFreedWhileDrawing();
    void idleUntilSomethingChanges();
    void stopsAndRestarts();
};

void tst_DrawHistory::samplesWhileDrawing() {
    TTestClock clock(1000);
    qvtest::TGridTestInverter inv;
    QList<TInvParam*> params;
    for (int i = 0; i < 4; ++i) {
        params << inv.Add({QStringLiteral("A00%1").arg(i + 1), edkSimpleValue, 0, 1000});
        params.last()->Clock = &clock;
    }
    qvtest::TOwnViewContext views;
    TVisualGroup view({ehiIdentifier, ehiActualValue}, nullptr, evgMonitor, views);
    for (TInvParam* p : params)
        view.AddParam(p);
    PublishRows(view);

    TMonitorLocks locks;
    TDrawHistory thread(locks);
    // What reaches the main thread (a spy would record on the drawing thread).
    QObject receiver;
    QList<QImage> pictures;
    int redrawn = 0;
    connect(&thread, &TDrawHistory::WindowTrendReady, &receiver,
            [&](const QImage& image) { pictures << image; }, Qt::QueuedConnection);
    connect(&thread, &TDrawHistory::Redrawn, &receiver, [&] { ++redrawn; }, Qt::QueuedConnection);
    thread.SetMonitorTarget(&view);
    thread.RequestResize(QSize(300, HeaderHeight + 4 * RowHeight));
    thread.SetRedrawPeriod(TrendRatePeriodsMs[0]);
    thread.SetPaused(false);

    // The main thread stores samples of every row (a rising saw, so that
    // every band gets segments) until the thread has drawn a good many times.
    const int start = thread.CycleCount();
    int v = 0;
    while (thread.CycleCount() < start + 12) {
        for (TInvParam* p : params) {
            clock.Advance(50);
            p->AddSample(v % 1000, 0);
        }
        v += 37;
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    QTRY_VERIFY(pictures.count() >= 10);
    QVERIFY(redrawn >= 10);
    const QImage picture = pictures.last();
    QCOMPARE(picture.size(), QSize(300, HeaderHeight + 4 * RowHeight));
    for (int row = 0; row < 4; ++row) {
        QVERIFY2(PixelsInBand(picture, row, QColor(0, 255, 0)) > 0, qPrintable(QString::number(row)));
        QVERIFY(PixelsInBand(picture, row, Qt::white) > 0); // markers
    }
    // Nothing was drawn above the first band.
    for (int x = 0; x < picture.width(); ++x)
        QCOMPARE(picture.pixelColor(x, 5), QColor(Qt::black));

    // Paused, the window's pane is not drawn any more, and with nothing
    // else to draw the thread stops drawing.
    thread.SetPaused(true);
    const int idle = SettledCycles(thread);
    const int picturesBefore = int(pictures.count());
    QTest::qWait(4 * TrendSleepStepMs);
    QCOMPARE(thread.CycleCount(), idle);
    QCoreApplication::processEvents();
    QCOMPARE(pictures.count(), picturesBefore);
}

void tst_DrawHistory::inverterFreedWhileDrawing() {
    QTemporaryDir dir;
    TTestClock clock(1000);
    QList<TInvParam*> params;
    qvtest::TOwnInverterContext context;
    auto inv = LineViewInverter(dir, context, clock, {"A061", "A062", "D003"}, params);
    QVERIFY(inv && params.size() == 3);

    TMonitorLocks locks;
    TDrawHistory thread(locks);
    thread.SetShowLineGraphs(true);
    thread.SetRedrawPeriod(TrendRatePeriodsMs[0]);
    QVERIFY(thread.AddOnLineMonitorResource(inv.get()));
    QCOMPARE(thread.AddOnLineMonitorResource(inv.get()), thread.AddOnLineMonitorResource(inv.get()));
    QCOMPARE(thread.ResourceCount(), 1);

    int v = 0;
    auto storeUntil = [&](int cycles) {
        const int start = thread.CycleCount();
        while (thread.CycleCount() < start + cycles) {
            for (TInvParam* p : params) {
                clock.Advance(50);
                p->AddSample(v++ % 1000, 1);
            }
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
    };
    storeUntil(6);
    // The line view got the picture of its trend column: black trends on
    // the window colour, 400 pixels high.
    QTRY_VERIFY(!inv->MonitorLineGroup->TrendImage().isNull());
    const QImage picture = inv->MonitorLineGroup->TrendImage();
    QCOMPARE(picture.size(), QSize(120, TrendLineImageHeight));
    for (TInvParam* p : params) {
        const int row = int(inv->MonitorLineGroup->RowOf(inv->MonitorLineGroup->FindEntry(p)));
        QVERIFY(PixelsInBand(picture, row, Qt::black) > 0);
        QVERIFY(PixelsInBand(picture, row, Qt::blue) > 0);
    }

    // Freed while the thread draws: its resource goes first, and the thread,
    // left with nothing to draw, waits.
    inv.reset();
    QCOMPARE(thread.ResourceCount(), 0);
    QCoreApplication::processEvents(); // pictures queued for the freed view are dropped
    const int idle = SettledCycles(thread);
    QVERIFY(!thread.HasWork());
    QTest::qWait(4 * TrendSleepStepMs);
    QCOMPARE(thread.CycleCount(), idle);
}

// A monitor line view with nothing to scroll is drawn once and then left
// alone; moved rows and new samples make the thread draw again.
void tst_DrawHistory::idleUntilSomethingChanges() {
    QTemporaryDir dir;
    TTestClock clock(1000);
    QList<TInvParam*> params;
    qvtest::TOwnInverterContext context;
    auto inv = LineViewInverter(dir, context, clock, {"A061"}, params);
    QVERIFY(inv && params.size() == 1);
    TInvParam* p = params.first();

    TMonitorLocks locks;
    TDrawHistory thread(locks);
    thread.SetRedrawPeriod(TrendRatePeriodsMs[0]);
    QVERIFY(thread.AddOnLineMonitorResource(inv.get()));
    QTRY_VERIFY(!inv->MonitorLineGroup->TrendImage().isNull());
    const int idle = SettledCycles(thread);
    QVERIFY(!thread.HasWork());
    QTest::qWait(4 * TrendSleepStepMs);
    QCOMPARE(thread.CycleCount(), idle);

    // The grid published the same rows again (it does after every paint):
    // nothing to draw. A wider trend column: drawn again, then idle.
    PublishRows(*inv->MonitorLineGroup, 120);
    QVERIFY(!thread.HasWork());
    PublishRows(*inv->MonitorLineGroup, 140);
    QTRY_COMPARE(inv->MonitorLineGroup->TrendImage().width(), 140);
    const int resized = SettledCycles(thread);
    QVERIFY(resized > idle);

    // Two samples make a trend, which scrolls on every redraw: the batch
    // that stored them wakes the thread.
    for (int v : {100, 200}) {
        clock.Advance(60);
        p->AddSample(v, 1);
    }
    emit inv->Notifier()->ReceptAccomplished(nullptr, true);
    QTRY_VERIFY(thread.CycleCount() >= resized + 3);
    QVERIFY(thread.HasWork());
}

void tst_DrawHistory::stopsAndRestarts() {
    TMonitorLocks locks;
    auto thread = std::make_unique<TDrawHistory>(locks);
    QVERIFY(thread->Paused());
    thread->SetRedrawPeriod(TrendRatePeriodsMs[5]); // ten minutes: asleep
    TDrawHistory::StopDrawHistory(thread);
    QVERIFY(!thread);
    TDrawHistory::StopDrawHistory(thread); // nothing left to stop
    // The samples are stored under the monitor's sample lock.
    QCOMPARE(&TInvParam::SampleLock(), &locks.Sample);
}

QTEST_MAIN(tst_DrawHistory)
#include "tst_DrawHistory.moc"
