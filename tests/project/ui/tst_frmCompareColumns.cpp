// "Compare with connected inverter" against the pty drive: the drive's
// memory differs from the program's user settings in two values. The dialog
// lists exactly the writeable, visible parameters that differ and passes
// the count on (-1 after a failed read); while it reads, the list is
// disabled under the hourglass, and both come back either way. Only the
// read the dialog started ends its reading.

#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "project/ui/frmCompareColumns.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include "support/DriveRig.h"
#include "support/DriveStandIn.h"
#include "support/ScriptedPrompt.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int ComNumber = 23;

// P0..P5 on the drive; the program holds the same values except for P1 and
// P4. P2 (read-only) and P5 (hidden) differ too but are never listed.
const QList<qvtest::RTestDriveParam> DriveParams{
    {QStringLiteral("P0"), 10}, {QStringLiteral("P1"), 11},       {QStringLiteral("P2"), 12, true},
    {QStringLiteral("P3"), 13}, {QStringLiteral("P4"), 14},       {QStringLiteral("P5"), 15}};

struct TFixture : qvtest::TDriveRig {
    TInverter* inv = nullptr;
    qvtest::TScriptedPrompt prompt{rigServices};

    bool Start(const QStringList& toolArgs = {}) {
        WriteTestDrive(QStringLiteral("cmp.idf"), QStringLiteral("cmp.txt"), DriveParams);
        if (!StartDrive(ComNumber, toolArgs))
            return false;
        prompt.Always(qvtest::EAsk::MsgDefault, [](const qvtest::TAsked&) { return 0; });
        prompt.Always(qvtest::EAsk::MessageBox, [](const qvtest::TAsked&) { return IDOK; });
        StartComm();
        inv = AddInverter(QStringLiteral("Drive"), ComNumber);
        if (!inv)
            return false;
        for (const auto& p : DriveParams) {
            TInvParam* param = inv->Params.FindByIdentifier(p.Ident);
            if (!param)
                return false;
            const bool differs = p.Ident == QLatin1String("P1") || p.Ident == QLatin1String("P4")
                                 || p.Ident == QLatin1String("P2")
                                 || p.Ident == QLatin1String("P5");
            qvtest::SetUS(param, differs ? p.Value + 100 : p.Value);
        }
        TInvParam* hidden = inv->Params.FindByIdentifier(QStringLiteral("P5"));
        hidden->EditDesc().Visible = false;
        inv->MasterGroup->Clear();
        for (TInvParam* p : inv->Params.Params)
            inv->MasterGroup->AddParam(p);
        return true;
    }
};

QStringList Listed(const TVisualGroup& view) {
    QStringList idents;
    for (const TVGroupEntry* e : view.Entries())
        idents << e->Param->Desc().Ident;
    return idents;
}

} // namespace

class TestFrmCompareColumns : public QObject {
    Q_OBJECT
private slots:
    // The caption strip is bold, 15 pixels high, in the interface font's
    // family once shown, whatever the program's font is.
    void captionFont() {
        const QFont appFont = QApplication::font();
        const auto restore = qScopeGuard([appFont] { QApplication::setFont(appFont); });
        QFont other = appFont;
        other.setFamilies({QStringLiteral("QvNoSuchFamily")});
        QApplication::setFont(other);
        TMainServices services;
        TfrmCompareColumns dialog(services);
        const QStringList ui = QFontDatabase::systemFont(QFontDatabase::GeneralFont).families();
        QVERIFY(dialog.Caption()->font().families() != ui);
        dialog.show();
        QCOMPARE(dialog.Caption()->font().families(), ui);
        QVERIFY(dialog.Caption()->font().bold());
        QCOMPARE(dialog.Caption()->font().pixelSize(), 15);
        dialog.close();
    }

    void differencesAreListed();
    void failedReadReportsMinusOne();
    void otherBatchesDoNotEndTheRead();
};

void TestFrmCompareColumns::differencesAreListed() {
    TFixture f;
    QVERIFY(f.Start());
    TfrmCompareColumns dialog(f.rigServices);
    QSignalSpy counts(&dialog.Compare(), &TCompareColumns::CompareResult);
    dialog.StartCompare(f.inv, true);
    QVERIFY(dialog.Compare().Reading());
    QCOMPARE(dialog.Caption()->text(), QStringLiteral(" Reading from inverter..."));
    QTRY_VERIFY(dialog.CursorShown());
    QVERIFY(!dialog.Grid()->isEnabled());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Compare().Reading(), 30000);
    QVERIFY(!dialog.CursorShown());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(dialog.Grid()->isEnabled());
    QCOMPARE(Listed(*dialog.Compare().View()), (QStringList{"P1", "P4"}));
    QCOMPARE(dialog.Caption()->text(), QStringLiteral(" 2 differences found"));
    QTRY_COMPARE(counts.size(), 1);
    QCOMPARE(counts.first().first().toInt(), 2);
}

void TestFrmCompareColumns::failedReadReportsMinusOne() {
    TFixture f;
    QVERIFY(f.Start({QStringLiteral("--fault"), QStringLiteral("silent")}));
    TfrmCompareColumns dialog(f.rigServices);
    QSignalSpy counts(&dialog.Compare(), &TCompareColumns::CompareResult);
    dialog.StartCompare(f.inv, true);
    QTRY_VERIFY(dialog.CursorShown());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Compare().Reading(), 60000);
    QVERIFY(!dialog.CursorShown());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(dialog.Grid()->isEnabled());
    QCOMPARE(dialog.Compare().View()->Count(), 0);
    QCOMPARE(dialog.Caption()->text(), QStringLiteral(" Reading from inverter failed"));
    QTRY_COMPARE(counts.size(), 1);
    QCOMPARE(counts.first().first().toInt(), -1);
}

// A read-all of another inverter, and another read-all of the dialog's own
// inverter, finishing while the dialog reads leave it reading.
void TestFrmCompareColumns::otherBatchesDoNotEndTheRead() {
    TFixture f;
    QVERIFY(f.Start());
    TInverter* other = f.AddInverter(QStringLiteral("Other"));
    QVERIFY(other);
    TfrmCompareColumns dialog(f.rigServices);
    QSignalSpy counts(&dialog.Compare(), &TCompareColumns::CompareResult);
    dialog.StartCompare(f.inv, true);
    TParamCollection foreign;
    foreign.Kind = erkReadAllAS;
    dialog.Compare().ReadDone(other, &foreign, true);
    QVERIFY(dialog.Compare().Reading());
    dialog.Compare().ReadDone(f.inv, &foreign, false);
    QVERIFY(dialog.Compare().Reading());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Compare().Reading(), 30000);
    QTRY_COMPARE(counts.size(), 1);
    QCOMPARE(counts.first().first().toInt(), 2);
}

QTEST_MAIN(TestFrmCompareColumns)
#include "tst_frmCompareColumns.moc"
