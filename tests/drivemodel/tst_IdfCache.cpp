#include "common/MainServices.h"
#include "common/Translation.h"
#include "common/TroubleReport.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/IdfCache.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A load target with its views, loaded from a file.
struct TLoaded {
    // The services the load reaches the user through; they outlive the target.
    std::unique_ptr<TMainServices> Services = std::make_unique<TMainServices>();
    std::unique_ptr<TViewContext> Views = std::make_unique<TViewContext>(*Services);
    std::unique_ptr<TIdfLoadTarget> Inv;
    std::unique_ptr<TVisualGroup> Master;
    std::unique_ptr<TVisualGroup> Properties;
    bool Ok = false;
    bool NeedsOpCodeMenu = false;
    QStringList Report;
    QStringList Status;

    TInvParam* P(const QString& ident) const { return Inv->Params.FindByIdentifier(ident); }
};

TLoaded Load(const QString& fileName, bool headOnly = false, const QString& language = QString()) {
    TLoaded r;
    TTroubleReport report;
    QObject listener;
    QObject::connect(r.Services.get(), &TMainServices::statusLine, &listener,
                     [&r](const QString& t) { r.Status << t; });
    QObject::connect(r.Services.get(), &TMainServices::logLine, &listener, [](const QString&) {});
    r.Inv = std::make_unique<TIdfLoadTarget>(*r.Services);
    r.Inv->HeadOnlyLoad = headOnly;
    r.Inv->LanguageCode = language;
    r.Master = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, r.Inv.get(), evgMaster, *r.Views);
    r.Properties =
        std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, r.Inv.get(), evgProperties, *r.Views);
    r.Inv->MasterView = r.Master.get();
    r.Inv->PropertyView = r.Properties.get();
    TCompiledIdfLoader loader(r.Inv.get(), fileName, report);
    r.Ok = ParseIdfText(loader, fileName);
    r.NeedsOpCodeMenu = loader.NeedsOpCodeMenu;
    r.Report = report.Texts();
    return r;
}

