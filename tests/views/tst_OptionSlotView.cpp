// Option-slot views: the fixed parameters of the fieldbus card in a slot,
// its caption and hint, and the greyed address set.

#include "common/MainServices.h"
#include "support/OwnContexts.h"
#include "views/PropertyEditLink.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include "support/GridTestInverter.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include <QTest>

namespace {

// Rows are compared as ordered lists, so the sequence here is the order in which a view must show
// these rows. The names split by prefix into six Addr1 and six Addr2 identifiers, which Filtered
// uses to build the expected greyed sets.
const QStringList Addresses{"Addr1Ipv4A_Ip",      "Addr1Ipv4B_Subnm", "Addr1Ipv4C_DefGatw", "Addr1Ipv6A_Ip",
                            "Addr1Ipv6B_Subnp",   "Addr1Ipv6C_DefGatw", "Addr2Ipv4A_Ip",    "Addr2Ipv4B_Subnm",
                            "Addr2Ipv4C_DefGatw", "Addr2Ipv6A_Ip",    "Addr2Ipv6B_Subnp", "Addr2Ipv6C_DefGatw"};
// Addresses has to be defined above this list: globals of one translation unit are initialised in
// order of definition, and appending a list not yet constructed would be undefined.
const QStringList ModbusTcp =
    QStringList{"AA101", "AA111", "CF-11", "oH-01", "oH-02", "oH-03", "oH-04", "oH-05", "oH-06"} + Addresses;
const QStringList EtherCat{"AA101", "AA111", "AC126", "bA102", "bA103", "CF-11", "FA-10", "FA-12"};
const QStringList Profinet = QStringList{"AA101", "AA111", "AC126", "AG-20", "AG-21", "CE-10", "CE-11",
                                         "CF-11", "oH-30", "oH-31", "oH-32", "oH-33", "oH-34"} +
                             Addresses;

QStringList Idents(const QList<TVGroupEntry*>& entries, bool greyedOnly = false) {
    QStringList out;
    for (const TVGroupEntry* e : entries)
        if (!greyedOnly || e->Greyed)
            out << e->Param->Desc().Ident;
    return out;
}

QStringList Filtered(const QStringList& list, const QString& prefix) {
    QStringList out;
    for (const QString& s : list)
        if (s.startsWith(prefix))
            out << s;
    return out;
}

} // namespace

// Each case builds a drive with TDrive, turns a parameter-group view into an option-slot view with
// MakeOptionSlotView, shows it and compares what it then holds. The table in fill_data covers card
// kinds and selector values; refillAtShow and selectorEdit change the card or the selector after
// the first show.
class tst_OptionSlotView : public QObject {
    Q_OBJECT

    // The context of the views the cases make.
    qvtest::TOwnViewContext m_views;

    // A drive with every parameter the cards name (but `missing`), the card
    // kind in def_Option1..3 and the address-set selectors' user settings.
    struct TDrive {
        qvtest::TGridTestInverter inv;
        // The drive gets the union of the three card lists whatever card is fitted, so a view that
        // picks too many rows fails the comparison. Identifiers such as AA101 and CF-11 occur in
        // all three lists; removeDuplicates keeps inv from receiving them more than once.
        TDrive(int card, int selector, const QStringList& missing = {}) {
            QStringList all = ModbusTcp + EtherCat + Profinet;
            all.removeDuplicates();
            for (const QString& ident : all)
                if (!missing.contains(ident)) {
                    qvtest::RTestParam p{ident};
                    // Both selectors get the value, oH-01 for Modbus TCP/IP and oH-30 for
                    // Profinet, so a case that changes the card finds its selector already set.
                    // With -1 neither is touched and User keeps the default of RTestParam.
                    if ((ident == u"oH-01" || ident == u"oH-30") && selector >= 0)
                        p.User = selector;
                    inv.Add(p);
                }
            // The three slots hold the same card, so a case may choose a slot freely. There is no
            // def_Option4, which is what the fourth-slot case relies on.
            for (const char* slot : {"def_Option1", "def_Option2", "def_Option3"}) {
                qvtest::RTestParam p{QLatin1String(slot)};
                p.DisplayKind = edkMenu;
                p.Menu = QStringLiteral("0=None;1=Modbus TCP/IP;2=EtherCAT;3=Profinet");
                if (card >= 0)
                    p.Actual = card;
                inv.Add(p);
            }
        }
    };

private slots:
    void fill_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("card");     // -1: the slot parameter is not set
        QTest::addColumn<int>("selector"); // -1: no user setting
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("greyed");
        QTest::addColumn<QString>("hint");

