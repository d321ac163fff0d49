// An option-slot view in its grid: the card's caption above the rows, the
// hint below them, nothing of either for other views.

#include "support/GridTestInverter.h"
#include "support/OwnContexts.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QTest>

using qvtest::RTestParam;

// Shows option-slot and plain views in a real grid window and checks the labels and the layout
// around the rows. Each case fills its own test inverter, builds a view over it, hands the view to
// a grid and shows it through the view, then waits for the window, since the geometry is compared
// only once it is exposed. The cases share one view context.
class tst_OptionSlotPanels : public QObject {
    Q_OBJECT

    // The context of the views the cases make.
    qvtest::TOwnViewContext m_views;

private slots:
    void captionAboveHintBelow() {
        qvtest::TGridTestInverter inv;
        for (const char* id : {"AA101", "AA111", "AC126", "bA102", "bA103", "CF-11", "FA-10", "FA-12"})
            inv.Add(RTestParam{QLatin1String(id)});
        RTestParam slot{QStringLiteral("def_Option2")};
        slot.DisplayKind = edkMenuOnly;
        slot.Menu = QStringLiteral("0=None;2=EtherCAT");
        // Picks the entry "2=EtherCAT" of the menu above, so the value text checked in the caption
        // has to contain "EtherCAT".
        slot.Actual = 2;
        inv.Add(slot);
        TVisualGroup view({ehiIdentifier, ehiOFFLineEdit}, &inv, evgParamGroup, m_views);
        view.MakeOptionSlotView(2);
        TParamGrid grid(view);
        grid.resize(600, 400);
        view.Show(true);
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Nine parameters were added to the inverter, the eight of the loop and def_Option2, yet
        // the view has eight rows.
        QCOMPARE(view.RowCount(), 8);

        auto* number = grid.findChild<QLabel*>(QStringLiteral("lbSlotNumber"));
        auto* caption = grid.findChild<QLabel*>(QStringLiteral("lbSlotCaption"));
        auto* hint = grid.findChild<QLabel*>(QStringLiteral("lbSlotHint"));
        // A failed QVERIFY leaves the test function, so the labels can be dereferenced below.
        QVERIFY(number && caption && hint);
        QCOMPARE(number->text(), QStringLiteral("Option Slot 2:"));
        QCOMPARE(caption->text(), inv.FindParam(QStringLiteral("def_Option2"))->GetValueText());
        QVERIFY(caption->text().contains(QStringLiteral("EtherCAT")));
        QVERIFY(hint->text().startsWith(QStringLiteral("In order to start the Inverter via EtherCAT")));
        QVERIFY(caption->isVisible() && hint->isVisible());
        // Caption, header, rows and hint from top to bottom, none covering another.
        const QRect rows = grid.viewport()->geometry();
        const QRect head = grid.header()->geometry();
        const QRect top = caption->parentWidget()->geometry();
        const QRect bottom = hint->parentWidget()->geometry();
        // QRect::bottom() is top + height - 1, so strict comparison still lets neighbours touch: a
        // panel at 0 with height 20 ends at 19, and a header at 20 passes.
        QVERIFY(top.bottom() < head.top());
        QVERIFY(head.bottom() < rows.top());
        QVERIFY(rows.bottom() < bottom.top());
        QVERIFY(hint->wordWrap());
    }

    void noPanelsForOtherViews() {
        qvtest::TGridTestInverter inv;
        TVisualGroup view({ehiIdentifier, ehiOFFLineEdit}, &inv, evgParamGroup, m_views);
        view.AddParam(inv.Add(RTestParam{QStringLiteral("A001")}));
        TParamGrid grid(view);
        grid.resize(600, 400);
        view.Show(true);
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(!grid.findChild<QLabel*>(QStringLiteral("lbSlotHint")));
        // With no caption panel the header starts directly inside the frame, with no room kept
        // above it.
        QCOMPARE(grid.header()->geometry().top(), grid.frameWidth());
    }
};

QTEST_MAIN(tst_OptionSlotPanels)
#include "tst_OptionSlotPanels.moc"
