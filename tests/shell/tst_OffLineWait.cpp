// The off-line wait covers the project's inverters: a detection probe with
// a batch of its own does not hold up a wait for all of them.

#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/OffLineWait.h"

#include <QtTest>

#include <optional>

class tst_OffLineWait : public QObject {
    Q_OBJECT

private slots:
    void probesDoNotHoldUpTheWaitForAll();
};

void tst_OffLineWait::probesDoNotHoldUpTheWaitForAll() {
    TInverterCollection inverters;
    TInverter* user = inverters.Add(std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr));
    TInverter* probe = inverters.Add(std::make_unique<TInverter>(QStringLiteral("AutoDetectInv_x"), true, nullptr));
    probe->NewRecept(erkAutoDetect);
    QVERIFY(TOffLineWait::IsSettledOffLine(user));
    QVERIFY(!TOffLineWait::IsSettledOffLine(probe));

    TOffLineWait::THooks hooks;
    hooks.ProjectOpen = [] { return true; };
    TOffLineWait wait(inverters, TClock::System(), hooks);
    std::optional<EOffLineWait> result;
    wait.Start({}, [&result](EOffLineWait r) { result = r; });
    QVERIFY(result.has_value());
    QCOMPARE(*result, EOffLineWait::Done);
}

QTEST_MAIN(tst_OffLineWait)
#include "tst_OffLineWait.moc"
