// "Find Parameter" as the user drives it: the text typed, the boxes checked,
// Next pressed. It walks the selected inverter's views from the focused row
// of the shown one, wraps to the first view and ends with a last pass over
// the shown view; without a match it says so once. The check boxes and the
// window's place are kept in the settings.

#include "views/ui/frmFindParam.h"

#include "common/MLConst.h"
#include "common/Settings.h"
#include "support/GridTestInverter.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using qvtest::RTestParam;

namespace {

template <class T> T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

RTestParam P(const char* ident, const char* name) {
    RTestParam t{QString::fromLatin1(ident)};
    t.Name = QString::fromUtf8(name);
    return t;
}

// An inverter with two views: the master view (all rows, by identifier)
// and a filter view; the window sees them as the selected inverter's.
struct TScene {
    qvtest::TOwnServices own;
    TMainServices& services = own.services;
    qvtest::TGridTestInverter inv{services};
    TViewContext views{services};
    TVisualGroup master{{ehiIdentifier, ehiName}, &inv, evgMaster, views};
    TVisualGroup filter{{ehiIdentifier, ehiName}, &inv, evgParamGroup, views};
    TVisualGroup* shown = &master;
    int showCount = 0;
    std::unique_ptr<TfrmFindParam> window;
    qvtest::TScriptedPrompt prompt{services};
    QStringList boxes;

    explicit TScene(TSettings* settings = nullptr) {
        for (const RTestParam& t : {P("A001", "Speed one"), P("A002", "Ramp time"), P("A003", "Speed two"),
                                    P("A004", "Motor speed"), P("B001", "Gain a0 factor")}) {
            TInvParam* p = inv.Add(t);
            master.AddParam(p);
        }
        // The filter view holds a row the master view does not show.
        filter.AddParam(inv.Add(P("A005", "Extra ramp")));
        filter.AddParam(inv.FindParam(QStringLiteral("A004")));
        master.Show(true);
        filter.Show(true);
        TfrmFindParam::TContext context;
        context.InverterViews = [this] { return QList<TVisualGroup*>{&master, &filter}; };
        context.ActiveGroup = [this] { return shown; };
        context.ShowView = [this](TVisualGroup* view) {
            shown = view;
            ++showCount;
        };
        window = std::make_unique<TfrmFindParam>(std::move(context), settings, services);
        prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return IDOK;
        });
    }
    void Search(const QString& text, bool name, bool identifier, bool description = false,
                bool menus = false) {
        window->show();
        Child<QComboBox>(*window, "cbKeyWord")->setEditText(text);
        for (auto [box, on] : {std::pair{"cbName", name}, {"cbIdentifier", identifier},
                               {"cbDescription", description}, {"cbValueStrings", menus}}) {
            QCheckBox* check = Child<QCheckBox>(*window, box);
            if (check->isChecked() != on)
                check->click();
        }
    }
    // Presses Next; answers the focused row's identifier in the shown view.
    QString Next() {
        QPushButton* next = Child<QPushButton>(*window, "btNext");
        if (!next->isEnabled())
            return QStringLiteral("(disabled)");
        next->click();
        const TVGroupEntry* e = shown->FocusedEntry();
        return (shown == &filter ? QStringLiteral("filter:") : QString())
               + (e && e->Param ? e->Param->Desc().Ident : QStringLiteral("-"));
    }
};

} // namespace

class tst_frmFindParam : public QObject {
    Q_OBJECT
private slots:
    void containsText_data();
    void containsText();
    void next_data();
    void next();
    void noMatchSaysSoOnce();
    void nextNeedsTextAndBox();
    void history();
    void keepsBoxesAndPlace();
};

void tst_frmFindParam::containsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("within");
    QTest::addColumn<bool>("contains");
    QTest::newRow("case") << "a0" << "A001" << true;
    QTest::newRow("middle") << "PEED" << "speed" << true;
    QTest::newRow("not") << "x" << "A001" << false;
    QTest::newRow("unicode") << "ürün" << "ÜRÜN" << true;
    QTest::newRow("greek") << "σ" << "Σ" << true;
    QTest::newRow("empty text") << "" << "A001" << false;
    QTest::newRow("empty within") << "a" << "" << false;
}

void tst_frmFindParam::containsText() {
    QFETCH(QString, text);
    QFETCH(QString, within);
    QFETCH(bool, contains);
    QCOMPARE(TfrmFindParam::ContainsText(text, within), contains);
}

