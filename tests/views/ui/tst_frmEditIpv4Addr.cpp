// The IP address editor: the parameter's address split into its boxes, a
// part out of range refused with the message the user reads while the
// dialog stays open, and a valid address set as the user setting.

#include "common/MainServices.h"
#include "common/QvError.h"
#include "support/GridTestInverter.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"
#include "views/AddressEdit.h"
#include "views/ui/frmEditIpv4Addr.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

// The first two tests run TAddressEdit without a window, once for splitting a text into parts and
// once for reading parts back into an address. The last one drives the dialog through a refused
// and an accepted OK on the same parameter.
class TestfrmEditIpv4Addr : public QObject {
    Q_OBJECT

private slots:
    void splitAddress_data() {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        // The blanks around the address are dropped, so the first and last parts are clean
        // numbers.
        QTest::newRow("four parts") << false << " 192.168.0.17 " << QStringList{"192", "168", "0", "17"};
        // The result has as many parts as there are boxes, four here, and missing ones are empty
        // strings.
        QTest::newRow("too few parts") << false << "10.1" << QStringList{"10", "1", "", ""};
        // Splitting stops once the last box is reached, so "4.5" stays together rather than being
        // lost.
        QTest::newRow("the rest in the last box")
            << false << "1.2.3.4.5" << QStringList{"1", "2", "3", "4.5"};
        QTest::newRow("empty") << false << "" << QStringList{"", "", "", ""};
        QTest::newRow("ipv6") << true << "FE80:0:0:0:0:0:0:1"
                              << QStringList{"FE80", "0", "0", "0", "0", "0", "0", "1"};
    }
    void splitAddress() {
        QFETCH(bool, ipv6);
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        QCOMPARE(TAddressEdit(ipv6).SplitAddress(text), parts);
    }

    void readParts_data() {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QStringList>("parts");
        // One column serves both outcomes, since the test puts either the formatted address or the
        // error's message into the same string.
        QTest::addColumn<QString>("result"); // the address text or the error
        QTest::newRow("ipv4") << false << QStringList{"192", "168", "0", "17"} << "192.168.0.17";
        QTest::newRow("ipv4 256") << false << QStringList{"192", "256", "0", "1"}
                                  << "Individual parts of IPv4 address must be within range "
                                     "0..255, value \"256\" is not allowed";
        QTest::newRow("ipv4 not a number") << false << QStringList{"1", "x", "0", "1"}
                                           << "\"x\" is not a valid integer value";
        // Formatting writes upper case and pads each part to four digits: "fe80" becomes FE80 and
        // "0" becomes 0000.
        QTest::newRow("ipv6") << true << QStringList{"fe80", "0", "0", "0", "0", "0", "0", "1"}
                              << "FE80:0000:0000:0000:0000:0000:0000:0001";
        // Parts are read as hexadecimal, so "10000" is 65536, one more than FFFF. Read as decimal
        // it would be in range.
        QTest::newRow("ipv6 too big")
            << true << QStringList{"10000", "0", "0", "0", "0", "0", "0", "1"}
            << "Individual parts of IPv6 address must be within range 0..FFFF, value \"10000\" "
               "is not allowed";
    }
    void readParts() {
        QFETCH(bool, ipv6);
        QFETCH(QStringList, parts);
        QFETCH(QString, result);
        const TAddressEdit address(ipv6);
        QString got;
        try {
            // A refused part throws, which skips the assignment and leaves the text to the
            // handler. Only EQvError is caught, so another exception type would not pass for a
            // refusal.
            got = address.Format(address.ReadParts(parts));
        } catch (const EQvError& e) {
            got = e.message();
        }
        QCOMPARE(got, result);
    }

    // The dialog as the user meets it.
    void dialog() {
        // The inverter and the services are declared before the dialog and so outlive it; the
        // dialog works on a pointer to the inverter's parameter.
        TGridTestInverter inv;
        TInvParam* p = inv.Add(RTestParam{QStringLiteral("oA-10"), edkIPv4Address});
        p->UserSetting.SetText(QStringLiteral("10.0.0.5"));
        p->UserSetting.Valid = true;
        qvtest::TOwnServices own;
        TMainServices& services = own.services;
        inv.UserServices = &services;
        qvtest::TScriptedPrompt prompt(services);
        // The answer is scripted before the OK click that raises the message. The text "256" in
        // quotes ties it to the refused value, and Verify below confirms that the question was
        // asked.
        prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("\"256\""), IDOK);
        TfrmEditIpv4Addr dialog(services);
        // The parameter is set before show(), and the checks that follow expect the boxes and the
        // title to be filled from it.
        dialog.Param = p;
        dialog.show();
        QCOMPARE(dialog.Boxes().size(), 4);
        QCOMPARE(dialog.Boxes()[3]->text(), QStringLiteral("5"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("oA-10 - oA-10 name"));
        // The picture goes to the temporary folder for viewing; no check depends on it.
        dialog.grab().save(QDir::temp().filePath(QStringLiteral("qv-ipeditor.png")));
        dialog.Boxes()[3]->setText(QStringLiteral("256"));
        dialog.btOKClick();
        QVERIFY(dialog.isVisible());
        QVERIFY(prompt.Verify());
        // The refused OK leaves the old address whole, with no part of the new one stored.
        QCOMPARE(p->UserSetting.Text(), QStringLiteral("10.0.0.5"));
        // Only the last box is typed anew. The other three still hold 10, 0 and 0 after the
        // refusal, which gives 10.0.0.99.
        dialog.Boxes()[3]->setText(QStringLiteral("99"));
        dialog.btOKClick();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(p->UserSetting.Text(), QStringLiteral("10.0.0.99"));
        QVERIFY(inv.ChangeUSRuns.isEmpty()); // no change scripts
    }
};

QTEST_MAIN(TestfrmEditIpv4Addr)
#include "tst_frmEditIpv4Addr.moc"
