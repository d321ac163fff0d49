/*
 * Checks how parameter lists, customized settings, property values and user-setting lines are
 * written as INI-like text, and how a list is read back into a view. Cases that need a drive build
 * a fresh TSmallInverter, whose parameters sit in a master view and a property view. Text going
 * out passes through Written, which runs a writer on a memory engine and returns the result for an
 * exact comparison. Text coming in is loaded into an engine, ReadParamList turns it into rows, and
 * Idents lists those rows. The cases share the trouble report and the process-wide default locale,
 * so init resets both.
 */
#include "common/IniLikeFileEngine.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/IdfLoadTarget.h"
#include "drivemodel/InvParam.h"
#include "support/OwnContexts.h"
#include "views/ParamListSections.h"
#include "views/VisualGroup.h"

#include <QBuffer>
#include <QLocale>
#include <QTest>

#include <memory>

namespace {

const QList<int> Columns{ehiIdentifier, ehiName, ehiOFFLineEdit, ehiActualValue};

// A KT52 drive with a master view of four parameters (the password among
// them) and a property view of three properties, one of them constant.
class TSmallInverter : public TIdfLoadTarget {
public:
    TSmallInverter() {
        InvName = QStringLiteral("Pump 1");
        SetInvClass(eicKT52);
        Master = std::make_unique<TVisualGroup>(Columns, this, evgMaster, ViewContext);
        Master->Name = QStringLiteral("All parameters");
        Properties = std::make_unique<TVisualGroup>(Columns, this, evgProperties, ViewContext);

        // The raw numbers count hundredths here: with two decimal places 2550 is shown as 25.50,
        // while the customize section writes it unscaled as 2550.
        TInvParam* a001 = Add(QStringLiteral("A001"), [](RInvParamDescriptor& d) {
            d.DecimalPlaces = 2;
            d.Unit = QStringLiteral("Hz");
            d.IdfRangeLow = RInverterValue::Of(0);
            d.IdfRangeHigh = RInverterValue::Of(40000);
            d.IdfDefault = RInverterValue::Of(5000);
        });
        a001->UserSetting = RInverterValue::Of(2550);
        // Gives UserSettingChanged=-1 in the expected text; b031 and C001 leave the flag alone and
        // give 0.
        a001->UserSetting.Changed = true;
        a001->SetPrimaryAS(2500);
        // Gets no user setting, default or actual value, so it covers unset values: a single blank
        // in the customize section, but 0 in the user-setting lines.
        TInvParam* b031 = Add(QStringLiteral("b031"), [](RInvParamDescriptor& d) {
            d.IdfRangeLow = RInverterValue::Of(0);
            d.IdfRangeHigh = RInverterValue::Of(10);
            d.ValueStrings = {{QStringLiteral("Off"), 0}, {QStringLiteral("On"), 1},
                              {QStringLiteral("External"), 10}};
        });
        // Ends up as DeactivatedMenuEntrys=10. C001 has value strings but none deactivated and
        // gives an empty entry, while A001 has no value strings and gets no such line.
        b031->DeactivateMenuValue(10);
        // Has a real value, 1234, so a writer that let this row through would change the expected
        // text.
        TInvParam* password = Add(QStringLiteral("IDENT_Password"), [](RInvParamDescriptor&) {});
        password->UserSetting = RInverterValue::Of(1234);
        TInvParam* c001 = Add(QStringLiteral("C001"), [](RInvParamDescriptor& d) {
            d.AccessType = eatReadonly;
            d.ValueStrings = {{QStringLiteral("FW"), 0}};
        });
        c001->UserSetting = RInverterValue::Of(-1);
        // Written as InActive=-1; the row stays in the list although the parameter is deactivated.
        c001->Deactivated = true;
        // The order here is the row order that the expected texts and the index lookups in
        // roundTrip rely on: A001 is row 0 and b031 is row 1.
        for (TInvParam* p : {a001, b031, password, c001})
            Master->AddParam(p);

        TInvParam* name = Add(QStringLiteral("Inverter name"), [](RInvParamDescriptor& d) {
            d.DisplayKind = edkString;
            d.InverterProperty = true;
        });
        name->SetASString(QStringLiteral("Pump 1"));
        TInvParam* region = Add(QStringLiteral("Region"), [](RInvParamDescriptor& d) {
            d.InverterProperty = true;
        });
        region->SetPrimaryAS(2);
        // Being constant, this property is left out by WritePropertyValues, so 77 appears in no
        // expected text.
        TInvParam* serial = Add(QStringLiteral("Serial"), [](RInvParamDescriptor& d) {
            d.InverterProperty = true;
            d.AccessType = eatConstant;
        });
        serial->SetPrimaryAS(77);
        for (TInvParam* p : {name, region, serial})
            Properties->AddParam(p);
    }
    ~TSmallInverter() override {
        // The views point to this drive and their rows to its parameters, so they go before the
        // base class lets go of OwnedParams.
        Master.reset();
        Properties.reset();
    }

