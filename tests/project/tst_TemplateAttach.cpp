// Attaching a template to an inverter without a window: applying writes the
// rows into the inverter before attaching, storing attaches unchanged, a
// template the caller owned goes to the keeper (or comes back without one),
// and every refusal leaves inverter, template and ownership as they were.

#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "project/TemplateAttach.h"

#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A061 loads with 0 and accepts 0 to 400, so the 77 that the test puts in the template is a legal
// value and cannot be mistaken for the loaded one.
const QStringList DriveLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", "",
    "[parameter]", "identifier=A061", "name=Upper limit", "address=$0025", "size=2",
    "rangelow=0", "rangehigh=400", "defaultvalue=0", ""};

// Takes over each template it is handed and keeps it alive, so the test can count the transfers
// and still read the template through a raw pointer.
struct TKeeper : TTemplateKeeper {
    std::vector<std::unique_ptr<TTemplate>> Kept;
    void KeepAttachedTemplate(std::unique_ptr<TTemplate> templ) override { Kept.push_back(std::move(templ)); }
};

// Tells who holds the template before the call: Caller passes it in along with a keeper,
// CallerWithoutKeeper passes it with a null keeper, and Project has it in the keeper already and
// passes an empty pointer.
enum class EOwner { Caller, CallerWithoutKeeper, Project };
enum class ECase { Plain, OtherTarget, AlreadyAttached, OtherIdentity, NoTarget };

} // namespace

// The enums travel through QVariant between addColumn and QFETCH, which needs them declared as
// metatypes at global scope and ahead of that use.
Q_DECLARE_METATYPE(ETemplateAttach)
Q_DECLARE_METATYPE(ETemplateAttachRefusal)
Q_DECLARE_METATYPE(EOwner)
Q_DECLARE_METATYPE(ECase)

class tst_TemplateAttach : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void attach_data();
    void attach();

private:
    QTemporaryDir m_dir;
    QString m_idf;
};

void tst_TemplateAttach::initTestCase() {
    QLocale::setDefault(QLocale::c());
    m_idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Drive KT52.idf"), DriveLines);
}

// The two modes part on two cases: another target and an already attached template pass for Apply
// and are refused for Store. A different identity and a missing target are refused for both.
void tst_TemplateAttach::attach_data() {
    QTest::addColumn<ETemplateAttach>("mode");
    QTest::addColumn<ECase>("which");
    QTest::addColumn<EOwner>("owner");
    QTest::addColumn<ETemplateAttachRefusal>("refusal");
    using R = ETemplateAttachRefusal;
    const auto apply = ETemplateAttach::Apply;
    const auto store = ETemplateAttach::Store;
    QTest::newRow("apply own") << apply << ECase::Plain << EOwner::Caller << R::None;
    QTest::newRow("apply own, no keeper") << apply << ECase::Plain << EOwner::CallerWithoutKeeper << R::None;
    QTest::newRow("apply the project's") << apply << ECase::Plain << EOwner::Project << R::None;
    // Applying goes to the template's own inverter, whatever the target.
    QTest::newRow("apply, other target") << apply << ECase::OtherTarget << EOwner::Caller << R::None;
    QTest::newRow("apply attached again") << apply << ECase::AlreadyAttached << EOwner::Project << R::None;
    QTest::newRow("apply other identity") << apply << ECase::OtherIdentity << EOwner::Caller << R::Identity;
    QTest::newRow("apply without target") << apply << ECase::NoTarget << EOwner::Caller << R::Nothing;
    QTest::newRow("store own") << store << ECase::Plain << EOwner::Caller << R::None;
    QTest::newRow("store own, no keeper") << store << ECase::Plain << EOwner::CallerWithoutKeeper << R::None;
    QTest::newRow("store, other target") << store << ECase::OtherTarget << EOwner::Caller << R::OtherInverter;
    QTest::newRow("store attached") << store << ECase::AlreadyAttached << EOwner::Project << R::AlreadyAttached;
    QTest::newRow("store other identity") << store << ECase::OtherIdentity << EOwner::Caller << R::Identity;
    QTest::newRow("store without target") << store << ECase::NoTarget << EOwner::Caller << R::Nothing;
}