// Everything a load leaves in the target that a test can compare.
QStringList Summary(const TLoaded& r) {
    QStringList s;
    s << QStringLiteral("ok=%1 class=%2 region=%3 stop=%4 opcode=%5")
             .arg(r.Ok)
             .arg(int(r.Inv->InvClass()))
             .arg(int(r.Inv->Region))
             .arg(r.Inv->StatusShowsStop)
             .arg(r.NeedsOpCodeMenu);
    for (const TIdfProcedure& proc : r.Inv->Procedures)
        s << QStringLiteral("proc %1=%2").arg(proc.Name, proc.Text);
    for (const TInvParam* p : r.Inv->Params.Params) {
        QStringList menu;
        for (const RValString& e : *p->MenuItems)
            menu << QStringLiteral("%1:%2").arg(e.Value).arg(e.Text);
        s << QStringLiteral("%1|%2|%3|%4|def=%5/%6|hi=%7|menu=%8|avail=%9")
                 .arg(p->Desc().Ident, p->Desc().Name, p->Desc().Description, p->Desc().ChangeUS)
                 .arg(p->DefaultValue.Valid)
                 .arg(p->DefaultValue.Value)
                 .arg(p->RangeHigh.Value)
                 .arg(menu.join(QLatin1Char(',')))
                 .arg(p->AvailableOnVersions ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    s << QStringLiteral("master:") + QString::number(r.Master->Count())
      << QStringLiteral("properties:") + QString::number(r.Properties->Count());
    s << r.Report << r.Status;
    return s;
}

const QStringList ModelLines{
    QStringLiteral("[inverter]"),
    QStringLiteral("class=KT52"),
    QStringLiteral("region=eu"),
    QStringLiteral("[invoptions]"),
    QStringLiteral("stopindicatorinv_status1=1"),
    QStringLiteral("[procedures]"),
    QStringLiteral("reset=thisparam.us := thisparam.def;"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A001"),
    QStringLiteral("name=en \"Speed\" de \"Drehzahl\""),
    QStringLiteral("address=$0100"),
    QStringLiteral("size=2"),
    QStringLiteral("defaultvalue=1"),
    QStringLiteral("valuestrings=0:\"Off\",1:\"On\""),
    QStringLiteral("valuestrings=de: 0:\"Aus\",1:\"Ein\""),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A002"),
    QStringLiteral("address=$0102"),
    QStringLiteral("rangehigh=50"),
    QStringLiteral("changeus={"),
    QStringLiteral("  A001.hi := thisparam.us;"),
    QStringLiteral("}"),
    QStringLiteral("bogus=1"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=a001"),
    QStringLiteral("[property]"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=IDENT_Label"),
    QStringLiteral("inverterproperty=1"),
    QStringLiteral("[addon_param_options]"),
    QStringLiteral("paramavailableonlyonversions=A002:[0..1999]"),
    QStringLiteral("paramavailableonlyonversions=X9:[0..1999]"),
};

} // namespace

class tst_IdfCache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    void cleanup();

    void secondLoadIsTheSame();
    void changedFileIsReadAgain_data();
    void changedFileIsReadAgain();
    void keyParts();
    void decisionsFollowTheTarget();
    void definitionsSharedChangesStayLocal();
    void leastRecentlyUsedGoesFirst();

private:
    QTemporaryDir m_dir;
};

void tst_IdfCache::init() {
    IdfCache().Clear();
}

void tst_IdfCache::cleanup() {
    IdfCache().Clear();
}

// A second load of the same file is built from the kept read: the same
// parameters, menus, procedures, options, report and status lines, with the
// texts shared rather than copied.
void tst_IdfCache::secondLoadIsTheSame() {
    const QString file = qvtest::WriteStampedIdf(m_dir, QStringLiteral("same.idf"), ModelLines);
    const TLoaded first = Load(file);
    QVERIFY(first.Ok);
    QCOMPARE(IdfCache().Count(), 1);
    const TLoaded second = Load(file);
    QCOMPARE(Summary(second), Summary(first));
    // The read's own lines are there again: the loading line, the unknown
    // key and section, the duplicate, the rule for an unknown parameter; and
    // the size warning on the status line.
    QCOMPARE(second.Report.size(), 5);
    QCOMPARE(second.Status.size(), 1);
    const TInvParam* a1 = first.P(QStringLiteral("A001"));
    const TInvParam* a2 = first.P(QStringLiteral("A002"));
    QVERIFY(second.P(QStringLiteral("A001"))->Desc().Name.isSharedWith(a1->Desc().Name));
    QVERIFY(second.P(QStringLiteral("A002"))->Desc().ChangeUS.isSharedWith(a2->Desc().ChangeUS));
    // Each inverter owns its parameters.
    QVERIFY(second.P(QStringLiteral("A001")) != first.P(QStringLiteral("A001")));
    QCOMPARE(second.P(QStringLiteral("A001"))->Inverter, second.Inv.get());
}

void tst_IdfCache::changedFileIsReadAgain_data() {
    QTest::addColumn<bool>("keepSizeAndTime");
    QTest::newRow("new size and time") << false;
    QTest::newRow("same size and time") << true;
}

// A file whose content changed is read again, also when its size and
// modification time are those of the read that was kept.
void tst_IdfCache::changedFileIsReadAgain() {
    QFETCH(bool, keepSizeAndTime);
    const QString file = qvtest::WriteStampedIdf(m_dir, QStringLiteral("changed.idf"), ModelLines);
    const QDateTime modified = QFileInfo(file).lastModified();
    QCOMPARE(Load(file).P(QStringLiteral("A001"))->DefaultValue.Value, 1);
    QStringList lines = ModelLines;
    lines.replace(lines.indexOf(QStringLiteral("defaultvalue=1")),
                  keepSizeAndTime ? QStringLiteral("defaultvalue=7")
                                  : QStringLiteral("defaultvalue=700"));
    qvtest::WriteStampedIdf(m_dir, QStringLiteral("changed.idf"), lines);
    if (keepSizeAndTime) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QCOMPARE(Load(file).P(QStringLiteral("A001"))->DefaultValue.Value, keepSizeAndTime ? 7 : 700);
    QCOMPARE(IdfCache().Count(), 1);
}

// The load's language and a head-only load make reads of their own.
void tst_IdfCache::keyParts() {
    const QString file = qvtest::WriteStampedIdf(m_dir, QStringLiteral("keys.idf"), ModelLines);
    QCOMPARE(Load(file).P(QStringLiteral("A001"))->Desc().Name, QStringLiteral("Speed"));
    const TLoaded german = Load(file, false, QStringLiteral("de"));
    QCOMPARE(german.P(QStringLiteral("A001"))->Desc().Name, QStringLiteral("Drehzahl"));
    QCOMPARE(german.P(QStringLiteral("A001"))->MenuItems->at(1).Text, QStringLiteral("Ein"));
    QCOMPARE(IdfCache().Count(), 2);
    QCOMPARE(Load(file, true).Inv->Params.Count(), 3);
    QCOMPARE(Load(file).Inv->Params.Count(), 3);
    QCOMPARE(IdfCache().Count(), 3);
}

// What depends on the inverter is decided when a kept read is applied: an
// inverter whose class creates a parameter of the same identifier refuses
// the file's definition, a plain load target takes it.
void tst_IdfCache::decisionsFollowTheTarget() {
    const QString file = qvtest::Fixture(QStringLiteral("idf/Veltrona MV52_EU.idf"));
    const QString twice = QStringLiteral("\"MODBUS_TRIP_RESET\" is defined twice");
    auto reportHas = [](const QStringList& report, const QString& text) {
        return std::any_of(report.begin(), report.end(),
                           [&](const QString& line) { return line.contains(text); });
    };
    for (int round = 0; round < 2; ++round) {
        const TLoaded plain = Load(file);
        QVERIFY(plain.Ok);
        QVERIFY(!reportHas(plain.Report, twice));
        TTroubleReport report;
        qvtest::TOwnServices own;
        // What the inverter's load tells stays quiet.
        connect(&own.services, &TMainServices::statusLine, this, [](const QString&) {});
        connect(&own.services, &TMainServices::logLine, this, [](const QString&) {});
        TInverterContext context{own.services};
        context.SetTroubleReport(&report);
        TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
        QVERIFY(inv.LoadIdf(file));
        QVERIFY(reportHas(report.Texts(), twice));
        QCOMPARE(
            inv.Params.FindByIdentifier(QStringLiteral("MODBUS_TRIP_RESET"))->Desc().IdfAddress,
            -1);
    }
    QCOMPARE(IdfCache().Count(), 1);
}

// The inverters of one file share each parameter's definition; a change to
// one inverter's definition (a translated text, a menu entry deactivated on
// the drive's version) gives that parameter its own copy and leaves the
// other inverters as they were, also after the kept read is dropped.
void tst_IdfCache::definitionsSharedChangesStayLocal() {
    const QString file = qvtest::WriteStampedIdf(m_dir, QStringLiteral("shared.idf"), ModelLines);
    const TLoaded first = Load(file);
    const TLoaded second = Load(file);
    TInvParam* a1 = first.P(QStringLiteral("A001"));
    TInvParam* b1 = second.P(QStringLiteral("A001"));
    QCOMPARE(&a1->Desc(), &b1->Desc());
    QCOMPARE(b1->MenuItems, &b1->Desc().ValueStrings);

    b1->DeactivateMenuValue(1);
    QVERIFY(&a1->Desc() != &b1->Desc());
    QCOMPARE(b1->MenuItems, &b1->Desc().ValueStrings);
    QVERIFY(b1->IsValueDeactivated(1));
    QVERIFY(!a1->IsValueDeactivated(1));
    QCOMPARE(a1->MenuItems, &a1->Desc().ValueStrings);

    IdfCache().Clear();
    TInvParam* a2 = first.P(QStringLiteral("A002"));
    TInvParam* b2 = second.P(QStringLiteral("A002"));
    b2->EditDesc().Name = QStringLiteral("Renamed");
    QCOMPARE(b2->Desc().Name, QStringLiteral("Renamed"));
    QVERIFY(a2->Desc().Name.isEmpty());
    QCOMPARE(a2->RangeHigh.Value, 50);
}

// Only the last few files are kept.
void tst_IdfCache::leastRecentlyUsedGoesFirst() {
    QStringList files;
    for (int i = 0; i <= TIdfCache::MaxFiles; ++i)
        files << qvtest::WriteStampedIdf(m_dir, QStringLiteral("lru%1.idf").arg(i), ModelLines);
    for (int i = 0; i < TIdfCache::MaxFiles; ++i)
        Load(files[i]);
    Load(files[0]); // now the most recently used
    Load(files[TIdfCache::MaxFiles]);
    QCOMPARE(IdfCache().Count(), TIdfCache::MaxFiles);
    const TIdfCacheKey key0{files[0], QString(), false};
    const TIdfCacheKey key1{files[1], QString(), false};
    QVERIFY(IdfCache().Find(key0, qvtest::ReadBytes(files[0])));
    QVERIFY(!IdfCache().Find(key1, qvtest::ReadBytes(files[1])));
}

QTEST_GUILESS_MAIN(tst_IdfCache)
#include "tst_IdfCache.moc"
