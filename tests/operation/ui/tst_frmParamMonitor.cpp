// The "Monitor" window offscreen against the pty drive: parameters added
// through the chooser and deleted again, the trend appearing in a row's
// band of the pane while the window samples the drive after each redraw,
// the CSV log growing, the default layouts following the rows, an inverter
// freed while its rows' trends are drawn, and the window's place kept in
// the settings.

#include "support/OperationDrive.h"

#include "common/MLConst.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/DrawHistory.h"
#include "operation/InvControlBar.h"
#include "operation/ParamMonitor.h"
#include "operation/ui/frmParamMonitor.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMutexLocker>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using qvtest::TOperationDrive;

namespace {

template <class T> T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

bool Idle(TOperationDrive& d) {
    return d.inv->Recepts.empty() && d.inv->Writer().WriteAlgoStep() == 0 &&
           d.inv->ReqOnLineMode() == d.inv->OnLineModeValue();
}

// Pixels of the pane's picture in the band of the grid's row `row` that are
// neither background nor the band's grey edges.
int TrendPixels(const TfrmParamMonitor& monitor, int row) {
    const RGridGeometry g = monitor.Monitor().Grid()->GeometrySnapshot();
    const QImage picture = monitor.PanePicture();
    if (row >= g.RowRects.size() || picture.isNull())
        return 0;
    const int top = g.HeaderHeight + g.RowRects[row].top() + 1;
    int n = 0;
    for (int y = top + 1; y < std::min(picture.height(), top + g.RowRects[row].height() - 1); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            n += c == QColor(0, 255, 0) || c == QColor(Qt::red);
        }
    return n;
}

QStringList FileLines(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
}

} // namespace

class tst_frmParamMonitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void trendsAndLogAgainstDrive();
    void inverterFreedWhileDrawn();
    void unwritableLog();
    void defaultLayouts();
    void placeKeptInTheSettings_data();
    void placeKeptInTheSettings();
    void logFileNameKept();
};

void tst_frmParamMonitor::trendsAndLogAgainstDrive() {
    TOperationDrive d;
    QVERIFY(d.Start(12));
    QObject user;
    d.Bar()->btSimpleOnLineClick(&user);
    QVERIFY(d.WaitFor([&] { return d.inv->OnLineModeValue() == eolmOnLine && Idle(d); }));

    QTemporaryDir dir;
    QStringList layouts;
    TParamMonitor core(d.rigServices, nullptr, &layouts);
    core.InverterAdded(d.inv.get());
    TfrmParamMonitor monitor(core, nullptr);
    monitor.ChooseParams = [&] { return QList<TInvParam*>{d.P("A061"), d.P("D003")}; };
    monitor.resize(900, 500);
    monitor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&monitor));
    Child<QSlider>(monitor, "tbScrollRate")->setValue(0);
    QCOMPARE(core.DrawHistory()->RedrawPeriod(), 50);

    QAction* add = Child<QAction>(monitor, "acAdd");
    QAction* del = Child<QAction>(monitor, "acDelete");
    QVERIFY(add->isEnabled());
    QVERIFY(!del->isEnabled()); // nothing selected
    add->trigger();
    QCOMPARE(core.RowParams().size(), 2);
    QCOMPARE(layouts.value(int(d.inv->InvClass())), QStringLiteral("A061;D003;"));

    const QString logName = dir.filePath(QStringLiteral("monitor.csv"));
    Child<QLineEdit>(monitor, "edLogFileName")->setText(logName);
    QCheckBox* active = Child<QCheckBox>(monitor, "cbLogActive");
    QVERIFY(active->isEnabled());
    active->click();
    QVERIFY(active->isChecked());
    QVERIFY(!add->isEnabled()); // no rows change while logging

    // The drive is sampled after every redraw: trends appear in both rows'
    // bands and the log grows by a line per redraw.
    QVERIFY(d.WaitFor([&] {
        return TrendPixels(monitor, 0) > 0 && TrendPixels(monitor, 1) > 0 && FileLines(logName).size() > 8;
    }));
    {
        QMutexLocker samples(&core.Locks().Sample);
        QVERIFY(d.P("A061")->SampleBuffers(0).Count > 0);
    }
    const QStringList lines = FileLines(logName);
    QCOMPARE(lines[0], QString());
    QCOMPARE(lines[1], QStringLiteral("Date;Time;Milliseconds;%1.A061 (%2);%1.D003 (%3)")
                           .arg(d.inv->Name(), d.P("A061")->GetColumnText(ehiUnit),
                                d.P("D003")->GetColumnText(ehiUnit)));
    const QStringList cells = lines[3].split(u';');
    QCOMPARE(cells.size(), 5); // date, time, milliseconds and one cell a row; no empty last column
    QCOMPARE(cells[3], QString::number(qvtest::DriveA061));
    // However the redraw notices reach the main thread, two lines (and two
    // samplings) are at least 50 ms apart.
    for (int i = 3; i < lines.size() - 1; ++i)
        QVERIFY2(lines[i].section(u';', 2, 2).toLongLong() - lines[i - 1].section(u';', 2, 2).toLongLong() >= 50,
                 qPrintable(lines[i - 1] + QStringLiteral(" / ") + lines[i]));

    // Logging off: a row can be selected and deleted.
    active->click();
    QVERIFY(!active->isChecked());
    Child<QAction>(monitor, "acSelectAll")->trigger();
    QVERIFY(del->isEnabled());
    del->trigger();
    QVERIFY(core.RowParams().isEmpty());
    QCOMPARE(layouts.value(int(d.inv->InvClass())), QString());

    // Closing pauses the thread and the sampling.
    monitor.close();
    QVERIFY(core.DrawHistory()->Paused());
    QVERIFY(core.SamplingPaused());
    core.StopDrawHistory();
    QVERIFY(!core.DrawHistory());
}

