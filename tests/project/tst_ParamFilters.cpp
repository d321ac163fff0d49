// Parameter filters: the views a filter file builds on an inverter, the
// headers the menus offer, activation, the user-defined filter and the file
// "Save Parameter Filter" writes.

#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "project/ParamFilters.h"
#include "support/OwnContexts.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// A small drive of a class: a few parameters of several groups, one
// inverter property.
std::unique_ptr<TInverter> LoadInverter(TInverterContext& context, const QTemporaryDir& dir,
                                        const QString& invClass, const QStringList& idents,
                                        const QStringList& hidden = {}) {
    // The text of a definition file. A900 is part of it whatever the caller lists, and it is
    // marked as an inverter property; this is why it turns up in collecting views and stays out of
    // the letter groups.
    QStringList lines{QStringLiteral("Definition for the filter tests"), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=") + invClass,
                      QStringLiteral("region=eu"), QString(), QStringLiteral("[parameter]"),
                      QStringLiteral("identifier=A900"), QStringLiteral("name=en \"property\""),
                      QStringLiteral("inverterproperty=1")};
    // Addresses rise by 2 to match size=2, so the parameters do not overlap. The six of Kt52Params
    // get $0100 to $010a.
    int address = 0x100;
    for (const QString& ident : idents) {
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + ident
              << QStringLiteral("name=en \"%1\"").arg(ident)
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=100");
        address += 2;
    }
    // These carry visible=0 and a default value but no address. The master view holds them as
    // entries and does not show them as rows.
    for (const QString& ident : hidden)
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + ident
              << QStringLiteral("name=en \"%1\"").arg(ident) << QStringLiteral("defaultvalue=3")
              << QStringLiteral("visible=0");
    auto inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context);
    // The file is named after the class, so a second load of the same class in the same folder
    // writes the same name again. Null tells the caller that the definition was not accepted.
    if (!inv->LoadIdf(qvtest::WriteStampedIdf(dir, invClass + QStringLiteral(".idf"), lines)))
        return nullptr;
    return inv;
}

// Listed by letter A, B, F, H, while the views show F, A, B, H. A view that merely kept the order
// of loading would fail the comparisons.
const QStringList Kt52Params{QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003"),
                             QStringLiteral("B001"), QStringLiteral("F001"), QStringLiteral("H003")};

// Puts header and groups into the root element as they are. Nothing is escaped, so a caller that
// needs an ampersand in a name has to write the entity.
QByteArray FilterFile(const QString& header, const QString& groups) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ParameterFilter>\r\n") + header +
            groups + QStringLiteral("</ParameterFilter>\r\n"))
        .toUtf8();
}

// The name is written ahead of the body, so everything in the body acts on the new group. The
// three texts are put in by one arg() call, which does not search the inserted text for place
// markers again.
QString G(const QString& name, const QString& body, const char* tag = "FilterGroup") {
    const QString t = QLatin1String(tag);
    return QStringLiteral("<%1>\r\n<GroupName>%2</GroupName>\r\n%3</%1>\r\n").arg(t, name, body);
}
// Belongs into the body of another group, which then becomes its parent view.
QString S(const QString& name, const QString& body) { return G(name, body, "SubGroup"); }
QString Id(const QString& ident) { return QStringLiteral("<Identifier>%1</Identifier>\r\n").arg(ident); }

// The filter views of the inverter as the user sees them: name, parent,
// hidden mark and the identifiers of the rows in grid order.
QStringList Describe(const TInverter& inv) {
    // One line for each view, for example "Motor <Basic: A003,H003" for Motor under Basic. A
    // hidden view reads "Unknown hidden: ".
    QStringList out;
    for (const auto& view : inv.Groups) {
        // The master view and views of other kinds exist without a filter as well, so they are
        // left out. With no filter active the list is empty.
        if (view.get() == inv.MasterGroup || view->Kind != evgParamGroup)
            continue;
        QString line = view->Name;
        if (view->ParentView)
            line += QStringLiteral(" <") + view->ParentView->Name;
        if (view->Hidden)
            line += QStringLiteral(" hidden");
        QStringList rows;
        // Counts rows and not entries: a parameter the view holds but does not show is missing
        // here. Where that matters a test has to go through Entries().
        for (qsizetype r = 0; r < view->RowCount(); ++r)
            rows << view->RowEntry(r)->Param->Desc().Ident;
        out << line + QStringLiteral(": ") + rows.join(u',');
    }
    return out;
}

} // namespace

