// The parameter views' item model and the view logic the grid relies on:
// columns per view kind, cell texts, sorting, cell marks, editability,
// changed-row notices, the compare glyph's hit area and the geometry the
// grid publishes for other threads.

#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "support/GridTestInverter.h"
#include "support/OwnContexts.h"
#include "views/HeaderColumn.h"
#include "views/ParamGridModel.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QSettings>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

namespace {

// This list leaves out ehiDescription and ehiAddress, so cases that sort by those must add the
// column first. Its length also gives the last column expected in a change notice, index 7.
const QList<int> MasterColumns{ehiIdentifier, ehiName,  ehiRange, ehiDefault,
                               ehiOFFLineEdit, ehiActualValue, ehiUnit, ehiStatus};

QStringList RowIdents(const TVisualGroup& view) {
    QStringList list;
    for (qsizetype r = 0; r < view.RowCount(); ++r)
        list << view.RowEntry(r)->Param->Desc().Ident;
    return list;
}

// A missing column yields a visible marker text instead of an empty string. Otherwise a check that
// expects an empty cell, such as the status cell in cellTexts, would pass on a view that has no
// such column.
QString Cell(const TVisualGroup& view, int row, int headerId) {
    int column = -1;
    if (!view.FindColumn(headerId, column))
        return QStringLiteral("<no column>");
    return view.Model()->data(view.Model()->index(row, column), Qt::DisplayRole).toString();
}

// An inverter with rows that differ in every sortable respect.
struct TSortFixture {
    // Declaration order matters: members are built top to bottom and destroyed in reverse, and
    // view takes inv and views while views takes services. Moving view up would hand it objects
    // not yet constructed.
    TGridTestInverter inv;
    TMainServices services;
    TViewContext views{services};
    TVisualGroup view{MasterColumns, &inv, evgMaster, views};
    TSortFixture() {
        view.BulkAdd = true;
        // ident, unit, user setting (range 0..100), address, changed
        struct Row {
            const char* ident;
            const char* unit;
            qint32 us;
            qint32 address;
            bool changed;
        };
        // The values are chosen so that the sortable columns give different orders. F001 is the
        // one row outside the range 0 to 100 (150) and the one without an address (-1); F001 and
        // b002 are changed. In panel order the rows stand d001, F001, A001, b002.
        for (const Row& r : {Row{"A001", "Hz", 50, 0x20, false}, Row{"F001", "s", 150, -1, true},
                             Row{"b002", "A", 10, 0x10, true}, Row{"d001", "V", 70, 0x30, false}}) {
            RTestParam t{r.ident};
            t.Low = 0;
            t.High = 100;
            t.Default = 50;
            t.User = r.us;
            t.Unit = QString::fromLatin1(r.unit);
            TInvParam* p = inv.Add(t);
            p->Address = r.address;
            p->UserSetting.Changed = r.changed;
            view.AddParam(p);
        }
        view.BulkAdd = false;
        view.Resort();
    }
};

} // namespace

// The cases put parameters of a test inverter into a TVisualGroup and check it from two sides:
// directly, and through the item model that Model() returns. Many are table-driven, with a _data
// slot filling the rows that its namesake fetches. Cases that need a settings store or a signal of
// the context build their own TViewContext; m_views serves views that need neither.
class TestParamGridModel : public QObject {
    Q_OBJECT

    // The context of the views the cases make.
    qvtest::TOwnViewContext m_views;

private slots:

