#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// An inverter with a few parameters, looked up by identifier.
class TFakeInverter : public TParamOwner {
public:
    bool RunScript(const QString&, TExecFlow*, TInvParam*, int) override { return true; }
    TInvParam* FindParam(const QString& ident) const override {
        const auto it = params.find(ident.toUpper());
        return it == params.end() ? nullptr : it->second.get();
    }
    // "A001" or "-A001" for a parameter that is not visible.
    TInvParam* Add(const QString& entry) {
        const bool hidden = entry.startsWith('-');
        const QString ident = hidden ? entry.mid(1) : entry;
        auto p = std::make_unique<TInvParam>(this);
        p->EditDesc().Ident = ident;
        p->EditDesc().Visible = !hidden;
        TInvParam* raw = p.get();
        params[ident.toUpper()] = std::move(p);
        return raw;
    }
    // The services its parameters reach the user through: the test's when
    // it sets them, else idle ones of its own.
    TMainServices& Services() const override { return UserServices ? *UserServices : m_services; }
    TMainServices* UserServices = nullptr;
    std::map<QString, std::unique_ptr<TInvParam>> params;

private:
    mutable TMainServices m_services;
};

QStringList Idents(const QList<TVGroupEntry*>& entries) {
    QStringList list;
    for (const TVGroupEntry* e : entries)
        list << e->Param->Desc().Ident;
    return list;
}

QStringList GridOrder(const TVisualGroup& view) {
    QStringList list;
    for (TVGroupEntry* e = view.FirstEntry(); e; e = view.NextEntry(e))
        list << e->Param->Desc().Ident;
    return list;
}

const QList<int> StandardColumns{ehiIdentifier, ehiName, ehiDefault, ehiOFFLineEdit,
                                 ehiActualValue};

// A master view that adds in bulk, and parameters of its own to add to it.
struct TBulkView {
    explicit TBulkView(bool panelOrder) {
        view.PanelOrder = panelOrder;
        view.BulkAdd = true;
    }
    void Add(const QString& ident) {
        params.push_back(std::make_unique<TInvParam>(&inv));
        params.back()->EditDesc().Ident = ident;
        view.AddParam(params.back().get());
    }
    TFakeInverter inv;
    qvtest::TOwnViewContext views;
    TVisualGroup view{StandardColumns, &inv, evgMaster, views};
    std::vector<std::unique_ptr<TInvParam>> params;
};

} // namespace

class TestVisualGroup : public QObject {
    Q_OBJECT

    // The context of the views the cases make.
    qvtest::TOwnViewContext m_views;

private slots:
    // A parameter group keeps its inverter's master-view order whatever the
    // order of the calls.
    void groupKeepsMasterOrder_data() {
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("A002 A001 F001") << QStringList{"A002", "A001", "F001"};
        QTest::newRow("F001 A002 A001") << QStringList{"F001", "A002", "A001"};
        QTest::newRow("A001 F001 A002") << QStringList{"A001", "F001", "A002"};
    }
    void groupKeepsMasterOrder() {
        QFETCH(QStringList, calls);
        TFakeInverter inv;
        for (const char* id : {"F001", "A001", "A002"})
            inv.Add(id);
        TVisualGroup master(StandardColumns, &inv, evgMaster, m_views);
        for (const char* id : {"F001", "A001", "A002"})
            master.AddParam(inv.FindParam(id));
        TVisualGroup group(StandardColumns, &inv, evgParamGroup, m_views);
        for (const QString& id : calls)
            group.AddParam(inv.FindParam(id));
        QCOMPARE(Idents(group.Entries()), QStringList({"F001", "A001", "A002"}));
    }

    // Each context keeps the live views that ask it: a walk over one
    // context's views sees none of another's, a group takes the order of
    // its own context's master view, and views that outlive their context
    // are let go of it and go without it.
    void viewsBelongToTheirContext() {
        TFakeInverter inv;
        for (const char* id : {"F001", "A001"})
            inv.Add(id);
        TMainServices services;
        auto first = std::make_unique<TViewContext>(services);
        TViewContext second{services};
        TVisualGroup master(StandardColumns, &inv, evgMaster, *first);
        for (const char* id : {"F001", "A001"})
            master.AddParam(inv.FindParam(id));
        TVisualGroup group(StandardColumns, &inv, evgParamGroup, *first);
        TVisualGroup stranger(StandardColumns, &inv, evgParamGroup, second);
        for (const char* id : {"A001", "F001"}) {
            group.AddParam(inv.FindParam(id));
            stranger.AddParam(inv.FindParam(id));
        }
        QCOMPARE(Idents(group.Entries()), QStringList({"F001", "A001"}));
        // No master view in its context: the order of the calls.
        QCOMPARE(Idents(stranger.Entries()), QStringList({"A001", "F001"}));
        const auto walked = [](const TViewContext& context) {
            QList<TVisualGroup*> views;
            ForEachParamGroup(context, [&views](void*, TVisualGroup* view) { views << view; }, nullptr);
            return views;
        };
        QVERIFY(walked(*first) == (QList<TVisualGroup*>{&master, &group}));
        QVERIFY(walked(second) == QList<TVisualGroup*>{&stranger});
        first.reset();
        QVERIFY(!master.HasContext());
        QVERIFY(!group.HasContext());
        QVERIFY(stranger.HasContext());
        QVERIFY(walked(second) == QList<TVisualGroup*>{&stranger});
    }