// Each case works in temporary folders and on an inverter of its own. The services are shared, and
// so is the context, except in activation().
class tst_ParamFilters : public QObject {
    Q_OBJECT

    // The context of the inverters the cases load without one of their own.
    qvtest::TOwnInverterContext m_inverterContext;

    // The test's services: its inverters' and what the filters report to.
    qvtest::TOwnServices m_own;
    // Refers into m_own, which therefore has to stay declared before it.
    TMainServices& m_services = m_own.services;
    QStringList m_status;

    // The folder and what was written into it are removed when the case ends.
    struct TFolder {
        QTemporaryDir dir;
        // The folder as the filter functions take it.
        QString Path() const { return dir.path() + QLatin1Char('/'); }
        // Returns the path of the written file, ready for LoadParamFilter.
        QString Write(const QString& name, const QByteArray& bytes) { return qvtest::WriteFile(dir, name, bytes); }
    };

private slots:
    void initTestCase() {
        // Connected once for the whole run, so init() just has to empty the list between the
        // cases.
        connect(&m_services, &TMainServices::statusLine, this,
                [this](const QString& t) { m_status << t; });
        connect(&m_services, &TMainServices::logLine, this, [](const QString&) {});
    }
    void init() { m_status.clear(); }

    // The views a filter builds, with the group names and the class result.
    void loadBuildsViews_data() {
        // The column views has the form Describe gives. groupNames lists groups and subgroups in
        // the order of the file, joined by a comma and a blank.
        QTest::addColumn<QString>("invClass");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QStringList>("views");
        QTest::addColumn<QString>("groupNames");

        // Motor names H003 before A003 in the file, yet its rows read A003, H003: the view sorts
        // them.
        QTest::newRow("subgroups name their parent")
            << "KT52" << "<InvClass>KT52</InvClass>\r\n"
            << G("Basic", Id("F001") + S("Motor", Id("H003") + Id("A003")) + S("Rest", Id("B001")))
            << QStringList{"Basic: F001", "Motor <Basic: A003,H003", "Rest <Basic: B001"}
            << "Basic, Motor, Rest";
        // Z999 is no parameter of the inverter, so the group ends up empty. It is made and then
        // hidden, not dropped, and its name still appears among the group names.
        QTest::newRow("empty groups hidden")
            << "KT52" << "<HideEmptyGroups>1</HideEmptyGroups>\r\n"
            << G("Unknown", Id("Z999")) + G("Known", Id("A002"))
            << QStringList{"Unknown hidden: ", "Known: A002"} << "Unknown, Known";
        QTest::newRow("empty groups shown")
            << "KT52" << "<HideEmptyGroups>0</HideEmptyGroups>\r\n" << G("Unknown", Id("Z999"))
            << QStringList{"Unknown: "} << "Unknown";
        // Everything no group took, in the master view's (panel group) order,
        // the inverter property the master view hides too.
        QTest::newRow("collecting view")
            << "KT52" << ""
            << G("Rest", "<CollectsRemainingParams>1</CollectsRemainingParams>\r\n") + G("Mine", Id("A002"))
            << QStringList{"Rest: F001,A001,A003,A900,B001,H003", "Mine: A002"} << "Rest, Mine";
        // "A01" is not taken for A001 in this class, which leaves B001 as the single row.
        QTest::newRow("KT-Q9 identifiers are exact")
            << "KT-Q9" << "<InvClass>KT-Q9</InvClass>\r\n" << G("G", Id("A01") + Id("B001"))
            << QStringList{"G: B001"} << "G";
        // The counterpart of the row above: here the same "A01" does find A001.
        QTest::newRow("other classes find codes")
            << "KT52" << "<InvClass>KT52</InvClass>\r\n" << G("G", Id("A01")) << QStringList{"G: A001"} << "G";
        // A900 begins with the letter too but is an inverter property, so it stays out.
        QTest::newRow("parameters of a letter, not properties")
            << "KT52" << "" << G("A", "<ParamsOfLetter>A</ParamsOfLetter>\r\n")
            << QStringList{"A: A001,A002,A003"} << "A";
        // Elements before a subgroup's name act on the enclosing group.
        QTest::newRow("elements before the name")
            << "KT52" << ""
            << G("Top", QStringLiteral("<SubGroup>\r\n") + Id("A001") +
                            QStringLiteral("<GroupName>Sub</GroupName>\r\n") + Id("B001") +
                            QStringLiteral("</SubGroup>\r\n"))
            << QStringList{"Top: A001", "Sub <Top: B001"} << "Top, Sub";
        // The entity is resolved in the view's name and in the group names alike.
        QTest::newRow("entities decoded")
            << "KT52" << "" << G("R&amp;D", Id("A001")) << QStringList{"R&D: A001"} << "R&D";
    }
    void loadBuildsViews() {
        QFETCH(QString, invClass);
        QFETCH(QString, header);
        QFETCH(QString, groups);
        QFETCH(QStringList, views);
        QFETCH(QString, groupNames);
        TFolder folder;
        QTemporaryDir idfDir;
        // The KT-Q9 drive gets just the two identifiers its row needs, so A001 is there to be
        // missed by "A01".
        auto inv = LoadInverter(m_inverterContext, idfDir, invClass,
                                invClass == u"KT-Q9" ? QStringList{QStringLiteral("A001"), QStringLiteral("B001")}
                                                     : Kt52Params);
        QVERIFY(inv);
        const QString path = folder.Write(QStringLiteral("f.ppf"), FilterFile(header, groups));
        LoadParamFilter(path, inv.get(), m_services);
        QCOMPARE(Describe(*inv), views);
        QCOMPARE(inv->ParamFilter.GroupNames, groupNames);
        // Only the bare file name is kept, though the whole path was given.
        QCOMPARE(inv->ParamFilter.FilterFile, QStringLiteral("f.ppf"));
        QVERIFY(!inv->ParamFilter.Modified);
        // Loading again replaces the views.
        LoadParamFilter(path, inv.get(), m_services);
        // Describe walks over all views of the inverter, so views left from the first load would
        // show as a doubled list.
        QCOMPARE(Describe(*inv), views);
    }