void tst_frmParamMonitor::inverterFreedWhileDrawn() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT52.idf"),
                                                qvtest::OperationDefinitionLines());
    qvtest::TOwnInverterContext context;
    auto inv = std::make_unique<TInverter>(QStringLiteral("Spare"), false, nullptr, context);
    QVERIFY(inv->LoadIdf(idf));
    TInvParam* p = inv->FindParam(QStringLiteral("A061"));
    TTestClock clock(1000);
    p->Clock = &clock;
    inv->MonitorLineGroup->AddParam(p);

    QStringList layouts;
    TMainServices services;
    TParamMonitor core(services, nullptr, &layouts);
    core.InverterAdded(inv.get());
    TfrmParamMonitor monitor(core, nullptr);
    QCOMPARE(core.DrawHistory()->ResourceCount(), 1);
    monitor.ChooseParams = [&] { return QList<TInvParam*>{p, inv->FindParam(QStringLiteral("A062"))}; };
    monitor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&monitor));
    Child<QAction>(monitor, "acAdd")->trigger();
    QCOMPARE(core.RowParams().size(), 2);
    // Samples arrive as the drive's reads would store them, while the thread
    // draws.
    const int start = core.DrawHistory()->CycleCount();
    int v = 0;
    while (core.DrawHistory()->CycleCount() < start + 4 || TrendPixels(monitor, 0) == 0) {
        clock.Advance(60);
        p->AddSample(v++ % 500, 0);
        QTest::qWait(5);
        QVERIFY(v < 20000);
    }
    inv.reset();
    QVERIFY(core.RowParams().isEmpty());
    QCOMPARE(core.DrawHistory()->ResourceCount(), 0);
    const int after = core.DrawHistory()->CycleCount();
    QTRY_VERIFY(core.DrawHistory()->CycleCount() >= after + 2);
}

void tst_frmParamMonitor::unwritableLog() {
    TMainServices services;
    qvtest::TScriptedPrompt prompt(services);
    QStringList boxes;
    prompt.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked& q) {
        boxes << q.Text;
        return IDOK;
    });
    QTemporaryDir dir;
    TParamMonitor core(services, nullptr, nullptr);
    TfrmParamMonitor monitor(core, nullptr);
    monitor.show();
    const QString name = dir.filePath(QStringLiteral("no/such/folder/log.csv"));
    Child<QLineEdit>(monitor, "edLogFileName")->setText(name);
    QCheckBox* active = Child<QCheckBox>(monitor, "cbLogActive");
    active->click();
    QVERIFY(!active->isChecked());
    QCOMPARE(boxes, QStringList{GetMLText(MLFileWriteFail).replace(QStringLiteral("%s"), name)});
    // Without a file name the box cannot be checked.
    Child<QLineEdit>(monitor, "edLogFileName")->clear();
    QVERIFY(!active->isEnabled());
}