    // Each view kind takes the columns it shows, in order, with their captions.
    void columnsPerKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("given");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QString>("firstCaption");
        const QList<int> four{ehiIdentifier, ehiDefault, ehiOFFLineEdit, ehiActualValue};
        QTest::newRow("master keeps all") << int(evgMaster) << four << four << "Identifier";
        QTest::newRow("group keeps all") << int(evgParamGroup) << four << four << "Identifier";
        // The monitor swaps ehiIdentifier for ehiIdentifier2 and drops the default and
        // user-setting columns, so four columns given become two. Both identifier headers carry
        // the caption Identifier, which is why the case also compares the header id through
        // HeaderIdRole.
        QTest::newRow("monitor: no default, no user setting, inverter's identifier")
            << int(evgMonitor) << four << QList<int>{ehiIdentifier2, ehiActualValue}
            << "Identifier";
        QTest::newRow("preview: no status")
            << int(evgPreview) << QList<int>{ehiIdentifier, ehiStatus, ehiOFFLineEdit}
            << QList<int>{ehiIdentifier, ehiOFFLineEdit} << "Identifier";
        QTest::newRow("properties") << int(evgProperties)
                                    << QList<int>{ehiGenProperty, ehiGenValue}
                                    << QList<int>{ehiGenProperty, ehiGenValue} << "Property";
        QTest::newRow("compared column caption")
            << int(evgMaster) << QList<int>{ehiComparedOFFLineEdit}
            << QList<int>{ehiComparedOFFLineEdit} << "Compared User setting";
    }
    void columnsPerKind() {
        QFETCH(int, kind);
        QFETCH(QList<int>, given);
        QFETCH(QList<int>, shown);
        QFETCH(QString, firstCaption);
        TGridTestInverter inv;
        TVisualGroup view(given, &inv, Enum_VGroupKind(kind), m_views);
        QCOMPARE(view.Columns(), shown);
        QCOMPARE(view.Model()->columnCount(), shown.size());
        QCOMPARE(view.Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 firstCaption);
        QCOMPARE(view.Model()->headerData(0, Qt::Horizontal, TParamGridModel::HeaderIdRole).toInt(),
                 shown.first());
    }

    // Captions, default widths and which headers sort, from the one table.
    void headerTable_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sortable");
        QTest::newRow("identifier") << 0 << "Identifier" << 95 << true;
        QTest::newRow("description") << 1 << "Description" << 232 << false;
        QTest::newRow("user setting") << 4 << "User setting" << 129 << true;
        QTest::newRow("default") << 3 << "Default setting" << 116 << false;
        QTest::newRow("address") << 16 << "Address" << 120 << true;
        QTest::newRow("range 2") << 24 << "Range" << 98 << false;
        QTest::newRow("identifier 2") << 53 << "Identifier" << 170 << true;
        QTest::newRow("separator") << 54 << "" << 20 << false;
        QTest::newRow("compared actual") << 75 << "Compared Actual setting" << 140 << false;
        // An id outside the table must still give usable answers: no caption, width 80 and no
        // sorting. The separator also has an empty caption but its own width of 20, so an empty
        // caption does not mean an unknown id.
        QTest::newRow("unknown id") << 99 << "" << 80 << false;
    }
    void headerTable() {
        QFETCH(int, id);
        QFETCH(QString, caption);
        QFETCH(int, width);
        QFETCH(bool, sortable);
        QCOMPARE(GetHeaderIDCaption(id), caption);
        QCOMPARE(DefaultColumnWidth(id), width);
        QCOMPARE(IsSortableHeader(id), sortable);
        TGridTestInverter inv;
        TVisualGroup view({ehiIdentifier}, &inv, evgMaster, m_views); // a context without a settings store
        QCOMPARE(view.StoredColumnWidth(id), width);          // the default
    }

    // A width the user gave a column is the option of its header id, kept
    // under "SettID" + (100 + header id) of the views' settings store, read
    // whether or not the store registered its entries; a stored 0 or a
    // header id without a column leaves the default width.
    void storedColumnWidths_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<int>("stored"); // -1: nothing stored
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("width");
        QTest::newRow("user setting") << 4 << "SettID104" << 210 << false << 210;
        QTest::newRow("user setting, registered") << 4 << "SettID104" << 210 << true << 210;
        QTest::newRow("nothing stored") << 4 << "SettID104" << -1 << false << 129;
        QTest::newRow("zero stored") << 4 << "SettID104" << 0 << true << 129;
        QTest::newRow("range 2") << 24 << "SettID124" << 77 << true << 77;
        QTest::newRow("compared actual") << 75 << "SettID175" << 333 << false << 333;
        // The store does hold 500 under SettID199, yet 80 is expected: id 99 has no
        // ColumnWidthKey, so the stored value must not count and the default for unknown ids
        // applies.
        QTest::newRow("no such column") << 99 << "SettID199" << 500 << true << 80;
    }
    void storedColumnWidths() {
        QFETCH(int, id);
        QFETCH(QString, storedName);
        QFETCH(int, stored);
        QFETCH(bool, registered);
        QFETCH(int, width);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.ini"));
        // The block ends the life of the QSettings object, whose destructor writes pending changes
        // to the ini file. Without it TSettings could read the file before the value is there.
        if (stored >= 0) {
            QSettings user(file, QSettings::IniFormat);
            user.setValue(QStringLiteral("Settings/") + storedName, stored);
        }
        TSettings settings;
        settings.SetUserFile(file);
        if (registered) {
            settings.RegisterOptions();
            settings.Load();
        }
        TMainServices services;
        TViewContext views{services};
        views.SetSettings(&settings);
        TGridTestInverter inv;
        TVisualGroup view({ehiIdentifier}, &inv, evgMaster, views);
        QCOMPARE(view.StoredColumnWidth(id), width);
        QCOMPARE(ColumnWidthKey(id).has_value(), id != 99);
    }

    // Cell texts by display kind, through the item model.
    void cellTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("range");
        // Values are integers and the decimals place the point: 1234 with two decimals reads
        // 12.34, and the limits 0 and 10000 read 0.00 and 100.00. In the range the unit follows
        // the upper limit alone.
        QTest::newRow("decimals with unit")
            << int(edkSimpleValue) << 2 << "" << 1234 << int(eatReadWrite) << false << "12.34Hz"
            << "0.00...100.00Hz";
        QTest::newRow("menu") << int(edkMenu) << 0 << "0=Off;1=On" << 1 << int(eatReadWrite)
                              << false << "1-On" << "0...10000Hz";
        QTest::newRow("menu only") << int(edkMenuOnly) << 0 << "0=Off;1=On" << 0
                                   << int(eatReadWrite) << false << "Off" << "...";
        QTest::newRow("menu value not in menu")
            << int(edkMenu) << 0 << "0=Off;1=On" << 7 << int(eatReadWrite) << false
            << "unknown (7)" << "0...10000Hz";
        // Hexadecimal texts are padded to four digits: 0x1F becomes 001F, and the upper limit
        // 10000 is 2710 in hexadecimal. The setting ends in hex without the unit, whereas the
        // range marks its limits with h and appends the unit.
        QTest::newRow("hexadecimal") << int(edkHexdecimal) << 0 << "" << 0x1F << int(eatReadWrite)
                                     << false << "001Fhex" << "0000h...2710hHz";
        QTest::newRow("read-only user setting is empty")
            << int(edkSimpleValue) << 0 << "" << 5 << int(eatReadonly) << false << ""
            << "0...10000Hz";
        // The password masks the setting but not the range. The read-only row above expects an
        // empty setting cell instead, so the two states can be told apart in the grid.
        QTest::newRow("locked by the drive's password")
            << int(edkSimpleValue) << 0 << "" << 5 << int(eatReadWrite) << true << " *** "
            << "0...10000Hz";
    }
    void cellTexts() {
        QFETCH(int, kind);
        QFETCH(int, decimals);
        QFETCH(QString, menu);
        QFETCH(int, value);
        QFETCH(int, access);
        QFETCH(bool, locked);
        QFETCH(QString, user);
        QFETCH(QString, range);
        TGridTestInverter inv;
        inv.Locked = locked;
        RTestParam t{QStringLiteral("A001"), quint8(kind)};
        t.Low = 0;
        t.High = 10000;
        t.User = value;
        t.DecimalPlaces = decimals;
        t.Menu = menu;
        t.Unit = QStringLiteral("Hz");
        t.Access = quint8(access);
        TVisualGroup view(MasterColumns, &inv, evgMaster, m_views);
        view.AddParam(inv.Add(t));
        QCOMPARE(Cell(view, 0, ehiOFFLineEdit), user);
        QCOMPARE(Cell(view, 0, ehiRange), range);
        QCOMPARE(Cell(view, 0, ehiIdentifier), QStringLiteral("A001"));
        QCOMPARE(Cell(view, 0, ehiName), QStringLiteral("A001 name"));
        QCOMPARE(Cell(view, 0, ehiStatus), QString()); // an icon, no text
    }

    // A header click sorts by the column's weights, texts or values; ties
    // keep identifier order (panel order after the Identifier header).
    void sortByColumn_data() {
        QTest::addColumn<int>("headerId");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("identifier, panel order")
            << int(ehiIdentifier) << QStringList{"d001", "F001", "A001", "b002"};
        // The column sorts by state before name: F001 with 150 is outside 0 to 100 and comes
        // first, then the in-range rows follow alphabetically. Sorting by value would instead put
        // b002, with 10, ahead of A001, with 50.
        QTest::newRow("user setting: out of range first, then alphabetic")
            << int(ehiOFFLineEdit) << QStringList{"F001", "A001", "b002", "d001"};
        // Units compare without regard to case: A, Hz, s, V gives b002, A001, F001, d001. A
        // case-sensitive comparison would place V before s and swap the last two rows.
        QTest::newRow("unit text") << int(ehiUnit) << QStringList{"b002", "A001", "F001", "d001"};
        QTest::newRow("status: unchanged first")
            << int(ehiStatus) << QStringList{"A001", "d001", "b002", "F001"};
        QTest::newRow("name") << int(ehiName) << QStringList{"A001", "b002", "d001", "F001"};
        QTest::newRow("description does not sort")
            << int(ehiDescription) << QStringList{"d001", "F001", "A001", "b002"};
    }
    void sortByColumn() {
        QFETCH(int, headerId);
        QFETCH(QStringList, order);
        TSortFixture f;
        // MasterColumns has no description column, so it is added before the click. The FindColumn
        // check below would fail without it, and the row for a header that does not sort could not
        // be tested.
        if (headerId == ehiDescription)
            f.view.AddOrRemoveColumn(false, ehiDescription);
        int column = -1;
        QVERIFY(f.view.FindColumn(headerId, column));
        f.view.HeaderClick(column, 5, 0, 100);
        QCOMPARE(RowIdents(f.view), order);
    }

    // Addresses ascending, rows without an address last; KMX addresses.
    void sortByAddress() {
        // Address 0x10 belongs to b002, 0x20 to A001 and 0x30 to d001. F001 has -1, which a plain
        // ascending comparison would put first, so a missing address needs its own treatment in
        // the sort.
        TSortFixture f;
        f.view.AddOrRemoveColumn(false, ehiAddress);
        f.view.SortByColumn(ehiAddress);
        QCOMPARE(RowIdents(f.view), QStringList({"b002", "A001", "d001", "F001"}));
        QCOMPARE(f.view.SortHeaderID(), int(ehiAddress));
    }

    // Sorting keeps the selection and the focused row on their entries.
    void sortKeepsSelection() {
        // In the starting order b002 is the last row, index 3; sorted by user setting it is at
        // index 2 and d001 takes index 3. A selection kept by row number would therefore move to
        // d001.
        TSortFixture f;
        TVGroupEntry* b002 = f.view.FindEntry(f.inv.FindParam("b002"));
        f.view.SelectEntry(b002);
        f.view.SetFocusedEntry(b002);
        f.view.SortByColumn(ehiOFFLineEdit);
        QCOMPARE(f.view.SelectedEntries(), QList<TVGroupEntry*>{b002});
        QCOMPARE(f.view.FocusedEntry(), b002);
        QVERIFY(f.view.IsEntrySelected(b002));
    }

    // A definition load adds its parameters between BeginBulkAdd and
    // EndBulkAdd: the rows reach the model in one insertion at the end (a
    // hidden parameter gets none), sorted, with each entry knowing its row,
    // and a grid watching the model sees every step consistent.
    void bulkLoadInsertsRowsOnce_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("empty view") << QStringList() << QStringList({"d001", "A002", "b001"});
        QTest::newRow("view with a row") << QStringList({"F001"})
                                         << QStringList({"d001", "F001", "A002", "b001"});
    }
    void bulkLoadInsertsRowsOnce() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, rows);
        TGridTestInverter inv;
        TMainServices services;
        TViewContext views{services};
        TVisualGroup view{MasterColumns, &inv, evgMaster, views};
        // The tester watches the model's signals from here on and reports a test failure when row
        // counts, indexes or announced insertions do not agree, so the steps of the load are
        // checked without explicit comparisons.
        QAbstractItemModelTester tester(view.Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString& ident : before)
            view.AddParam(inv.Add(RTestParam{ident.toLatin1().constData()}));
        QSignalSpy inserted(view.Model(), &QAbstractItemModel::rowsInserted);
        view.BeginBulkAdd();
        // The identifiers come unsorted, so the expected order has to come from the view. X009
        // goes in hidden and must not raise the number of inserted rows: four additions give three
        // new rows.
        for (const char* ident : {"b001", "X009", "A002", "d001"}) {
            TInvParam* p = inv.Add(RTestParam{ident});
            if (QByteArray(ident) == "X009")
                view.AddHiddenParam(p);
            else
                view.AddLoadedParam(p);
        }
        QCOMPARE(view.RowCount(), before.size());
        QCOMPARE(view.Model()->rowCount(), int(before.size()));
        QCOMPARE(inserted.count(), 0);
        view.EndBulkAdd();
        QCOMPARE(inserted.count(), 1);
        // The arguments of rowsInserted are parent, first and last. With one row before and four
        // after, the range is 1 to 3: new rows are announced at the end, although d001 then sorts
        // to the top.
        QCOMPARE(inserted[0][1].toInt(), int(before.size()));
        QCOMPARE(inserted[0][2].toInt(), int(rows.size()) - 1);
        QCOMPARE(RowIdents(view), rows);
        QCOMPARE(view.Model()->rowCount(), int(rows.size()));
        for (qsizetype r = 0; r < view.RowCount(); ++r)
            QCOMPARE(view.RowOf(view.RowEntry(r)), r);
        // A hidden parameter keeps an entry that can be found but has no row, so RowOf gives -1.
        // Code that uses RowOf as an index has to test for that.
        QVERIFY(view.FindEntry(inv.FindParam("X009")));
        QCOMPARE(view.RowOf(view.FindEntry(inv.FindParam("X009"))), -1);
    }

    // Property views keep the order the rows were added in.
    void propertyViewDoesNotSort() {
        TGridTestInverter inv;
        TVisualGroup view({ehiGenProperty, ehiGenValue}, &inv, evgProperties, m_views);
        for (const char* id : {"zeta", "Alpha", "mid"})
            view.AddProperty(QString::fromLatin1(id), QString::fromLatin1(id));
        view.HeaderClick(0, 5, 0, 100);
        QCOMPARE(RowIdents(view), QStringList({"zeta", "Alpha", "mid"}));
    }

    // The compare glyph toggles the column between 21 and 9 pixels left of
    // its right edge (both ends excluded), and then the header does not sort.
    void compareGlyphHitArea_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("left end excluded") << 79 << false;
        QTest::newRow("just inside") << 80 << true;
        QTest::newRow("middle") << 85 << true;
        QTest::newRow("just inside right") << 90 << true;
        QTest::newRow("right end excluded") << 91 << false;
    }
    void compareGlyphHitArea() {
        QFETCH(int, x);
        QFETCH(bool, toggles);
        TSortFixture f;
        QList<int> toggled;
        QObject::connect(&f.views, &TViewContext::ComparedColumnToggled, &f.views,
                         [&](TVisualGroup*, int id) { toggled << id; });
        f.view.SetCompareGlyph(ehiOFFLineEdit, 51);
        int column = -1;
        f.view.FindColumn(ehiOFFLineEdit, column);
        // The column runs from 0 to 100: the glyph's area is (79, 91).
        f.view.HeaderClick(column, x, 0, 100);
        QCOMPARE(toggled, toggles ? QList<int>{ehiOFFLineEdit} : QList<int>{});
        // One click does one thing: inside the glyph the signal fires with the header id and the
        // sort stays on ehiIdentifier; outside it no signal comes and the sort header becomes
        // ehiOFFLineEdit.
        QCOMPARE(f.view.SortHeaderID(), toggles ? int(ehiIdentifier) : int(ehiOFFLineEdit));
    }

    // RepaintChangedRows reports exactly the rows whose change counter moved,
    // runs of neighbouring rows in one notice, and nothing the second time.
    void repaintChangedRows() {
        TGridTestInverter inv;
        TVisualGroup view(MasterColumns, &inv, evgMaster, m_views);
        view.BulkAdd = true;
        // The number is padded to three digits, giving A001 to A010, so text order equals numeric
        // order and row index r holds the parameter numbered r + 1.
        for (int i = 0; i < 10; ++i)
            view.AddParam(inv.Add(RTestParam{QStringLiteral("A%1").arg(i + 1, 3, 10, QLatin1Char('0'))}));
        view.Resort();
        // This first call takes up the counters as they stand after loading. Without it the
        // notices below could include rows that count as changed merely because they are new.
        view.RepaintChangedRows();
        QSignalSpy spy(view.Model(), &QAbstractItemModel::dataChanged);
        // Rows 2 and 3 are neighbours and merge into one notice, while row 7 gets its own, hence
        // two signals for three changed rows. The first column of the notice is left unchecked;
        // its last must be the last column of the view.
        for (int row : {2, 3, 7})
            view.RowEntry(row)->Param->BumpChangeCount();
        view.RepaintChangedRows();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[0][0].toModelIndex().row(), 2);
        QCOMPARE(spy[0][1].toModelIndex().row(), 3);
        QCOMPARE(spy[1][0].toModelIndex().row(), 7);
        QCOMPARE(spy[1][1].toModelIndex().row(), 7);
        QCOMPARE(spy[1][1].toModelIndex().column(), MasterColumns.size() - 1);
        spy.clear();
        view.RepaintChangedRows();
        QCOMPARE(spy.count(), 0);
    }

    // The marks of a cell, by state, for unselected and selected rows.
    void cellMarks_data() {
        QTest::addColumn<int>("us");
        QTest::addColumn<int>("headerId");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("fill");
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("defaultMark");
        QTest::newRow("in range, editable, default") << 50 << 4 << false << false
                                                     << int(emcMoneyGreen) << int(emcNone) << false;
        QTest::newRow("in range, differs from default") << 60 << 4 << false << false
                                                        << int(emcMoneyGreen) << int(emcNone) << true;
        // Out of range outranks editable: the cell could be edited, but its fill is red and not
        // green. The default mark is a separate matter and is set as well, since 150 also differs
        // from the default of 50.
        QTest::newRow("out of range") << 150 << 4 << false << false << int(emcRed) << int(emcNone)
                                      << true;
        QTest::newRow("selected: frames instead of fills")
            << 150 << 4 << true << false << int(emcNone) << int(emcRed) << true;
        QTest::newRow("selected, editable") << 60 << 4 << true << false << int(emcNone)
                                            << int(emcMoneyGreen) << true;
        QTest::newRow("locked: no default mark, not editable")
            << 60 << 4 << false << true << int(emcNone) << int(emcNone) << false;
        QTest::newRow("other column") << 150 << 1 << false << false << int(emcNone)
                                      << int(emcNone) << false;
    }
    void cellMarks() {
        QFETCH(int, us);
        QFETCH(int, headerId);
        QFETCH(bool, selected);
        QFETCH(bool, locked);
        QFETCH(int, fill);
        QFETCH(int, frame);
        QFETCH(bool, defaultMark);
        TGridTestInverter inv;
        inv.Locked = locked;
        RTestParam t{QStringLiteral("A001")};
        t.Low = 0;
        t.High = 100;
        t.Default = 50;
        t.User = us;
        TVisualGroup view({ehiIdentifier, ehiDescription, ehiOFFLineEdit}, &inv, evgMaster, m_views);
        TVGroupEntry* e = view.AddParam(inv.Add(t));
        const RCellMarks marks = view.CellMarks(e, headerId, selected);
        QCOMPARE(int(marks.Fill), fill);
        QCOMPARE(int(marks.Frame), frame);
        QCOMPARE(marks.DefaultMark, defaultMark);
    }

    // The inconsistent range is red; the separator grey; the status icon.
    void otherMarks() {
        TGridTestInverter inv;
        RTestParam t{QStringLiteral("A001")};
        t.Low = 100;
        t.High = 10; // inconsistent
        t.User = 50;
        TVisualGroup view({ehiRange, ehiSeparator, ehiStatus}, &inv, evgMaster, m_views);
        TVGroupEntry* e = view.AddParam(inv.Add(t));
        QCOMPARE(view.CellMarks(e, ehiRange, false).Fill, emcRed);
        QCOMPARE(view.CellMarks(e, ehiSeparator, false).Fill, emcGray);
        QCOMPARE(view.CellMarks(e, ehiStatus, false).StatusIcon, 28);
        // The marks follow the parameter's current state: after Changed is set directly on the
        // parameter, the next CellMarks call gives icon 29 instead of 28, with no notice to the
        // view in between.
        e->Param->UserSetting.Changed = true;
        QCOMPARE(view.CellMarks(e, ehiStatus, false).StatusIcon, 29);
        // Deactivation outranks the range check. The limits are still 100 and 10, but the red fill
        // disappears and the text turns grey instead.
        e->Param->Deactivated = true;
        QVERIFY(view.CellMarks(e, ehiRange, false).GreyText);
        QCOMPARE(view.CellMarks(e, ehiRange, false).Fill, emcNone);
    }

    // Which cells are editable. The read-only mode is the option of the
    // views' settings store (-1: no store, 0: off, 1: on); it locks the
    // parameter views' cells, not the properties, and a change of the
    // option holds at once.
    void editable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("headerId");
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("readOnlyMode");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("editable");
        QTest::newRow("master user setting") << int(evgMaster) << 4 << 0 << 0 << false << true;
        QTest::newRow("master, no settings store") << int(evgMaster) << 4 << 0 << -1 << false << true;
        QTest::newRow("master default") << int(evgMaster) << 3 << 0 << 0 << false << false;
        QTest::newRow("read-only mode") << int(evgMaster) << 4 << 0 << 1 << false << false;
        QTest::newRow("read-only mode, parameter group") << int(evgParamGroup) << 4 << 0 << 1 << false << false;
        QTest::newRow("parameter group") << int(evgParamGroup) << 4 << 0 << 0 << false << true;
        QTest::newRow("locked") << int(evgMaster) << 4 << 0 << 0 << true << false;
        QTest::newRow("readonly access") << int(evgMaster) << 4 << int(eatReadonly) << 0
                                         << false << false;
        QTest::newRow("not writeable by us") << int(evgMaster) << 4 << int(eatNotWriteableByQV)
                                             << 0 << false << false;
        QTest::newRow("monitor line") << int(evgMonitorLine) << 4 << 0 << 0 << false << false;
        QTest::newRow("preview") << int(evgPreview) << 4 << 0 << 0 << false << false;
        QTest::newRow("property value") << int(evgProperties) << 51 << 0 << 0 << false << true;
        QTest::newRow("property value, read-only mode") << int(evgProperties) << 51 << 0 << 1 << false << true;
        QTest::newRow("property name") << int(evgProperties) << 50 << 0 << 0 << false << false;
    }
    void editable() {
        QFETCH(int, kind);
        QFETCH(int, headerId);
        QFETCH(int, access);
        QFETCH(int, readOnlyMode);
        QFETCH(bool, locked);
        QFETCH(bool, editable);
        QTemporaryDir dir;
        TSettings settings;
        settings.SetUserFile(dir.filePath(QStringLiteral("config.ini")));
        settings.SetOption(TOptionKey::ReadOnlyMode, readOnlyMode == 1);
        TMainServices services;
        TViewContext views{services};
        if (readOnlyMode >= 0)
            views.SetSettings(&settings);
        TGridTestInverter inv;
        inv.Locked = locked;
        RTestParam t{QStringLiteral("A001")};
        t.Access = quint8(access);
        t.User = 1;
        TVisualGroup view({ehiIdentifier, ehiDefault, ehiOFFLineEdit, ehiGenProperty, ehiGenValue},
                          &inv, Enum_VGroupKind(kind), views);
        TVGroupEntry* e = view.AddParam(inv.Add(t));
        // Editability is asked twice, by header id from the view and by column index from the
        // model's flags. The two must agree, because Qt's item views decide on editing from the
        // flags.
        QCOMPARE(view.IsCellEditable(e, headerId), editable);
        int column = -1;
        view.FindColumn(headerId, column);
        QCOMPARE(bool(view.Model()->flags(view.Model()->index(0, column)) & Qt::ItemIsEditable),
                 editable);
        // The user switches the mode in the settings: a user setting of a
        // parameter view follows at once.
        if (readOnlyMode >= 0 && headerId == 4 && access == 0 && !locked &&
            (kind == evgMaster || kind == evgParamGroup)) {
            // The comparison inverts the mode: 0 switches it on, 1 switches it off. The condition
            // above admits just the cells where the mode alone decides; a locked or read-only
            // parameter would stay uneditable after the switch and break the negated expectation.
            settings.SetOption(TOptionKey::ReadOnlyMode, readOnlyMode == 0);
            QCOMPARE(view.IsCellEditable(e, headerId), !editable);
            QCOMPARE(bool(view.Model()->flags(view.Model()->index(0, column)) & Qt::ItemIsEditable),
                     !editable);
        }
    }

    // The stored column layout as column ids.
    void makeColumnOrder_data() {
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<bool>("actualMode");
        QTest::addColumn<QList<int>>("ids");
        // The stored list is read in pairs, a column id followed by 0 for hidden or 100 for
        // visible. Thus 0, 100, 1, 0, 4, 100 keeps columns 0 and 4 and drops 1.
        QTest::newRow("visible pairs") << QList<int>{0, 100, 1, 0, 4, 100} << false
                                       << QList<int>{0, 4};
        // The result holds every id that remains, however many.
        QTest::newRow("actual-setting mode")
            << QList<int>{0, 100, 3, 100, 4, 100, 2, 100, 18, 100, 19, 100, 15, 100} << true
            << QList<int>{0, 5, 24, 22, 23, 15};
        // Ids already in their actual-setting form pass through unchanged, in contrast to the row
        // above, where 4 becomes 5, 2 becomes 24, 18 becomes 22, 19 becomes 23 and 3 is dropped.
        QTest::newRow("actual-setting view of seven")
            << QList<int>{0, 100, 5, 100, 24, 100, 22, 100, 23, 100, 1, 100, 15, 100} << true
            << QList<int>{0, 5, 24, 22, 23, 1, 15};
        const QList<int> pairs{0, 100, 15, 100, 4, 100, 3, 100, 2, 100, 1, 100};
        QTest::newRow("user view") << pairs << false << QList<int>{0, 15, 4, 3, 2, 1};
        QTest::newRow("actual view") << pairs << true << QList<int>{0, 15, 5, 24, 1};
        QTest::newRow("two 5s give one") << QList<int>{0, 100, 5, 100, 5, 100, 1, 100} << false
                                         << QList<int>{0, 5, 1};
        // Duplicates are judged by the translated ids: 4 turns into 5, so the 5 that follows is a
        // repeat and goes, leaving 0, 5, 6.
        QTest::newRow("user and actual setting in an actual view")
            << QList<int>{0, 100, 4, 100, 5, 100, 6, 100} << true << QList<int>{0, 5, 6};
        // A hidden pair must not count as a first occurrence. If the hidden 5 were remembered as
        // seen, the visible one after it would be dropped as a repeat and the result would be
        // empty.
        QTest::newRow("a hidden 5 leaves the next") << QList<int>{5, 0, 5, 100} << false
                                                   << QList<int>{5};
    }
    void makeColumnOrder() {
        QFETCH(QList<int>, stored);
        QFETCH(bool, actualMode);
        QFETCH(QList<int>, ids);
        QCOMPARE(MakeColumnOrder(QVariant::fromValue(stored), actualMode), ids);
    }
    void makeColumnOrderRefusesNonArray() {
        // A value that is no list raises EQvError here and is not read as an empty layout.
        // StoredColumnOrder, tested below, falls back to a default layout instead of throwing.
        QVERIFY_THROWS_EXCEPTION(EQvError, MakeColumnOrder(QVariant(5), false));
    }
    // A stored layout that is no list: the default layout, and one line in
    // the trouble report saying why (not an error at every view made).
    void storedColumnOrderFallsBack() {
        QTemporaryDir dir;
        TSettings settings;
        settings.SetUserFile(dir.filePath(QStringLiteral("config.ini")));
        settings.AddId(242, QVariant::fromValue(TSettingArray{0, 100, 4, 100}));
        settings.SetValue(242, QStringLiteral("garbage"));
        TTroubleReport report;
        QCOMPARE(StoredColumnOrder(&settings, false, &report), QList<int>({0, 4}));
        QCOMPARE(report.Lines().size(), 1);
        QVERIFY(report.Lines().first().Text.contains(QLatin1String("Order array error")));
        QVERIFY(!report.HasErrors);
        // Without a report the stand-in layout is the same.
        QCOMPARE(StoredColumnOrder(&settings, false, nullptr), QList<int>({0, 4}));
        // A valid list after the bad one is used at once, so the fallback is not remembered. The
        // line count staying at 1 shows that neither this call nor the one without a report added
        // anything.
        settings.SetValue(242, QVariant::fromValue(TSettingArray{0, 100, 10, 100}));
        QCOMPARE(StoredColumnOrder(&settings, false, &report), QList<int>({0, 10}));
        QCOMPARE(report.Lines().size(), 1);
        QCOMPARE(StoredColumnOrder(nullptr, false, &report), MinimalColumnOrder());
    }

    // The layout the view reports is [id, 100, ...] in column order.
    void columnLayout() {
        TGridTestInverter inv;
        TVisualGroup view({ehiIdentifier, ehiOFFLineEdit, ehiUnit}, &inv, evgMaster, m_views);
        QCOMPARE(view.GetColumnLayout().toList(),
                 QVariantList({0, 100, 4, 100, 10, 100}));
    }

    // Another thread reads the geometry the grid published, never the models.
    void geometryFromAnotherThread() {
        TGridTestInverter inv;
        TVisualGroup view(MasterColumns, &inv, evgMaster, m_views);
        TVGroupEntry* a = view.AddParam(inv.Add(RTestParam{QStringLiteral("A001")}));
        TVGroupEntry* b = view.AddParam(inv.Add(RTestParam{QStringLiteral("A002")}));
        RGridGeometry g;
        // Rows and RowRects run in parallel: the entry at an index owns the rectangle at the same
        // index, so b gets the one starting at y 20. Selected lists entries, not row numbers.
        g.Rows = {a, b};
        g.RowRects = {QRect(0, 0, 300, 20), QRect(0, 20, 300, 20)};
        g.Selected = {b};
        g.ActiveControl = true;
        view.PublishGeometry(g, nullptr);
        QRect rectB;
        bool selA = true, selB = false, active = false;
        QThread* worker = QThread::create([&] {
            rectB = view.GetEntryRect(b);
            selA = view.IsEntrySelected(a);
            selB = view.IsEntrySelected(b);
            active = view.IsActiveControl();
            view.InvalidateView(); // no grid: nothing to repaint, and no crash
        });
        worker->start();
        // The lambda writes to locals by reference, so they may be read only once the thread has
        // ended; wait also makes its writes visible here. The thread object from QThread::create
        // belongs to the caller, hence the delete.
        QVERIFY(worker->wait(5000));
        delete worker;
        QCOMPARE(rectB, QRect(0, 20, 300, 20));
        QVERIFY(!selA);
        QVERIFY(selB);
        QVERIFY(active);
        // Removing an entry takes its rectangle out of the geometry already published: the lookup
        // gives a null QRect with no new PublishGeometry call.
        view.RemoveEntry(b);
        QCOMPARE(view.GetEntryRect(b), QRect());
    }

    // The highlight blinks red and black and ends after 6000 ms of ticks.
    void highlight() {
        TGridTestInverter inv;
        TVisualGroup view(MasterColumns, &inv, evgMaster, m_views);
        TInvParam* p = inv.Add(RTestParam{QStringLiteral("A001")});
        view.AddParam(p);
        view.FocusParam(p, true);
        QVERIFY(!view.HighlightEntry); // only a shown view highlights
        view.Show(true);
        view.FocusParam(p, true);
        QVERIFY(view.HighlightEntry);
        QVERIFY(view.CellMarks(view.HighlightEntry, ehiIdentifier, false).Highlight);
        // The argument is the time passed in milliseconds. The first 200 exceed the 180 of the red
        // phase and turn it black; 40 more stay within the 50 of the black phase; the next 60 take
        // it past that and back to red.
        view.HighlightTick(200); // red for more than 180 ms: black
        QVERIFY(!view.HighlightRed);
        view.HighlightTick(40);
        QVERIFY(!view.HighlightRed);
        view.HighlightTick(60); // black for more than 50 ms: red
        QVERIFY(view.HighlightRed);
        // Twenty ticks of 300 ms make 6000 ms, on top of the 300 already spent, so the highlight's
        // time is used up before the loop ends. The remaining time must then read exactly 0 and
        // not go negative.
        for (int t = 300; t <= 6000; t += 300)
            view.HighlightTick(300);
        QVERIFY(!view.HighlightEntry);
        QCOMPARE(view.HighlightRemaining, 0);
    }

    // The hint of the identifier cell and of an out-of-range user setting.
    void cellHints() {
        TGridTestInverter inv;
        RTestParam t{QStringLiteral("A001")};
        t.Low = 0;
        t.High = 10;
        t.User = 50;
        TVisualGroup view(MasterColumns, &inv, evgMaster, m_views);
        TVGroupEntry* e = view.AddParam(inv.Add(t));
        // The identifier cell builds its hint from identifier, name and description even though no
        // text is passed in. The range warning is appended on a line of its own because 50 is
        // above the High of 10.
        QCOMPARE(view.CellHint(e, ehiIdentifier, QString()),
                 QStringLiteral("A001  A001 name\r\nA001 description\r\nSetting out of range"));
        QCOMPARE(view.CellHint(e, ehiDefault, QStringLiteral("long text")),
                 QStringLiteral("long text\r\nSetting out of range"));
        e->Param->UserSetting.Value = 5;
        QCOMPARE(view.CellHint(e, ehiDefault, QString()), QString());
        // The flag changes the text for the identifier header, between panel order and
        // alphabetical order. The description header does not sort, so its hint is empty.
        QCOMPARE(HeaderHintText(ehiIdentifier, true),
                 QStringLiteral("Sort according to inverter operating panel"));
        QCOMPARE(HeaderHintText(ehiIdentifier, false), QStringLiteral("Sort alphabetically"));
        QCOMPARE(HeaderHintText(ehiOFFLineEdit, true), QStringLiteral("Sort by field colour"));
        QCOMPARE(HeaderHintText(ehiAddress, true), QStringLiteral("Sort by value"));
        QCOMPARE(HeaderHintText(ehiDescription, true), QString());
    }
};

// The guiless main creates a QCoreApplication and needs no window system, which suits cases that
// use the model and view logic without a widget. The moc include below is required because a class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestParamGridModel)
#include "tst_ParamGridModel.moc"