    // The collecting view takes every entry no group took, the master
    // view's hidden entries too (parameters not to be seen stay out of its
    // rows there as well); entries a group took stay out of it.
    void collectingViewTakesHiddenEntries() {
        TFolder folder;
        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params,
                                {QStringLiteral("IDENT_Label"), QStringLiteral("def_version")});
        QVERIFY(inv);
        const TVisualGroup* master = inv->MasterGroup;
        // Makes sure of the starting point: the master view does hold the hidden parameter.
        // Otherwise its arrival in the collecting view would prove nothing.
        QVERIFY(master->IndexOfParam(inv->Params.FindByIdentifier(QStringLiteral("IDENT_Label"))) >= 0);
        // Rest stands before Mine in the file and still must not contain A002. What remains can
        // therefore be worked out only after the last group was read, not while Rest itself is.
        const QString path = folder.Write(
            QStringLiteral("f.ppf"),
            FilterFile("", G("Rest", "<CollectsRemainingParams>1</CollectsRemainingParams>\r\n") +
                               G("Mine", Id("A002") + Id("def_version"))));
        LoadParamFilter(path, inv.get(), m_services);
        // The rows look as if the two hidden parameters did not exist: Mine holds def_version
        // without showing it.
        QCOMPARE(Describe(*inv), (QStringList{"Rest: F001,A001,A003,A900,B001,H003", "Mine: A002"}));
        const TVisualGroup* rest = nullptr;
        for (const auto& view : inv->Groups)
            if (view->Name == QLatin1String("Rest"))
                rest = view.get();
        QVERIFY(rest);
        // Entries instead of rows this time, so the hidden ones count. Both lists are sorted,
        // since the order of entries is not the point here.
        QStringList taken;
        for (const TVGroupEntry* e : rest->Entries())
            taken << e->Param->Desc().Ident;
        taken.sort();
        QStringList expected;
        // Expected is the master view less the two parameters that Mine named.
        for (const TVGroupEntry* e : master->Entries())
            if (e->Param->Desc().Ident != QLatin1String("A002") && e->Param->Desc().Ident != QLatin1String("def_version"))
                expected << e->Param->Desc().Ident;
        expected.sort();
        // Keeps the comparison from passing on two lists that both lack the hidden parameter.
        QVERIFY(expected.contains(QStringLiteral("IDENT_Label")));
        QCOMPARE(taken, expected);
    }

    // A fifth level stops reading; the views made so far stay.
    void fifthLevelStops() {
        TFolder folder;
        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        // Each identifier stands after the opening of L5 in the file: A002 behind it in L4, A003
        // in L3, B001 at the very end in L0. If reading merely skipped L5 and went on, these three
        // would appear as rows.
        const QString deep =
            G("L0", S("L1", S("L2", S("L3", S("L4", S("L5", Id("A001")) + Id("A002")) + Id("A003")))) + Id("B001"));
        LoadParamFilter(folder.Write(QStringLiteral("deep.ppf"), FilterFile(QString(), deep)),
                        inv.get(), m_services);
        QVERIFY(m_status.contains(QStringLiteral("Too many levels in ppf file!")));
        // All five views are there and have no rows. They are not marked hidden, because the
        // header does not ask for empty groups to be hidden.
        QCOMPARE(Describe(*inv),
                 (QStringList{"L0: ", "L1 <L0: ", "L2 <L1: ", "L3 <L2: ", "L4 <L3: "}));
    }

    // The header alone for the menus; exactly one target is given.
    void headerOnly() {
        TFolder folder;
        const QString path = folder.Write(
            QStringLiteral("h.ppf"),
            FilterFile(QStringLiteral("<Name>ABC Groups</Name>\r\n<InvClass>KT63</InvClass>\r\n"
                                      "<DisableEditing>yes</DisableEditing>\r\n<DisableReading>1</DisableReading>\r\n"),
                       G("G", Id("A001"))));
        TPFilterData data;
        // True says that the header offers something to show; the file without name and class
        // further down gives false.
        QVERIFY(LoadParamFilter(path, &data, nullptr, m_services));
        QCOMPARE(data.Name, QStringLiteral("ABC Groups"));
        QCOMPARE(data.InvClass, quint8(eicKT63));
        // Set from the path, not from anything in the header.
        QCOMPARE(data.FilterFile, QStringLiteral("h.ppf"));
        QVERIFY(data.DisableReading);
        QVERIFY(!data.DisableEditing); // "yes" is no Boolean
        // The file does have a group, but with a header as the target the groups are not gathered.
        QVERIFY(data.GroupNames.isEmpty());
        TPFilterData none;
        QVERIFY(!LoadParamFilter(
            folder.Write(QStringLiteral("n.ppf"), FilterFile(QString(), QString())), &none, nullptr,
            m_services));

        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        // The file itself is the good one from above, so the exception can come only from the
        // choice of targets. QFAIL leaves the function by a return and does not reach the handler.
        try {
            LoadParamFilter(path, &data, inv.get(), m_services);
            QFAIL("both targets accepted");
        } catch (const EQvError& e) {
            QCOMPARE(e.message(), QStringLiteral("Internal error 44356"));
        }
        try {
            LoadParamFilter(path, nullptr, nullptr, m_services);
            QFAIL("no target accepted");
        } catch (const EQvError& e) {
            // The message differs from that for two targets, so the test can tell the two mistakes
            // apart.
            QCOMPARE(e.message(), QStringLiteral("Internal error 356667"));
        }
    }

    void activation() {
        TFolder folder;
        QTemporaryDir idfDir;
        // A context of its own, because its trouble report is counted at the end and other cases
        // must not add to it. It is declared before the inverter, which uses it until destroyed.
        TInverterContext context{m_own.services};
        auto inv = LoadInverter(context, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        folder.Write(QStringLiteral("one.ppf"), FilterFile(QStringLiteral("<Name>One</Name>\r\n"), G("G", Id("A001"))));
        // Windows that show the inverter's views learn of each change.
        QSignalSpy viewsChanged(inv->Notifier(), &TInverterNotifier::ViewsChanged);
        // Takes the folder, with its closing slash, and the bare file name, unlike
        // LoadParamFilter, which takes a whole path.
        ActivateParamFilter(folder.Path(), inv.get(), QStringLiteral("one.ppf"), m_services);
        // At least one signal is asked for. How many an activation sends is left open.
        QVERIFY(!viewsChanged.isEmpty());
        QCOMPARE(Describe(*inv), QStringList{"G: A001"});
        QCOMPARE(inv->ParamFilter.Name, QStringLiteral("One"));

        // A missing file: reported, no filter views, the filter data kept.
        m_status.clear();
        // Emptied so that the next check sees the second activation alone.
        viewsChanged.clear();
        ActivateParamFilter(folder.Path(), inv.get(), QStringLiteral("gone.ppf"), m_services);
        QVERIFY(!viewsChanged.isEmpty());
        QCOMPARE(m_status, QStringList{"Parameter filter not found: \"gone.ppf\", to be activated on Inverter \"" +
                                       inv->GetDisplayName() + "\""});
        QVERIFY(Describe(*inv).isEmpty());
        // The name of the former filter remains although its views are gone.
        QCOMPARE(inv->ParamFilter.Name, QStringLiteral("One"));
        // Removing the filter's views must leave the master view, which is the first in the list.
        QCOMPARE(inv->MasterGroup, inv->Groups.front().get());

        // A file that gives nothing to read: an empty filter named after it.
        folder.Write(QStringLiteral("empty.ppf"), QByteArray());
        // Cleared so that the count of 1 below is the empty file's alone.
        context.TroubleReport().Clear();
        LoadParamFilter(folder.dir.filePath(QStringLiteral("empty.ppf")), inv.get(), m_services);
        QVERIFY(Describe(*inv).isEmpty());
        // With no name to read, the file name takes its place, which replaces "One" from before.
        QCOMPARE(inv->ParamFilter.Name, QStringLiteral("empty.ppf"));
        QCOMPARE(context.TroubleReport().ErrorCount(), 1);
    }

    // Hiding all parameters hides the master view until another filter comes.
    void hideAllParams() {
        TFolder folder;
        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        folder.Write(QStringLiteral("hide.ppf"),
                     FilterFile(QStringLiteral("<HideAllParams>1</HideAllParams>\r\n"), G("G", Id("A001"))));
        ActivateParamFilter(folder.Path(), inv.get(), QStringLiteral("hide.ppf"), m_services);
        QVERIFY(inv->MasterGroup->Hidden);
        // An empty file name means no filter: the earlier one is taken off and nothing is loaded.
        ActivateParamFilter(folder.Path(), inv.get(), QString(), m_services);
        QVERIFY(!inv->MasterGroup->Hidden);
    }

    // Which filters the menus offer an inverter.
    void offered_data() {
        // The expected files are in the order in which they are offered, which the comparison
        // checks too.
        QTest::addColumn<QString>("invClass");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("KT52") << "KT52" << QStringList{"ANY.PPF", "kt52.ppf"};
        QTest::newRow("KT-Q9 takes no any-class filter") << "KT-Q9" << QStringList{"q9.ppf"};
    }
    void offered() {
        QFETCH(QString, invClass);
        QFETCH(QStringList, files);
        TFolder folder;
        folder.Write(QStringLiteral("ANY.PPF"),
                     FilterFile(QStringLiteral("<InvClassAnyOfStyle_A123>1</InvClassAnyOfStyle_A123>\r\n"), QString()));
        // Of the five files, this one and ANY.PPF suit a KT52. The capital letters of the other's
        // extension do not shut it out.
        folder.Write(QStringLiteral("kt52.ppf"), FilterFile(QStringLiteral("<InvClass>KT52</InvClass>\r\n"), QString()));
        folder.Write(QStringLiteral("q9.ppf"), FilterFile(QStringLiteral("<InvClass>KT-Q9</InvClass>\r\n"), QString()));
        // Names neither a class nor the any-class mark, so neither of the two drives is offered
        // it.
        folder.Write(QStringLiteral("noclass.ppf"), FilterFile(QString(), QString()));
        // Its class would fit a KT52; the extension alone keeps it out.
        folder.Write(QStringLiteral("other.txt"), FilterFile(QStringLiteral("<InvClass>KT52</InvClass>\r\n"), QString()));
        QTemporaryDir idfDir;
        // One parameter will do, since the expected lists differ by class.
        auto inv = LoadInverter(m_inverterContext, idfDir, invClass, {QStringLiteral("A001")});
        QVERIFY(inv);
        QStringList got;
        for (const TPFilterData& f : OfferedParamFilters(folder.Path(), *inv))
            got << f.FilterFile;
        QCOMPARE(got, files);
    }

    void userDefined() {
        TFolder folder;
        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        // The inverter has no filter at this point. Adding a group appends the view and turns the
        // filter data into the user-defined one, marked as modified.
        TVisualGroup* view = AddNewParamGroup(inv.get());
        QVERIFY(view);
        QCOMPARE(inv->Groups.back().get(), view);
        QCOMPARE(view->Kind, evgParamGroup);
        QCOMPARE(inv->ParamFilter.Name, QStringLiteral("User defined"));
        QCOMPARE(inv->ParamFilter.FilterFile, QStringLiteral("UserDefined.ppf"));
        QVERIFY(inv->ParamFilter.Modified);
        // Nothing is written until the user saves.
        EnsureUserDefinedFilter();
        QVERIFY(QDir(folder.dir.path()).entryList(QDir::Files).isEmpty());
    }

    // Saved groups come back as they were; the file is the golden one and
    // plain XML.
    void saveAndLoad() {
        TFolder folder;
        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        // Rest collects the remaining parameters and also names A001 itself, so saving has to keep
        // both kinds of content apart.
        folder.Write(QStringLiteral("start.ppf"),
                     FilterFile(QStringLiteral("<HideEmptyGroups>1</HideEmptyGroups>\r\n"),
                                G("Basic", Id("F001") + S("Motor", Id("H003"))) +
                                    G("Rest", "<CollectsRemainingParams>1</CollectsRemainingParams>\r\n" + Id("A001"))));
        ActivateParamFilter(folder.Path(), inv.get(), QStringLiteral("start.ppf"), m_services);
        // Added on top of a loaded filter, so the saved file must carry the groups read from
        // start.ppf as well as this one.
        TVisualGroup* mine = AddNewParamGroup(inv.get());
        // The three characters that XML reserves. Written without escaping they would break the
        // file for the reader below.
        mine->Name = QStringLiteral("Mine <&>");
        mine->AddParam(inv->Params.FindByIdentifier(QStringLiteral("A002")));
        // A001 belongs to Rest already; a parameter may stand in more than one group.
        mine->AddParam(inv->Params.FindByIdentifier(QStringLiteral("A001")));
        // Describe does not show this mark, so it is the comparison with the golden file that
        // covers it.
        mine->ActualSettingsView = true;
        const QStringList before = Describe(*inv);

        // With false the file name of the user-defined filter is used; with true, as in
        // saveRefused, the file is named after the filter.
        QVERIFY(SaveInverterParamFilter(folder.Path(), inv.get(), false, m_services));
        QVERIFY(!inv->ParamFilter.Modified);
        const QString saved = folder.dir.filePath(QStringLiteral("UserDefined.ppf"));
        // Compared byte for byte, so line ends and the order of the elements count as well.
        QCOMPARE(qvtest::ReadBytes(saved), qvtest::ReadBytes(qvtest::Fixture(QStringLiteral("filters/UserDefined.ppf"))));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A second reader, independent of the filter code: the golden comparison alone would not
        // show that the file is well-formed.
        QXmlStreamReader xml(&file);
        int groups = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                (xml.name() == u"FilterGroup" || xml.name() == u"SubGroup"))
                ++groups;
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Basic, its subgroup Motor, Rest and the new group make four.
        QCOMPARE(groups, 4);

        auto again = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        ActivateParamFilter(folder.Path(), again.get(), QStringLiteral("UserDefined.ppf"),
                            m_services);
        // The hidden marks, parents and order of the views must also survive the way through the
        // file.
        QCOMPARE(Describe(*again), before);
        QCOMPARE(again->ParamFilter.Name, QStringLiteral("User defined"));
        // Written for the inverter's class, so it is offered to it.
        QCOMPARE(OfferedParamFilters(folder.Path(), *again).size(), 1);
        // start.ppf lies in the same folder but names no class, so the saved file is the one that
        // is offered.
        QCOMPARE(OfferedParamFilters(folder.Path(), *again).front().FilterFile, QStringLiteral("UserDefined.ppf"));
    }

    // Nothing written: the modified mark stays; a shipped file is never replaced.
    void saveRefused() {
        TFolder folder;
        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        AddNewParamGroup(inv.get());
        // A path below an ordinary file: nothing can be created there, which makes the writing
        // fail without touching access rights.
        const QString notAFolder = folder.Write(QStringLiteral("afile"), "x") + QLatin1Char('/');
        QVERIFY(!SaveInverterParamFilter(notAFolder, inv.get(), false, m_services));
        // The mark has to survive a failed save, or the user's changes would pass for saved.
        QVERIFY(inv->ParamFilter.Modified);
        QVERIFY(m_status.last().startsWith(QStringLiteral("Parameter filter not saved: ")));

        const QByteArray shipped = FilterFile(QStringLiteral("<Name>Strukturiert</Name>\r\n"), QString());
        folder.Write(QStringLiteral("Strukturiert.ppf"), shipped);
        // Differs from the shipped file just in the first letter. Where file names are compared
        // exactly, a plain look for "strukturiert.ppf" would find nothing, so the refusal has to
        // ignore case.
        inv->ParamFilter.Name = QStringLiteral("strukturiert");
        QVERIFY(!SaveInverterParamFilter(folder.Path(), inv.get(), true, m_services));
        QCOMPARE(qvtest::ReadBytes(folder.dir.filePath(QStringLiteral("Strukturiert.ppf"))), shipped);
        QVERIFY(inv->ParamFilter.Modified);
        // Another name gets a file of its own.
        inv->ParamFilter.Name = QStringLiteral("Pumps 2");
        QVERIFY(SaveInverterParamFilter(folder.Path(), inv.get(), true, m_services));
        QVERIFY(QFileInfo::exists(folder.dir.filePath(QStringLiteral("Pumps 2.ppf"))));
        // A save under the filter's name also makes the new file the filter's file: "Pumps 2"
        // gives "Pumps 2.ppf".
        QCOMPARE(inv->ParamFilter.FilterFile, QStringLiteral("Pumps 2.ppf"));
    }

    // First start: the shipped filters are copied when missing, kept when there.
    void installShipped() {
        QTemporaryDir to;
        const QByteArray mine = FilterFile(QStringLiteral("<Name>Mine</Name>\r\n"), QString());
        // Stands for a file the user already has under a shipped name. Its content differs, so an
        // overwrite would show.
        qvtest::WriteFile(to, QStringLiteral("Strukturiert.ppf"), mine);
        InstallShippedParamFilters(QStringLiteral(QV_SOURCE_DATA_DIR "/ParameterFilters"), to.path());
        // The missing file arrives as an exact copy, not as something read and written anew.
        QCOMPARE(qvtest::ReadBytes(to.filePath(QStringLiteral("ABCGroups.ppf"))),
                 qvtest::ReadBytes(QStringLiteral(QV_SOURCE_DATA_DIR "/ParameterFilters/ABCGroups.ppf")));
        QCOMPARE(qvtest::ReadBytes(to.filePath(QStringLiteral("Strukturiert.ppf"))), mine);
    }

    // The shipped filters fit a KT52 drive.
    void shippedFilters() {
        TFolder folder;
        InstallShippedParamFilters(QStringLiteral(QV_SOURCE_DATA_DIR "/ParameterFilters"), folder.dir.path());
        QTemporaryDir idfDir;
        auto inv = LoadInverter(m_inverterContext, idfDir, QStringLiteral("KT52"), Kt52Params);
        QVERIFY(inv);
        // Another shipped filter that suits this class raises this number.
        QCOMPARE(OfferedParamFilters(folder.Path(), *inv).size(), 2);
        ActivateParamFilter(folder.Path(), inv.get(), QStringLiteral("ABCGroups.ppf"), m_services);
        QCOMPARE(inv->ParamFilter.Name, QStringLiteral("ABC Groups"));
        // The drive has no parameter of the letters d, C or P, so those three groups are empty and
        // hidden. A900 is missing from the group of letter A because it is an inverter property.
        QCOMPARE(Describe(*inv), (QStringList{"d - Monitor hidden: ", "F - Basic: F001", "A - Standard: A001,A002,A003",
                                              "B - Fine tuning: B001", "C - Terminals hidden: ", "H - Motor: H003",
                                              "P - Options hidden: "}));
        ActivateParamFilter(folder.Path(), inv.get(), QStringLiteral("Strukturiert.ppf"),
                            m_services);
        // The seven views before are gone and five have come. Empty groups stay visible with this
        // filter, and its last group takes what is left over, A900 included.
        QCOMPARE(Describe(*inv),
                 (QStringList{"Start-up: ", "Setpoint and run command <Start-up: F001,A001,A002",
                              "Ramps <Start-up: ", "Motor: A003,H003", "Other parameters: A900,B001"}));
    }
};

// Runs with a core application and no display, which suffices because the cases work on view data
// and not on windows.
QTEST_GUILESS_MAIN(tst_ParamFilters)
#include "tst_ParamFilters.moc"