void tst_TemplateAttach::attach() {
    QFETCH(ETemplateAttach, mode);
    QFETCH(ECase, which);
    QFETCH(EOwner, owner);
    QFETCH(ETemplateAttachRefusal, refusal);

    // Each context is declared before its inverter and is therefore destroyed after it.
    qvtest::TOwnInverterContext invContext;
    TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
    QVERIFY(inv.LoadIdf(m_idf));
    qvtest::TOwnInverterContext otherContext;
    TInverter other(QStringLiteral("Other"), false, nullptr, otherContext);
    QVERIFY(other.LoadIdf(m_idf));
    std::unique_ptr<TTemplate> own = TTemplate::Create(nullptr, &inv);
    // The raw pointer stays good when own is moved from, because moving a unique_ptr leaves the
    // object at its address.
    TTemplate* t = own.get();
    t->AddTemplateRow(inv.FindParam(QStringLiteral("A061")))->Value = RInverterValue::Of(77);
    // Set by hand so that the check for a cleared flag at the end has something to detect.
    t->Modified = true;
    if (which == ECase::AlreadyAttached)
        t->AttachToInverter(&inv);
    // One step in the region is enough to break the match with the inverter. The cast is there
    // because the addition yields an int.
    if (which == ECase::OtherIdentity)
        t->MetaInfo.Region = quint8(t->MetaInfo.Region + 1);
    qvtest::TOwnServices services;
    // Declared after the inverters, so a template it holds is destroyed before the inverter it is
    // attached to.
    TKeeper keeper;
    if (owner == EOwner::Project)
        keeper.Kept.push_back(std::move(own));

    RTemplateAttach attach;
    attach.Mode = mode;
    attach.Template = t;
    attach.Target = which == ECase::NoTarget ? nullptr : which == ECase::OtherTarget ? &other : &inv;
    attach.Description = QStringList{QStringLiteral("night shift")};
    // The refusal is first asked for on its own. The call below must then act on the same answer.
    QCOMPARE(TemplateAttachRefusal(attach), refusal);

    // Remembered because the refused "store attached" row starts out attached, so a plain check
    // for false would not fit.
    const bool wasAttached = t->Attached;
    std::unique_ptr<TTemplate> back =
        AttachTemplate(attach, std::move(own),
                       owner == EOwner::CallerWithoutKeeper ? nullptr : &keeper, services.services);
    const qint32 a061 = inv.FindParam(QStringLiteral("A061"))->UserSetting.Value;
    if (refusal != ETemplateAttachRefusal::None) {
        // Nothing changed; the caller still owns its template.
        QCOMPARE(back.get(), owner == EOwner::Project ? nullptr : t);
        // The bool becomes 1 or 0: in the Project case own was already empty, so nothing comes
        // back and the keeper still has its single entry.
        QCOMPARE(keeper.Kept.size(), size_t(owner == EOwner::Project));
        QCOMPARE(t->Attached, wasAttached);
        QVERIFY(t->Description.isEmpty());
        QCOMPARE(a061, 0);
        QVERIFY(other.Templates.isEmpty());
        return;
    }
    QVERIFY(t->Attached);
    QVERIFY(!t->Modified);
    // This holds for the other target as well, since the template was created from inv.
    QCOMPARE(t->AttachedTo(), &inv);
    // Comparing the whole list also catches a second entry when a template is attached again.
    QCOMPARE(inv.Templates, QList<TTemplate*>{t});
    QVERIFY(other.Templates.isEmpty());
    QCOMPARE(t->Description, QStringList{QStringLiteral("night shift")});
    QCOMPARE(a061, mode == ETemplateAttach::Apply ? 77 : 0);
    // The keeper holds it, unless the caller has no keeper.
    QCOMPARE(back.get(), owner == EOwner::CallerWithoutKeeper ? t : nullptr);
    // In the Project case the one entry is the one the test put there, so the attach must not hand
    // the template over twice.
    QCOMPARE(keeper.Kept.size(), size_t(owner != EOwner::CallerWithoutKeeper));
    if (!keeper.Kept.empty())
        QCOMPARE(keeper.Kept.front().get(), t);
}

QTEST_MAIN(tst_TemplateAttach)
#include "tst_TemplateAttach.moc"