void tst_frmFindParam::next_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("name");
    QTest::addColumn<bool>("identifier");
    QTest::addColumn<QString>("focus");  // focused row of the master view; "" none
    QTest::addColumn<bool>("filterShown");
    QTest::addColumn<QStringList>("found"); // after each Next
    // Only the identifier: A00x (case ignored), never B001, whose name alone
    // holds the text. The master view's focus starts on its first row, A001,
    // which matches: Next goes past it; after the master's last match the
    // search goes on in the filter view (A004, A005) and wraps to the master.
    QTest::newRow("a0 identifier only") << "a0" << false << true << "" << false
                                        << QStringList{"A002", "A003", "A004", "filter:A004",
                                                       "filter:A005", "A001"};
    QTest::newRow("a0 by name") << "a0" << true << false << "" << false
                                << QStringList{"B001", "B001"};
    // From the focused row on, then the next view, then the first view again.
    QTest::newRow("speed by name") << "speed" << true << false << "A001" << false
                                   << QStringList{"A003", "A004", "filter:A004", "A001", "A003"};
    // The filter view shown, its focus on its last row: nothing after it, the
    // master view holds no match, the last pass finds the filter's first row.
    QTest::newRow("wrap to shown view") << "extra" << true << false << "" << true
                                        << QStringList{"filter:A005", "filter:A005"};
    QTest::newRow("no match") << "a00" << true << false << "" << false << QStringList{"A001"};
}

void tst_frmFindParam::next() {
    QFETCH(QString, text);
    QFETCH(bool, name);
    QFETCH(bool, identifier);
    QFETCH(QString, focus);
    QFETCH(bool, filterShown);
    QFETCH(QStringList, found);
    TScene scene;
    if (!focus.isEmpty())
        scene.master.SetFocusedEntry(scene.master.FindEntry(scene.inv.FindParam(focus)));
    if (filterShown) {
        scene.shown = &scene.filter;
        // The filter view lists A004 and A005 by identifier; focus on A005's
        // successor, its last row.
        scene.filter.SetFocusedEntry(scene.filter.RowEntry(scene.filter.RowCount() - 1));
    }
    scene.Search(text, name, identifier);
    QStringList got;
    for (qsizetype i = 0; i < found.size(); ++i)
        got << scene.Next();
    QCOMPARE(got, found);
}

void tst_frmFindParam::noMatchSaysSoOnce() {
    TScene scene;
    scene.master.SetFocusedEntry(scene.master.FindEntry(scene.inv.FindParam(QStringLiteral("A002"))));
    scene.Search(QStringLiteral("nowhere"), true, true, true, true);
    QCOMPARE(scene.Next(), QStringLiteral("A002")); // the focus stays
    QCOMPARE(scene.boxes, QStringList{GetMLText(mlFindNOP)});
    QCOMPARE(scene.showCount, 0);
}

void tst_frmFindParam::nextNeedsTextAndBox() {
    TScene scene;
    scene.Search(QString(), true, false);
    QCOMPARE(scene.Next(), QStringLiteral("(disabled)"));
    scene.Search(QStringLiteral("a"), false, false);
    QCOMPARE(scene.Next(), QStringLiteral("(disabled)"));
    scene.Search(QStringLiteral("a"), false, true);
    QCOMPARE(scene.Next(), QStringLiteral("A002"));
}

void tst_frmFindParam::history() {
    TScene scene;
    scene.Search(QStringLiteral("speed"), true, false);
    scene.Next();
    scene.Next();
    scene.Search(QStringLiteral("ramp"), true, false);
    scene.Next();
    QComboBox* words = Child<QComboBox>(*scene.window, "cbKeyWord");
    QCOMPARE(words->count(), 2);
    QCOMPARE(words->itemText(0), QStringLiteral("speed"));
    QCOMPARE(words->itemText(1), QStringLiteral("ramp"));
}

void tst_frmFindParam::keepsBoxesAndPlace() {
    QTemporaryDir dir;
    TSettings settings;
    settings.SetUserFile(dir.filePath(QStringLiteral("config.ini")));
    settings.AddId(249, true);
    settings.AddId(250, true);
    settings.AddId(251, false);
    settings.AddId(252, false);
    settings.AddId(253, -1);
    settings.AddId(254, -1);
    settings.Load();
    {
        TScene scene(&settings);
        scene.Search(QStringLiteral("x"), false, true, true, false);
        scene.window->move(120, 90);
        Child<QPushButton>(*scene.window, "btClose")->click();
        QVERIFY(!scene.window->isVisible());
    }
    QCOMPARE(settings.GetValue(249).toBool(), false);
    QCOMPARE(settings.GetValue(251).toBool(), true);
    {
        TScene scene(&settings);
        scene.window->ShowAtStoredPosition();
        QVERIFY(!Child<QCheckBox>(*scene.window, "cbName")->isChecked());
        QVERIFY(Child<QCheckBox>(*scene.window, "cbIdentifier")->isChecked());
        QVERIFY(Child<QCheckBox>(*scene.window, "cbDescription")->isChecked());
        QVERIFY(!Child<QCheckBox>(*scene.window, "cbValueStrings")->isChecked());
        QCOMPARE(scene.window->pos(), QPoint(settings.GetValue(253).toInt(), settings.GetValue(254).toInt()));
        QVERIFY(scene.window->isVisible());
    }
    // A stored place of 0, or beyond the screen less 50 pixels, is ignored
    // (each coordinate on its own).
    settings.SetValue(253, 0);
    settings.SetValue(254, 100000);
    TScene scene(&settings);
    scene.window->move(33, 44);
    scene.window->ShowAtStoredPosition();
    QCOMPARE(scene.window->pos(), QPoint(33, 44));
}

QTEST_MAIN(tst_frmFindParam)
#include "tst_frmFindParam.moc"
