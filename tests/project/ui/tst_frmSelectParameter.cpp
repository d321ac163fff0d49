// "Select parameter" as the user sees it: a tree of the inverters with
// their regular, visible parameters (only the writable ones for a template),
// in the parameters' sort order; several picked and handed back with OK,
// which needs at least one parameter.

#include "project/ui/frmSelectParameter.h"

#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

QStringList Definition() {
    QStringList lines{QStringLiteral("[inverter]"), QStringLiteral("class=KT52"), QStringLiteral("region=eu")};
    auto param = [&lines](const char* ident, const char* address, const QStringList& more) {
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"Name ") + QLatin1String(ident) + QLatin1Char('"')
              << QStringLiteral("address=") + QLatin1String(address) << QStringLiteral("size=2") << more;
    };
    param("IDENT_Label", "$0202",
          {QStringLiteral("displaykind=MenuOnly"), QStringLiteral("valuestrings=1:\"KT52-004\""),
           QStringLiteral("inverterproperty=1")});
    param("F002", "$0100", {});
    param("A002", "$0102", {});
    param("A001", "$0104", {});
    param("d001", "$0106", {QStringLiteral("accesstype=Readonly")});
    param("A009", "$0108", {QStringLiteral("visible=0")});
    return lines;
}

QStringList Texts(const QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0).section(QStringLiteral("  -  "), 0, 0);
    return texts;
}

struct TScene {
    QTemporaryDir dir;
    qvtest::TOwnInverterContext context;
    TInverterCollection inverters;
    TInverter* first = nullptr;
    TInverter* second = nullptr;
    TScene() {
        const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT52.idf"), Definition());
        for (const char* name : {"Press", "Fan"}) {
            auto inv = std::make_unique<TInverter>(QLatin1String(name), false, nullptr, context);
            if (!inv->LoadIdf(idf))
                qFatal("definition did not load");
            (first ? second : first) = inverters.Add(std::move(inv));
        }
        inverters.Add(std::make_unique<TInverter>(QStringLiteral("Buffer"), true, nullptr, context));
    }
};

} // namespace

class tst_frmSelectParameter : public QObject {
    Q_OBJECT
private slots:
    void lists_data();
    void lists();
    void okNeedsAParameter();
};

void tst_frmSelectParameter::lists_data() {
    QTest::addColumn<bool>("oneInverter");
    QTest::addColumn<bool>("readWrite");
    QTest::addColumn<int>("inverterNodes");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("expanded");
    // All inverters but the auxiliary one, neither expanded; no inverter
    // property, no hidden parameter. (ATWIZ_H01 and KPX_DISPLAY_READ are
    // the program's own parameters of every inverter.)
    QTest::newRow("all") << false << false << 2
                         << QStringList{"d001", "F002", "A001", "A002", "ATWIZ_H01", "KPX_DISPLAY_READ"} << false;
    // From a template: one inverter, expanded, writable parameters only.
    QTest::newRow("template") << true << true << 1
                              << QStringList{"F002", "A001", "A002", "ATWIZ_H01", "KPX_DISPLAY_READ"} << true;
}

void tst_frmSelectParameter::lists() {
    QFETCH(bool, oneInverter);
    QFETCH(bool, readWrite);
    QFETCH(int, inverterNodes);
    QFETCH(QStringList, params);
    QFETCH(bool, expanded);
    TScene scene;
    TfrmSelectParameter dialog(&scene.inverters);
    dialog.Inverter = oneInverter ? scene.second : nullptr;
    dialog.ReadWriteOnly = readWrite;
    dialog.show();
    QTreeWidget* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("vStringTree"));
    QVERIFY(tree);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(tree->topLevelItemCount(), inverterNodes);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QCOMPARE(top->text(0), (oneInverter ? scene.second : scene.first)->GetCaption());
    if (!oneInverter)
        QCOMPARE(tree->topLevelItem(1)->text(0), scene.second->GetCaption());
    QCOMPARE(top->isExpanded(), expanded);
    // Sorted as the parameters sort (group order: monitors first; or the
    // operating panel's order), whatever the definition's order.
    QStringList sorted = Texts(top);
    QCOMPARE(QSet<QString>(sorted.begin(), sorted.end()), QSet<QString>(params.begin(), params.end()));
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        TInvParam* a = scene.first->FindParam(sorted[i - 1]);
        TInvParam* b = scene.first->FindParam(sorted[i]);
        QVERIFY2(CompareParamsForSort(a, b, !readWrite) <= 0, qPrintable(sorted.join(u',')));
    }
    QCOMPARE(top->child(0)->text(0).section(QStringLiteral("  -  "), 1), QStringLiteral("Name ") + sorted[0]);
}

void tst_frmSelectParameter::okNeedsAParameter() {
    TScene scene;
    TfrmSelectParameter dialog(&scene.inverters);
    dialog.show();
    QTreeWidget* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("vStringTree"));
    QPushButton* ok = dialog.findChild<QPushButton*>(QStringLiteral("btOK"));
    // Only inverter nodes: the dialog stays open.
    tree->topLevelItem(0)->setSelected(true);
    tree->topLevelItem(1)->setSelected(true);
    ok->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.Result().isEmpty());
    // Parameters of both inverters, picked in any order, come back in tree order.
    QTreeWidgetItem* fan = tree->topLevelItem(1);
    QTreeWidgetItem* press = tree->topLevelItem(0);
    fan->child(0)->setSelected(true);
    press->child(2)->setSelected(true);
    press->child(0)->setSelected(true);
    ok->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QList<TInvParam*> result = dialog.Result();
    QCOMPARE(result.size(), 3);
    QCOMPARE(result[0]->Inverter, scene.first);
    QCOMPARE(result[1]->Inverter, scene.first);
    QCOMPARE(result[2]->Inverter, scene.second);
    QCOMPARE(result[0]->Desc().Ident, press->child(0)->text(0).section(QStringLiteral("  -  "), 0, 0));
    // The next show empties the result.
    dialog.show();
    QVERIFY(dialog.Result().isEmpty());
}

QTEST_MAIN(tst_frmSelectParameter)
#include "tst_frmSelectParameter.moc"