void tst_frmParamMonitor::defaultLayouts() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT52.idf"),
                                                qvtest::OperationDefinitionLines());
    qvtest::TOwnInverterContext context;
    auto inv = std::make_unique<TInverter>(QStringLiteral("Inv"), false, nullptr, context);
    QVERIFY(inv->LoadIdf(idf));
    QStringList layouts;
    TMainServices services;
    TParamMonitor core(services, nullptr, &layouts);
    QSignalSpy rebuilt(&core, &TParamMonitor::DefaultLayoutsRebuilt);
    TfrmParamMonitor monitor(core, nullptr);
    // Whole identifiers: A06 is not found inside A061; each identifier once.
    monitor.ChooseParams = [&] {
        return QList<TInvParam*>{inv->FindParam(QStringLiteral("A061")), inv->FindParam(QStringLiteral("A062")),
                                 inv->FindParam(QStringLiteral("P001"))};
    };
    monitor.show();
    Child<QAction>(monitor, "acAdd")->trigger();
    const int c = int(inv->InvClass());
    QCOMPARE(layouts.size(), MonitorLayoutClasses);
    QCOMPARE(rebuilt.size(), 1); // the keeper of the layouts stores them
    QCOMPARE(layouts[c].split(u';', Qt::SkipEmptyParts).size(), 3);
    for (int other = 0; other < MonitorLayoutClasses; ++other)
        if (other != c)
            QVERIFY(layouts[other].isEmpty());
    monitor.close();
}

// The window's place as existing configurations hold it is taken at the
// show (a value that does not read leaves the design size) and stored again
// under the same names when the window closes.
void tst_frmParamMonitor::placeKeptInTheSettings_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("sized"); // the stored size is taken
    QTest::newRow("stored place") << QByteArray("[Positions]\nMonW=640\nMonH=480\nMonT=30\nMonL=40\nMonHistW=200\n")
                                  << true;
    QTest::newRow("unreadable width")
        << QByteArray("[Positions]\nMonW=wide\nMonH=480\nMonT=30\nMonL=40\n") << false;
}

void tst_frmParamMonitor::placeKeptInTheSettings() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, sized);
    QTemporaryDir dir;
    const QString file = qvtest::WriteFile(dir, QStringLiteral("user.conf"), stored);
    TSettings settings;
    settings.SetUserFile(file);
    TMainServices services;
    TParamMonitor core(services, nullptr, nullptr);
    TfrmParamMonitor designed(core, nullptr);
    TfrmParamMonitor monitor(core, &settings);
    monitor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&monitor));
    QCOMPARE(monitor.size(), sized ? QSize(640, 480) : designed.size());
    QCOMPARE(monitor.pos(), QPoint(40, 30));
    monitor.resize(700, 500);
    monitor.close();
    const QSettings kept(file, QSettings::IniFormat);
    QCOMPARE(kept.value(QStringLiteral("Positions/MonW")).toString(), QStringLiteral("700"));
    QCOMPARE(kept.value(QStringLiteral("Positions/MonH")).toString(), QStringLiteral("500"));
    QCOMPARE(kept.value(QStringLiteral("Positions/MonL")).toString(), QStringLiteral("40"));
    QCOMPARE(kept.value(QStringLiteral("Positions/MonT")).toString(), QStringLiteral("30"));
    QVERIFY(kept.contains(QStringLiteral("Positions/MonHistW")));
}

// The log file named in the last session is offered at the first show, and
// the one the window names when it closes is kept for the next.
void tst_frmParamMonitor::logFileNameKept() {
    QTemporaryDir dir;
    const QString file = qvtest::WriteFile(dir, QStringLiteral("user.conf"), QByteArray());
    const QString before = dir.filePath(QStringLiteral("before.csv"));
    const QString after = dir.filePath(QStringLiteral("after.csv"));
    {
        TSettings settings;
        settings.SetUserFile(file);
        settings.SetOption(TOptionKey::MonitorLogFile, before);
    }
    TSettings settings;
    settings.SetUserFile(file);
    TMainServices services;
    TParamMonitor core(services, nullptr, nullptr);
    TfrmParamMonitor monitor(core, &settings);
    monitor.show();
    auto* name = Child<QLineEdit>(monitor, "edLogFileName");
    QCOMPARE(name->text(), before);
    QVERIFY(Child<QCheckBox>(monitor, "cbLogActive")->isEnabled());
    name->setText(after);
    monitor.close();
    TSettings next;
    next.SetUserFile(file);
    QCOMPARE(next.Option(TOptionKey::MonitorLogFile).toString(), after);
}

QTEST_MAIN(tst_frmParamMonitor)
#include "tst_frmParamMonitor.moc"