        // Selector 1 is set here too, yet nothing is expected grey: the EtherCat list contains no
        // address rows, although the drive itself has the Addr parameters.
        QTest::newRow("EtherCAT, nothing greyed") << 2 << 2 << 1 << QStringList() << EtherCat << QStringList()
                                                  << "In order to start the Inverter via EtherCAT and to be able to "
                                                     "adjust the setpoint, use the setting 09 in paramter AA101 and "
                                                     "the setting 04 in parameter AA111";
        QTest::newRow("Modbus TCP/IP, set 1 greys Addr1")
            << 1 << 1 << 1 << QStringList() << ModbusTcp << Filtered(Addresses, "Addr1")
            << "In order to start the Inverter via Modbus TCP/IP and to be able to adjust the setpoint, use the "
               "setting 07 in paramter AA101 and the setting 03 in parameter AA111";
        QTest::newRow("Profinet, set 0 greys Addr2")
            << 3 << 3 << 0 << QStringList() << Profinet << Filtered(Addresses, "Addr2")
            << "In order to start the Inverter via Profinet and to be able to adjust the setpoint, use the "
               "setting 09 in paramter AA101 and the setting 04 in parameter AA111";
        QTest::newRow("Profinet, selector unset") << 3 << 3 << -1 << QStringList() << Profinet << QStringList()
                                                  << "In order to start the Inverter via Profinet and to be able to "
                                                     "adjust the setpoint, use the setting 09 in paramter AA101 and "
                                                     "the setting 04 in parameter AA111";
        QTest::newRow("Modbus TCP/IP, set 2 greys nothing")
            << 1 << 1 << 2 << QStringList() << ModbusTcp << QStringList()
            << "In order to start the Inverter via Modbus TCP/IP and to be able to adjust the setpoint, use the "
               "setting 07 in paramter AA101 and the setting 03 in parameter AA111";
        // The expected rows are EtherCat without the two identifiers that are also passed as
        // missing, so the remaining rows must close up in their old order, without placeholder
        // entries.
        QStringList lacking = EtherCat;
        lacking.removeAll(QStringLiteral("AC126"));
        lacking.removeAll(QStringLiteral("FA-10"));
        QTest::newRow("lacking parameters skipped")
            << 1 << 2 << 1 << QStringList{"AC126", "FA-10"} << lacking << QStringList()
            << "In order to start the Inverter via EtherCAT and to be able to adjust the setpoint, use the setting "
               "09 in paramter AA101 and the setting 04 in parameter AA111";
        QTest::newRow("slot parameter not set") << 1 << -1 << 1 << QStringList() << QStringList() << QStringList()
                                                << "";
        QTest::newRow("no card") << 1 << 0 << 1 << QStringList() << QStringList() << QStringList() << "";
        QTest::newRow("fourth slot") << 4 << 2 << 1 << QStringList() << QStringList() << QStringList() << "";
    }
    void fill() {
        QFETCH(int, slot);
        QFETCH(int, card);
        QFETCH(int, selector);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, greyed);
        QFETCH(QString, hint);
        TDrive d(card, selector, missing);
        TVisualGroup view({ehiIdentifier, ehiOFFLineEdit}, &d.inv, evgParamGroup, m_views);
        view.MakeOptionSlotView(slot);
        QVERIFY(view.OptionSlotView);
        // Whatever the view held is replaced at the show.
        view.AddParam(d.inv.FindParam(QStringLiteral("oH-02")));
        // The oH-02 row added by hand tells a refill from an append: it is not in the EtherCat
        // list at all, and in the Modbus list a leftover would make it appear twice.
        view.Show(true);
        QCOMPARE(Idents(view.Entries()), rows);
        QCOMPARE(Idents(view.Entries(), true), greyed);
        QCOMPARE(view.SlotHint, hint);
        // Slots 1 to 3 take the caption from the value text of their own def_Option parameter,
        // compared even for a card of 0 or -1. Slot 4 has no such parameter, so there is no lookup
        // result to dereference and the caption must be empty.
        if (slot <= 3)
            QCOMPARE(view.SlotCaption,
                     d.inv.FindParam(QStringLiteral("def_Option%1").arg(slot))->GetValueText());
        else
            QVERIFY(view.SlotCaption.isEmpty());
    }

    // The card changed in the drive: the next show has its layout.
    void refillAtShow() {
        TDrive d(2, 1);
        TVisualGroup view({ehiIdentifier, ehiOFFLineEdit}, &d.inv, evgParamGroup, m_views);
        view.MakeOptionSlotView(3);
        view.Show(true);
        QCOMPARE(Idents(view.Entries()), EtherCat);
        // After this the slot reads 3, Profinet. Its selector oH-30 was set to 1 when the drive
        // was built, so the second show must also grey Addr1, where the EtherCAT layout had no
        // address rows to grey.
        d.inv.FindParam(QStringLiteral("def_Option3"))->SetPrimaryAS(3);
        view.Show(false);
        view.Show(true);
        QCOMPARE(Idents(view.Entries()), Profinet);
        QCOMPARE(Idents(view.Entries(), true), Filtered(Addresses, "Addr1"));
    }

    // An edit of the selector in the grid greys the other address set.
    void selectorEdit() {
        TDrive d(1, 1);
        // The edit is queued on the services of the view's context.
        qvtest::TOwnServices own;
        d.inv.UserServices = &own.services;
        TViewContext views{own.services};
        TVisualGroup view({ehiIdentifier, ehiOFFLineEdit}, &d.inv, evgParamGroup, views);
        view.MakeOptionSlotView(1);
        view.Show(true);
        QCOMPARE(Idents(view.Entries(), true), Filtered(Addresses, "Addr1"));
        TVGroupEntry* selector = view.FindEntryByName(QStringLiteral("oH-01"));
        QVERIFY(selector && selector->SlotSelector);
        TPropertyEditLink link(view);
        QVERIFY(link.Prepare(selector, 1));
        link.Begin();
        link.KeyPressed = true;
        link.Accept = true;
        QVERIFY(link.End(-1, QStringLiteral("0")));
        // The accepted text reaches the parameter when the queued calls run, so both checks below
        // must follow this line. The selector goes from 1 to 0 and the grey moves from Addr1 to
        // Addr2 without another Show.
        qvtest::RunDeferredCalls(own.services);
        QCOMPARE(selector->Param->UserSetting.Value, 0);
        QCOMPARE(Idents(view.Entries(), true), Filtered(Addresses, "Addr2"));
    }
};

QTEST_GUILESS_MAIN(tst_OptionSlotView)
#include "tst_OptionSlotView.moc"