    // Rows follow the identifier column in operating-panel group order; a
    // view without it keeps insertion order; bulk adds wait for Resort.
    void gridOrder_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("master by panel order")
            << int(evgMaster) << false << QStringList{"d001", "F001", "F002", "A001"};
        QTest::newRow("property view as added")
            << int(evgProperties) << false << QStringList{"A001", "F002", "d001", "F001"};
        QTest::newRow("monitor view as added")
            << int(evgMonitor) << false << QStringList{"A001", "F002", "d001", "F001"};
        QTest::newRow("bulk add until resort")
            << int(evgMaster) << true << QStringList{"A001", "F002", "d001", "F001"};
    }
    void gridOrder() {
        QFETCH(int, kind);
        QFETCH(bool, bulk);
        QFETCH(QStringList, order);
        TFakeInverter inv;
        const QList<int> columns =
            kind == evgProperties ? QList<int>{ehiGenProperty, ehiGenValue} : StandardColumns;
        TVisualGroup view(columns, &inv, Enum_VGroupKind(kind), m_views);
        view.BulkAdd = bulk;
        for (const char* id : {"A001", "F002", "d001", "F001"})
            view.AddParam(inv.Add(id));
        QCOMPARE(GridOrder(view), order);
        if (bulk) {
            view.Resort();
            QCOMPARE(GridOrder(view), QStringList({"d001", "F001", "F002", "A001"}));
        }
    }

    // Resort: empty identifiers first, long ones last, rows that compare
    // equal (case only) keep the order they were added in; identifiers with
    // other than ASCII characters sort among the others.
    void resortMixedIdentifiers_data() {
        QTest::addColumn<bool>("panelOrder");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("panel order")
            << true
            << QStringList{"", "D01", "Ä01", "d001", "F001", "A01", "a001", "A001", "A002",
                           "Ü001", "IDENT_Ab", "ident_aB"};
        QTest::newRow("alphabetic")
            << false
            << QStringList{"", "A01", "a001", "A001", "A002", "D01", "Ä01", "d001", "F001",
                           "Ü001", "IDENT_Ab", "ident_aB"};
    }
    void resortMixedIdentifiers() {
        QFETCH(bool, panelOrder);
        QFETCH(QStringList, order);
        TBulkView b(panelOrder);
        for (const char* id : {"A002", "a001", "Ä01", "IDENT_Ab", "F001", "A001", "", "ident_aB",
                               "d001", "A01", "Ü001", "D01"})
            b.Add(QString::fromUtf8(id));
        b.view.Resort();
        QCOMPARE(GridOrder(b.view), order);
    }

    // A long grid sorts as the parameters compare, equal ones (case only)
    // keeping the order they were added in, in both orders.
    void resortManyRows_data() {
        QTest::addColumn<bool>("panelOrder");
        QTest::newRow("panel order") << true;
        QTest::newRow("alphabetic") << false;
    }
    void resortManyRows() {
        QFETCH(bool, panelOrder);
        TBulkView b(panelOrder);
        // Letters of both cases, numbers from 1 to 3 digits, each identifier
        // twice (once in the other case), added in a scrambled order.
        const QString letters = QStringLiteral("dFACPbhuE");
        for (int i = 0; i < 600; ++i) {
            const int k = (i * 337) % 600;
            QString ident = letters[k / 2 % letters.size()] + QString::number(k / 2 * 7 % 999);
            if (k % 2)
                ident = ident.toLower() == ident ? ident.toUpper() : ident.toLower();
            b.Add(ident);
        }
        std::vector<TInvParam*> expected;
        for (const auto& p : b.params)
            expected.push_back(p.get());
        std::stable_sort(expected.begin(), expected.end(), [&](TInvParam* a, TInvParam* b) {
            return CompareParamsForSort(a, b, !panelOrder) < 0;
        });
        b.view.Resort();
        QStringList want;
        for (const TInvParam* p : expected)
            want << p->Desc().Ident;
        QCOMPARE(GridOrder(b.view), want);
    }

    // A parameter that is not visible has an entry but no row.
    void hiddenParameter() {
        TFakeInverter inv;
        TVisualGroup view(StandardColumns, &inv, evgMaster, m_views);
        TInvParam* hidden = inv.Add("-A002");
        view.AddParam(inv.Add("A001"));
        TVGroupEntry* entry = view.AddParam(hidden);
        view.AddParam(inv.Add("A003"));
        QVERIFY(entry);
        QCOMPARE(view.Count(), 3);
        QCOMPARE(view.FindEntry(hidden), entry);
        QCOMPARE(GridOrder(view), QStringList({"A001", "A003"}));
        QCOMPARE(view.VisibleParams().size(), 2);
        QCOMPARE(view.FindEntryByName("A002"), nullptr);
        QCOMPARE(view.FindEntryByName("a3")->Param->Desc().Ident, QStringLiteral("A003"));
    }

    void addRemove() {
        TFakeInverter inv;
        TVisualGroup view(StandardColumns, &inv, evgMaster, m_views);
        TInvParam* a = inv.Add("A001");
        TInvParam* b = inv.Add("B001");
        QVERIFY(view.AddParam(a));
        QCOMPARE(view.AddParam(a), nullptr);
        QCOMPARE(view.AddParam(nullptr), nullptr);
        view.AddParam(b);
        QCOMPARE(view.Count(), 2);
        QCOMPARE(view.IndexOfParam(b), 1);
        view.RemoveEntry(view.FindEntry(a));
        QCOMPARE(view.IndexOfParam(a), -1);
        QCOMPARE(view.FindEntry(a), nullptr);
        QCOMPARE(view.FindEntry(b)->Param, b);
        QCOMPARE(GridOrder(view), QStringList{"B001"});
        QVERIFY(view.AddParam(a));
        QCOMPARE(GridOrder(view), (QStringList{"A001", "B001"}));
        view.Clear();
        QCOMPARE(view.Count(), 0);
        QCOMPARE(view.FirstEntry(), nullptr);
        QCOMPARE(view.FindEntry(b), nullptr);
    }

    // RowOf answers each row's place however the rows came and went (added
    // out of order, removed from the middle, re-sorted), and -1 for
    // an entry without a row or of another view.
    void rowOfFollowsChanges() {
        TFakeInverter inv;
        TVisualGroup view(StandardColumns, &inv, evgMaster, m_views);
        TVisualGroup other(StandardColumns, &inv, evgMaster, m_views);
        auto rowsRight = [&view] {
            for (qsizetype r = 0; r < view.RowCount(); ++r)
                if (view.RowOf(view.RowEntry(r)) != r)
                    return false;
            return true;
        };
        QList<TInvParam*> params;
        for (const char* id : {"C001", "A001", "B002", "A010", "B001"})
            params << inv.Add(QLatin1String(id));
        for (TInvParam* p : params)
            view.AddParam(p);
        QCOMPARE(GridOrder(view), (QStringList{"A001", "A010", "B001", "B002", "C001"}));
        QVERIFY(rowsRight());
        QCOMPARE(view.RowOf(view.FindEntry(params[4])), 2);

        view.RemoveEntry(view.FindEntry(params[3])); // A010, row 1
        QVERIFY(rowsRight());
        QCOMPARE(view.RowOf(view.FindEntry(params[0])), 3); // C001 moved up

        TInvParam* hidden = inv.Add("-A005");
        TVGroupEntry* noRow = view.AddParam(hidden, false);
        QVERIFY(noRow);
        QCOMPARE(view.RowOf(noRow), -1);
        view.AddParam(inv.Add("A002"));
        QCOMPARE(GridOrder(view), (QStringList{"A001", "A002", "B001", "B002", "C001"}));
        QVERIFY(rowsRight());

        TVGroupEntry* foreign = other.AddParam(params[1]);
        QCOMPARE(other.RowOf(foreign), 0);
        QCOMPARE(view.RowOf(foreign), -1);
        QCOMPARE(view.RowOf(nullptr), -1);
    }

    void columns_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("given");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("monitor") << int(evgMonitor) << QList<int>{0, 3, 4, 5} << QList<int>{53, 5};
        QTest::newRow("preview without status")
            << int(evgPreview) << QList<int>{0, 6, 4} << QList<int>{0, 4};
        QTest::newRow("master as given")
            << int(evgMaster) << QList<int>{15, 0, 6} << QList<int>{15, 0, 6};
    }
    void columns() {
        QFETCH(int, kind);
        QFETCH(QList<int>, given);
        QFETCH(QList<int>, shown);
        TVisualGroup view(given, nullptr, Enum_VGroupKind(kind), m_views);
        QCOMPARE(view.Columns(), shown);
    }

    // The walk yields a parameter after the parameters whose ChangeUS
    // procedures include it, each entry once, also through cycles.
    void dependencyWalk_data() {
        QTest::addColumn<QStringList>("params");    // in grid order
        QTest::addColumn<QStringList>("changedBy"); // "X:Y" X is in Y's ChangeUS
        QTest::addColumn<QStringList>("order");
        QTest::newRow("no dependencies") << QStringList{"A001", "A002", "A003"} << QStringList{}
                                         << QStringList{"A001", "A002", "A003"};
        QTest::newRow("later parameter first")
            << QStringList{"A001", "A002", "A003"} << QStringList{"A001:A003"}
            << QStringList{"A003", "A001", "A002"};
        QTest::newRow("chain") << QStringList{"A001", "A002", "A003"}
                               << QStringList{"A001:A002", "A002:A003"}
                               << QStringList{"A003", "A002", "A001"};
        QTest::newRow("cycle") << QStringList{"A001", "A002"}
                               << QStringList{"A001:A002", "A002:A001"}
                               << QStringList{"A002", "A001"};
        QTest::newRow("dependency outside the view")
            << QStringList{"A001", "A002"} << QStringList{"A001:F009"}
            << QStringList{"A001", "A002"};
        QTest::newRow("hidden entry not walked")
            << QStringList{"A001", "-A002"} << QStringList{"A001:A002"} << QStringList{"A001"};
    }
    void dependencyWalk() {
        QFETCH(QStringList, params);
        QFETCH(QStringList, changedBy);
        QFETCH(QStringList, order);
        TFakeInverter inv;
        TVisualGroup view(QList<int>{ehiName}, &inv, evgParamGroup, m_views); // no sorting: rows as added
        for (const QString& p : params)
            view.AddParam(inv.Add(p));
        for (const QString& pair : changedBy) {
            const QStringList xy = pair.split(':');
            TInvParam* y = inv.FindParam(xy[1]) ? inv.FindParam(xy[1]) : inv.Add(xy[1]);
            inv.FindParam(xy[0])->EditLinks().MySelfIncludedInToChangeUSScripts.append(y);
        }
        for (int round = 0; round < 2; ++round) {
            view.ResetDependencyWalk();
            QStringList walked;
            bool unknown = true;
            TVGroupEntry* entry = nullptr;
            while (view.NextInDependencyOrder(0, unknown, entry)) {
                QVERIFY(entry);
                QVERIFY(!unknown);
                walked << entry->Param->Desc().Ident;
                QVERIFY(walked.size() <= params.size());
            }
            QCOMPARE(entry, nullptr);
            QCOMPARE(walked, order);
        }
    }

    // A walk that cannot start reports an error box and ends.
    void walkErrors_data() {
        QTest::addColumn<bool>("withInverter");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("status");
        QTest::newRow("no inverter")
            << false << QString() << "Cannot add Parameters if Target Inverter-class is unknown";
        QTest::newRow("unknown identifier") << true << "X999"
                                            << "Lookedfor param my not be nil (X999)";
    }
    void walkErrors() {
        QFETCH(bool, withInverter);
        QFETCH(QString, identifier);
        QFETCH(QString, status);
        TFakeInverter inv;
        qvtest::TOwnServices own;
        TMainServices& services = own.services;
        inv.UserServices = &services;
        TViewContext views{services};
        TVisualGroup view(StandardColumns, withInverter ? &inv : nullptr, evgMaster, views);
        view.AddParam(inv.Add("A001"));
        QStringList lines, boxes;
        qvtest::TScriptedPrompt prompt(services);
        auto listener = std::make_unique<QObject>();
        connect(&services, &TMainServices::statusLine, listener.get(),
                [&](const QString& t) { lines << t; });
        prompt.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked& q) {
            boxes << q.Text;
            return IDOK;
        });
        bool unknown = true;
        TVGroupEntry* entry = view.FirstEntry();
        const bool more = view.NextInDependencyOrder(0, unknown, entry, identifier);
        listener.reset();
        QVERIFY(!more);
        QCOMPARE(entry, nullptr);
        QCOMPARE(lines, QStringList{status});
        QCOMPARE(boxes, QStringList{status});
    }

    // Compare calls without a source or compare mode leave a view as it is;
    // nil does nothing.
    void notAvailableYet() {
        TVisualGroup view(StandardColumns, nullptr, evgMaster, m_views);
        view.SetCompareColumns(nullptr);
        QCOMPARE(view.Columns(), StandardColumns);
        view.UpdateCompareHeader();
        QCOMPARE(view.CompareGlyph(ehiOFFLineEdit), 0);
        view.SelectParam(nullptr); // nil does nothing
        QCOMPARE(view.AddTemplateRow(nullptr), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestVisualGroup)
#include "tst_VisualGroup.moc"