    // Lets define fill in the descriptor first, because the parameter is created from the finished
    // descriptor. The pointer is registered in Params and ownership then moves to OwnedParams, so
    // the returned pointer is borrowed and ends with the drive.
    template <typename Define>
    TInvParam* Add(const QString& ident, Define define) {
        RInvParamDescriptor d;
        d.Ident = ident;
        define(d);
        auto p = TInvParam::CreateForDescriptor(d, this);
        Params.Add(p.get());
        OwnedParams.push_back(std::move(p));
        return OwnedParams.back().get();
    }

    // The context of its views.
    qvtest::TOwnViewContext ViewContext;
    // Declared after ViewContext, so the context is built before the views that take it and
    // destroyed after them.
    std::unique_ptr<TVisualGroup> Master;
    std::unique_ptr<TVisualGroup> Properties;
};

// What `write` puts into an engine, with LF line ends.
template <typename Write>
QString Written(Write write) {
    TIniLikeFileEngine engine;
    std::unique_ptr<QBuffer> buffer = engine.OpenMemoryForWrite();
    write(engine);
    // The buffer belongs to this function and not to the engine, so its data can still be read
    // after closing.
    engine.Close();
    return QString::fromUtf8(buffer->data()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Keeps row order and repeats, so a comparison also catches a wrong order or a parameter taken
// twice.
QStringList Idents(const TVisualGroup& view) {
    QStringList list;
    for (const TVGroupEntry* e : view.Entries())
        list << e->Param->Desc().Ident;
    return list;
}

} // namespace

class TestParamListSections : public QObject {
    Q_OBJECT

    // The context of the views the cases make.
    qvtest::TOwnViewContext m_views;

private slots:
    // Qt Test calls this before every test function and every data row. Without it, the German
    // locale set by userSettingLines and the report lines of an earlier read would carry over.
    void init() {
        QLocale::setDefault(QLocale::c());
        m_report.Clear();
    }

    // The four writers over one small inverter; the password row never
    // reaches a file.
    void writersGolden() {
        TSmallInverter inv;
        QCOMPARE(Written([&](TIniLikeFileEngine& e) { WriteParamList(inv.Master.get(), e); }),
                 QStringLiteral("TemplateName=All parameters\n"
                                "Class=KT52\n"
                                "\n[parameter]\nIdentifier=A001\n"
                                "\n[parameter]\nIdentifier=b031\n"
                                "\n[parameter]\nIdentifier=C001\n"));
        QCOMPARE(Written([&](TIniLikeFileEngine& e) { inv.Master->WriteCustomizeSections(e); }),
                 QStringLiteral("All parameters name=All parameters\n"
                                "\n[customizeparameter]\nIdentifier=A001\nUserSetting=2550\n"
                                "UserSettingChanged=-1\nRangeLow=0\nRangeHigh=40000\n"
                                "DefaultValue=5000\nUnit=Hz\nActualSetting=2500\nASUnit=Hz\n"
                                "Decplaces=2\nInActive=0\nAccessType=ReadWrite\n"
                                "\n[customizeparameter]\nIdentifier=b031\nUserSetting= \n"
                                "UserSettingChanged=0\nRangeLow=0\nRangeHigh=10\n"
                                "DefaultValue= \nUnit=\nActualSetting= \nASUnit=\n"
                                "Decplaces=0\nInActive=0\nAccessType=ReadWrite\n"
                                "DeactivatedMenuEntrys=10\n"
                                "\n[customizeparameter]\nIdentifier=C001\nUserSetting=-1\n"
                                "UserSettingChanged=0\nRangeLow= \nRangeHigh= \n"
                                "DefaultValue= \nUnit=\nActualSetting= \nASUnit=\n"
                                "Decplaces=0\nInActive=-1\nAccessType=Readonly\n"
                                "DeactivatedMenuEntrys=\n"));
        QCOMPARE(Written([&](TIniLikeFileEngine& e) { inv.Properties->WritePropertyValues(e); }),
                 QStringLiteral("Inverter name=Pump 1\nRegion=2\n"));
        // The entries passed in include the password row, yet only three lines come out: 25.50 for
        // A001, 0 for the unset b031 and -1 for C001.
        QCOMPARE(Written([&](TIniLikeFileEngine& e) {
                     WriteUserSettingLines(inv.Master.get(), e, inv.Master->Entries());
                 }),
                 QStringLiteral("25.50\n0\n-1\n"));
    }

    // A list written from a view and read into a new view of the same
    // inverter gives the same rows and name; a given list of entries
    // replaces the view's own.
    void roundTrip() {
        TSmallInverter inv;
        // Both a subset and a reversed order, so the result shows that the given list decides
        // which rows are written and in which order.
        QList<TVGroupEntry*> some{inv.Master->Entries().at(1), inv.Master->Entries().at(0)};
        // The cast gives both elements the same pointer type, which the braced list needs. The
        // null pointer stands for "use the view's own entries".
        for (const QList<TVGroupEntry*>* entries : {static_cast<QList<TVGroupEntry*>*>(nullptr),
                                                   &some}) {
            const QString text = Written(
                [&](TIniLikeFileEngine& e) { WriteParamList(inv.Master.get(), e, entries); });
            TIniLikeFileEngine engine;
            QVERIFY(engine.LoadFromBytes(text.toUtf8(), QStringLiteral("list")));
            TVisualGroup view(Columns, &inv, evgTemplate, m_views);
            QVERIFY(ReadParamList(engine, &view, m_report));
            QCOMPARE(view.Name, QStringLiteral("All parameters"));
            // The password is missing from the full list because it was never written, not because
            // the reader drops it.
            const QStringList expected = entries ? QStringList{"b031", "A001"}
                                                 : QStringList{"A001", "b031", "C001"};
            QCOMPARE(Idents(view), expected);
        }
        QVERIFY(m_report.Lines().isEmpty());
    }

    void readList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("idents");
        // Empty means that the list runs to the end of the text.
        QTest::addColumn<QString>("left");    // the section the caller reads next
        QTest::addColumn<QStringList>("info"); // trouble-report lines
        // The name tagged "de" wins because readList asks for that language, and A01 finds A001
        // although the digits are not spelled alike.
        QTest::newRow("language-tagged name, code match, stops at the next section")
            << "TemplateName=en \"Speeds\", \r\nTemplateName=de \"Drehzahlen\"\r\nClass=KT52\r\n"
               "[parameter]\r\nIdentifier=A01\r\n[ParamTemplate]\r\nName=x\r\n"
            << "Drehzahlen" << QStringList{"A001"} << "paramtemplate" << QStringList{};
        QTest::newRow("ends early: a section without keys")
            << "TemplateName=Short\r\nClass=KT52\r\n\r\n[parameter]\r\n"
            << "Short" << QStringList{} << "" << QStringList{};
        QTest::newRow("foreign class: its known identifiers are still taken")
            << "TemplateName=Other\r\nClass=KT63\r\n[parameter]\r\nIdentifier=b031\r\n"
            << "Other" << QStringList{"b031"} << "" << QStringList{};
        // Without a TemplateName the view keeps its earlier name, and the message shows an empty
        // list name. Identifiers, keys and section names match in either case, so a001 and A001
        // are one parameter and give one row.
        QTest::newRow("unknown identifier reported, duplicates taken once, other keys ignored")
            << "[parameter]\r\nIdentifier=Z999\r\n[parameter]\r\nIdentifier=a001\r\n"
               "Name=whatever\r\n[PARAMETER]\r\nidentifier=A001\r\n"
            << "All parameters" << QStringList{"A001"} << ""
            << QStringList{"Info: parameter Z999 of the list \"\" is not known to inverter Pump 1"};
        QTest::newRow("identifier before the first [parameter] is no row")
            << "TemplateName=Head\r\nIdentifier=A001\r\n[Restrictions]\r\n"
            << "Head" << QStringList{} << "restrictions" << QStringList{};
    }
    void readList() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QStringList, idents);
        QFETCH(QString, left);
        QFETCH(QStringList, info);
        TSmallInverter inv;
        TVisualGroup view(Columns, &inv, evgTemplate, m_views);
        // Set beforehand so that the row without a TemplateName can show that the name is left
        // alone.
        view.Name = QStringLiteral("All parameters");
        TIniLikeFileEngine engine;
        QVERIFY(engine.LoadFromBytes(text.toUtf8(), QStringLiteral("list")));
        QVERIFY(ReadParamList(engine, &view, m_report, QStringLiteral("de")));
        QCOMPARE(view.Name, name);
        QCOMPARE(Idents(view), idents);
        QString key, value;
        bool isSection = false;
        // The section header that ends the list must still be there for the caller, so the next
        // entry read has to be that header, with its name in lower case. At the end of the text
        // ReadEntry returns false.
        QCOMPARE(engine.ReadEntry(key, value, isSection), !left.isEmpty());
        if (!left.isEmpty()) {
            QVERIFY(isSection);
            QCOMPARE(key, left);
        }
        QCOMPARE(m_report.Texts(), info);
        // An unknown identifier counts as information, so even that row must not raise the error
        // flag.
        QCOMPARE(m_report.HasErrors, false);
    }

    void readListNeedsViewAndInverter() {
        TIniLikeFileEngine engine;
        QVERIFY(engine.LoadFromBytes("[parameter]\r\nIdentifier=A001\r\n", QStringLiteral("l")));
        QVERIFY_THROWS_EXCEPTION(EQvError, ReadParamList(engine, nullptr, m_report));
        TVisualGroup orphan(Columns, nullptr, evgTemplate, m_views);
        QVERIFY_THROWS_EXCEPTION(EQvError, ReadParamList(engine, &orphan, m_report));
        // The refused call must not leave rows behind in the view.
        QCOMPARE(orphan.Count(), 0);
    }

    void setPropertyFromText_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("region");
        QTest::newRow("text property") << "inverter name" << "Fan 2" << true << "Fan 2" << "2";
        QTest::newRow("number with comment") << "region" << "3 // EU" << true << "Pump 1" << "3";
        // The key was found, so the result is true even though "x" is no number; the value becomes
        // unset and is written as a single blank.
        QTest::newRow("number unreadable: unset") << "region" << "x" << true << "Pump 1" << " ";
        // Matching is exact on the lower-cased name, so a caller passing "Region" gets false and
        // the value stays 2.
        QTest::newRow("keys arrive lower-cased") << "Region" << "3" << false << "Pump 1" << "2";
        QTest::newRow("unknown key") << "comment" << "3" << false << "Pump 1" << "2";
    }
    void setPropertyFromText() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, found);
        QFETCH(QString, name);
        QFETCH(QString, region);
        TSmallInverter inv;
        QCOMPARE(inv.Properties->SetPropertyFromText(key, value), found);
        // Writing both properties back also shows that the one not addressed kept its value.
        QCOMPARE(Written([&](TIniLikeFileEngine& e) { inv.Properties->WritePropertyValues(e); }),
                 QStringLiteral("Inverter name=%1\nRegion=%2\n").arg(name, region));
    }

    // The user-setting lines follow the locale's decimal separator and the
    // displayed decimal places.
    void userSettingLines_data() {
        QTest::addColumn<QString>("locale");
        // -1 falls back to the two places of the definition; 1 turns the same 2550 into 25.5.
        QTest::addColumn<int>("displayed");
        QTest::addColumn<QString>("line");
        QTest::newRow("C, as defined") << "C" << -1 << "25.50";
        QTest::newRow("German, as defined") << "de_DE" << -1 << "25,50";
        QTest::newRow("one displayed place") << "C" << 1 << "25.5";
    }
    void userSettingLines() {
        QFETCH(QString, locale);
        QFETCH(int, displayed);
        QFETCH(QString, line);
        QLocale::setDefault(QLocale(locale));
        TSmallInverter inv;
        TInvParam* a001 = inv.Master->Entries().first()->Param;
        a001->EditDesc().DisplayedDecimalPlaces = displayed;
        // Called after the descriptor edit, since the parameter was already created with the old
        // one. The user setting is assigned again afterwards, so the case does not depend on what
        // this call leaves in it.
        a001->InitRuntime();
        a001->UserSetting = RInverterValue::Of(2550);
        const QList<TVGroupEntry*> rows{inv.Master->Entries().first()};
        QCOMPARE(Written([&](TIniLikeFileEngine& e) {
                     WriteUserSettingLines(inv.Master.get(), e, rows);
                 }),
                 line + QLatin1Char('\n'));
    }

private:
    // What the reads of one test reported.
    TTroubleReport m_report;
};

// Runs the cases without a GUI application. The moc include below is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestParamListSections)
#include "tst_ParamListSections.moc"
