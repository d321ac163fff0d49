// The page composer against recorded pages: the y codes and alignments of
// its one output primitive, wrapping at the last allowed break, a row that
// grows by its wrapped cells' extra lines, the page break below 90.5 % with
// the page number at 93.5 %, and the parameter layout ("* " marks, "-" for
// empty cells, dotted grey grid lines, "Print only Parameter Groups").

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/PagePrinter.h"
#include "project/PrintComposer.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "views/VisualGroup.h"

#include "support/QvTest.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests build on the differences between the two parameters: A003 has a description and
// default 50, A004 has no description and default 60.
const QStringList Kt52Lines{
    QStringLiteral("[inverter]"),
    QStringLiteral("class=KT52"),
    QStringLiteral("region=eu"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=IDENT_Label"),
    QStringLiteral("name=Model"),
    QStringLiteral("defaultvalue=1"),
    QStringLiteral("displaykind=MenuOnly"),
    QStringLiteral("valuestrings=1:\"KT52-004\",2:\"KT52-007\""),
    QStringLiteral("inverterproperty=1"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A003"),
    QStringLiteral("name=Base frequency"),
    QStringLiteral("description=Base frequency of the motor"),
    QStringLiteral("address=$0023"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=30"),
    QStringLiteral("rangehigh=400"),
    QStringLiteral("defaultvalue=50"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A004"),
    QStringLiteral("name=Max frequency"),
    QStringLiteral("address=$0024"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=30"),
    QStringLiteral("rangehigh=400"),
    QStringLiteral("defaultvalue=60"),
};

// A4 at 150 dots per inch.
constexpr QSize PageSize(1240, 1754);
// At this resolution 210 x 297 mm come to 1240 x 1754 dots, for example 297 / 25.4 * 150 = 1753.9.
constexpr int Dpi = 150;

// Glyph sizes may vary between machines, so the tests work out expected positions from the
// TextWidth and TextHeight of the printer instead of fixed numbers.
QFont TestFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    return font;
}

QStringList Texts(const TPagePrinter& pages, int page) {
    QStringList texts;
    for (const RPageOp& op : pages.Page(page))
        if (op.Kind == RPageOp::Text)
            texts << op.Str;
    return texts;
}

// Gives the first op whose whole text is equal, or null. Tests that dereference the result at once
// count on the text being there. They are done with the pointer before they write to the pages
// again.
const RPageOp* FindText(const TPagePrinter& pages, int page, const QString& text) {
    for (const RPageOp& op : pages.Page(page))
        if (op.Kind == RPageOp::Text && op.Str == text)
            return &op;
    return nullptr;
}

QList<RPageOp> Lines(const TPagePrinter& pages, int page) {
    QList<RPageOp> lines;
    for (const RPageOp& op : pages.Page(page))
        if (op.Kind == RPageOp::Line)
            lines << op;
    return lines;
}

// The order of the members matters: project is built from the two above it and is destroyed before
// them.
struct TProjectFixture {
    TMainServices services;
    TInverterCollection inverters;
    TQVProject project{inverters, services};

    // The first call creates the production line and later calls put their inverters on the same
    // one. The collection takes ownership, so the returned pointer is valid only as long as the
    // fixture; it is null if the file cannot be loaded.
    TInverter* Add(const QString& idf, const QString& name) {
        TProductionLine* line = project.Lines.isEmpty() ? project.AddLine() : project.Lines.first();
        auto made = std::make_unique<TInverter>(name, false, line, project.InverterContext());
        if (!made->LoadIdf(idf))
            return nullptr;
        return inverters.Add(std::move(made));
    }
};

} // namespace

// Each test lays out onto its own TPagePrinter and inspects the recorded ops, so positions can be
// compared exactly without drawing. Only the replay test paints a page. The tests share just the
// temporary directory and the drive file in it.
class tst_PrintComposer : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. They only read the file, so one copy serves them all.
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        m_idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Print KT52.idf"), Kt52Lines);
    }

    // Layout state from the page and the font.
    void begin() {
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        QCOMPARE(pages.PageCount(), 1);
        QCOMPARE(c.LineHeight, pages.TextHeight(QStringLiteral("Io(jg")) + 3); // trunc(1754 * 0.002)
        // The products are 24.8 and 1202.8, and FooterY below comes from 1639.99: fractions are
        // cut off, and rounding would fail here.
        QCOMPARE(c.LeftMargin, 24);   // trunc(1240 * 0.02)
        QCOMPARE(c.PrintWidth, 1202); // trunc(1240 * 0.97)
        QCOMPARE(c.CurrentY, 2 * c.LineHeight);
        QCOMPARE(c.BreakY(), 1587);  // trunc(1754 * 0.905)
        QCOMPARE(c.FooterY(), 1639); // trunc(1754 * 0.935)
    }

    // The steps build on each other, because CurrentY carries over from one call to the next. With
    // a line height of 20, "a" stands at 300, "b" at 320, "c" at 300 and "d" at 327, and CurrentY
    // ends at 347.
    void yCodes() {
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        const int lh = c.LineHeight;
        // The arguments after the text are the alignment, the wrap width (0 for none), the y
        // position or one of the y codes, and x.
        c.WriteText(QStringLiteral("a"), 0, 0, 300, 10); // explicit: at 300, then one line down
        QCOMPARE(FindText(pages, 0, QStringLiteral("a"))->From, QPoint(10, 300));
        QCOMPARE(c.CurrentY, 300 + lh);
        c.WriteText(QStringLiteral("b"), 0, 0, TPrintComposer::SameLine, 50); // no advance
        QCOMPARE(FindText(pages, 0, QStringLiteral("b"))->From, QPoint(50, 300 + lh));
        QCOMPARE(c.CurrentY, 300 + lh);
        // Writes one line height above CurrentY and leaves CurrentY alone, so the next text
        // continues where it would have without this call.
        c.WriteText(QStringLiteral("c"), 0, 0, TPrintComposer::LineAbove, -1); // x -1 is 0
        QCOMPARE(FindText(pages, 0, QStringLiteral("c"))->From, QPoint(0, 300));
        QCOMPARE(c.CurrentY, 300 + lh);
        // Set by hand to a value that is no multiple of the line height, so that its share in the
        // next position can be told apart. NextLine adds it once and then resets it.
        c.ExtraHeight = 7;
        c.WriteText(QStringLiteral("d"), 0, 0, TPrintComposer::NextLine, 0); // below the previous row's extra
        QCOMPARE(FindText(pages, 0, QStringLiteral("d"))->From.y(), 300 + lh + 7);
        QCOMPARE(c.ExtraHeight, 0);
        QCOMPARE(c.CurrentY, 300 + 2 * lh + 7);
    }

    void alignments_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("x");
        // The text width is known only once the font is measured, so the rows carry a label and
        // the test looks up the number for it.
        QTest::addColumn<QString>("left"); // an expression of w (text width) and W (page width)
        QTest::newRow("0 left at x") << 0 << 400 << 100 << "100";
        QTest::newRow("1 centred on x") << 1 << 400 << 100 << "100 - w/2";
        QTest::newRow("2 right at x") << 2 << 400 << 300 << "300 - w";
        QTest::newRow("3 centred on the page") << 3 << 400 << 100 << "(W - w)/2";
        QTest::newRow("4 centred in 0..x") << 4 << 400 << 600 << "(600 - w)/2";
        // Here y is the left bound instead of a height: the middle of 200 and 600 is 400, and 400
        // - w/2 is written as (800 - w)/2.
        QTest::newRow("5 centred between y and x") << 5 << 200 << 600 << "(800 - w)/2";
    }
    void alignments() {
        QFETCH(int, alignment);
        QFETCH(int, y);
        QFETCH(int, x);
        QFETCH(QString, left);
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        const QString text = QStringLiteral("Aligned text");
        const int w = pages.TextWidth(text);
        const int W = pages.PageWidth();
        // The form of each expression matters because integer division cuts: for w = 75, (600 -
        // w)/2 is 262 but 300 - w/2 is 263. A label must be spelt as in the data rows, since an
        // unknown one gives 0.
        const QHash<QString, int> expected{{"100", 100},
                                           {"100 - w/2", 100 - w / 2},
                                           {"300 - w", 300 - w},
                                           {"(W - w)/2", (W - w) / 2},
                                           {"(600 - w)/2", (600 - w) / 2},
                                           {"(800 - w)/2", (800 - w) / 2}};
        // Kept before writing, because alignment 5 uses the current line and the call moves
        // CurrentY on.
        const int startY = c.CurrentY;
        c.WriteText(text, alignment, 0, y, x);
        const RPageOp* op = FindText(pages, 0, text);
        QVERIFY(op);
        QCOMPARE(op->From.x(), expected.value(left));
        // Alignment 5 writes on a new line, whatever the y argument.
        QCOMPARE(op->From.y(), alignment == 5 ? startY : y);
    }

    // In each row the pieces joined together give the text again: wrapping neither drops the blank
    // at a break nor adds a hyphen.
    void wrapping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fits"); // the wrap width is this text's width
        QTest::addColumn<QStringList>("pieces");
        // The width ends inside "gamma". The last break before that is the hyphen, so the line
        // ends there and not at the earlier blank.
        QTest::newRow("at the last break") << "alpha beta-gamma delta" << "alpha beta-gam"
                                           << QStringList{"alpha beta-", "gamma delta"};
        // The blank itself no longer fits but is a break, so it stays at the end of the first
        // piece and "def" starts without it.
        QTest::newRow("overflowing blank kept") << "abc def" << "abc" << QStringList{"abc ", "def"};
        // The dot is the character that overflows and still stays on the first line; the colon and
        // comma before it are breaks too, but the latest one wins.
        QTest::newRow("comma, dot, colon") << "x:y,z.w" << "x:y,z" << QStringList{"x:y,z.", "w"};
        // Without a break the text is cut before the character that overflows: ten characters at a
        // width of four give 4, 4 and 2.
        QTest::newRow("no break: before the overflow") << "xxxxxxxxxx" << "xxxx"
                                                       << QStringList{"xxxx", "xxxx", "xx"};
        QTest::newRow("fits") << "short" << "short and more" << QStringList{"short"};
        // A piece takes at least one character even if that is wider than the column; otherwise
        // wrapping would make no progress.
        QTest::newRow("one wide character") << "WW" << "i" << QStringList{"W", "W"};
    }
    void wrapping() {
        QFETCH(QString, text);
        QFETCH(QString, fits);
        QFETCH(QStringList, pieces);
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        QCOMPARE(c.WrapText(text, pages.TextWidth(fits)), pieces);
        // Width 0 means no wrapping, so the text comes back as a single piece.
        QCOMPARE(c.WrapText(text, 0), QStringList{text});
    }

    // Cells on one line; the row is as tall as its most wrapped cell.
    void rowGrowsByExtraLines() {
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        const int lh = c.LineHeight;
        const int top = c.CurrentY;
        // At this width the three cells below take one, three and two lines.
        const int wrap = pages.TextWidth(QStringLiteral("xxxx"));
        c.WriteText(QStringLiteral("one"), 0, wrap, TPrintComposer::SameLine, 10);
        // The tallest cell is in the middle on purpose, so that neither the first nor the last
        // cell can decide the row height by chance.
        c.WriteText(QStringLiteral("xxxxxxxxxx"), 0, wrap, TPrintComposer::SameLine, 300);
        c.WriteText(QStringLiteral("xxxxxx"), 0, wrap, TPrintComposer::SameLine, 600);
        // Two extra lines is the maximum of 0, 2 and 1. Their sum would give 3 and the last cell
        // alone would give 1.
        QCOMPARE(c.ExtraHeight, 2 * lh);
        QList<int> tops;
        // Only the middle cell is written at x = 300, so this collects the tops of its three
        // lines.
        for (const RPageOp& op : pages.Page(0))
            if (op.Kind == RPageOp::Text && op.From.x() == 300)
                tops << op.From.y();
        QCOMPARE(tops, (QList<int>{top, top + lh, top + 2 * lh}));
        // Moves down by one line and the two extra lines together.
        c.NewLine();
        QCOMPARE(c.CurrentY, top + 3 * lh);
        // The text lands exactly at CurrentY, which shows that NewLine has used up the extra
        // height and it is not added a second time.
        c.WriteText(QStringLiteral("next"), 0, 0, TPrintComposer::NextLine, 10);
        QCOMPARE(FindText(pages, 0, QStringLiteral("next"))->From.y(), top + 3 * lh);
    }

    // A line goes on the page while its top is not below 90.5 % of the
    // page height; the next starts a page at 2 line heights, with the page
    // number centred at 93.5 % and the table-start mark set.
    void pageBreak() {
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        int n = 0;
        // The loop ends as soon as a second page exists. The page is started by the call that
        // writes the last fitting line, not by the one after it, so line n is still found on the
        // first page.
        while (pages.PageCount() == 1)
            c.WriteText(QStringLiteral("line %1").arg(++n), 0, 0, TPrintComposer::NextLine, 10);
        QCOMPARE(pages.PageCount(), 2);
        QVERIFY(c.TableStart);
        QCOMPARE(c.CurrentY, 2 * c.LineHeight);
        const RPageOp* last = FindText(pages, 0, QStringLiteral("line %1").arg(n));
        // This and the next check enclose the limit: the last line starts at or above it, and one
        // more line would start below it.
        QVERIFY(last->From.y() <= c.BreakY());
        QVERIFY(last->From.y() + c.LineHeight > c.BreakY());
        const QString footer = FormatMLText(MLPrintPageNum, {QStringLiteral("2")});
        // Pins the wording itself, since the expected footer is otherwise built from the same text
        // constant as the printed one.
        QCOMPARE(footer, QStringLiteral("Page 2"));
        const RPageOp* number = FindText(pages, 1, footer);
        QVERIFY(number);
        QCOMPARE(number->From.y(), c.FooterY());
        QCOMPARE(number->From.x(), (pages.PageWidth() - pages.TextWidth(footer)) / 2);
        // The page number is already on the page, yet this text starts at the top: writing the
        // footer must not move CurrentY.
        c.WriteText(QStringLiteral("first"), 0, 0, TPrintComposer::NextLine, 10);
        QCOMPARE(FindText(pages, 1, QStringLiteral("first"))->From.y(), 2 * c.LineHeight);
    }

    // The parameter layout: "* " before user and actual settings that
    // differ from the default, "-" for an empty cell, the grid's dotted
    // grey lines, the project and inverter lines.
    void parameterTable() {
        TProjectFixture f;
        TInverter* inv = f.Add(m_idf, QStringLiteral("Fan"));
        QVERIFY(inv);
        // The settings are crossed so that each mark is tested alone: A003 differs from its
        // default only in the user setting, A004 only in the actual one.
        inv->Params.FindByIdentifier(QStringLiteral("A003"))->UserSetting = RInverterValue::Of(55);
        inv->Params.FindByIdentifier(QStringLiteral("A003"))->SetPrimaryAS(50);
        inv->Params.FindByIdentifier(QStringLiteral("A004"))->UserSetting = RInverterValue::Of(60);
        inv->Params.FindByIdentifier(QStringLiteral("A004"))->SetPrimaryAS(70);
        // The default of the label is 1, so "KT52-007" on the page shows that the actual value is
        // printed.
        inv->Roles.Label->SetPrimaryAS(2);
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        RPrintOptions options;
        // The list holds pairs, a column kind followed by a number. The 0 after kind 3 keeps the
        // "Default setting" column out, and the other four are printed in the order given.
        options.Columns = {0, 100, 4, 100, 5, 100, 1, 100, 3, 0};
        // The arguments are the project name, the inverters to print, the active inverter, the
        // options, the stamp for the head line and whether Compare is on.
        c.LayoutParameters(QStringLiteral("Plant"), {inv}, nullptr, options, QStringLiteral("STAMP"), false);
        const QStringList texts = Texts(pages, 0);
        QVERIFY(texts.contains(QStringLiteral("Page 1")));
        QVERIFY(texts.contains(GetMLText(MLPrnHead) + QStringLiteral("  STAMP")));
        QVERIFY(texts.contains(QStringLiteral("Project name: Plant")));
        QVERIFY(texts.contains(QStringLiteral("Inverter name: Fan")));
        QVERIFY(texts.contains(QStringLiteral("Class: KT52")));
        QVERIFY(texts.contains(QStringLiteral("Model: KT52-007")));
        QVERIFY(texts.contains(QStringLiteral("All Parameters: ")));
        for (const char* caption : {"Identifier", "User setting", "Actual setting", "Description"})
            QVERIFY2(texts.contains(QLatin1String(caption)), caption);
        QVERIFY(!texts.contains(QStringLiteral("Default setting"))); // unchecked
        // A003: user setting differs, actual equals the default.
        QVERIFY(texts.contains(QStringLiteral("* 55")));
        QVERIFY(texts.contains(QStringLiteral("50")));
        // A004: the actual setting differs; A004 has no description.
        QVERIFY(texts.contains(QStringLiteral("60")));
        QVERIFY(texts.contains(QStringLiteral("* 70")));
        QVERIFY(texts.contains(QStringLiteral("-")));
        // Cells of one row share its line; the columns follow the weights.
        const RPageOp* ident = FindText(pages, 0, QStringLiteral("A004"));
        // This text is unique on the page because the default column, which would show 60 for the
        // same parameter, is switched off.
        const RPageOp* user = FindText(pages, 0, QStringLiteral("60"));
        QCOMPARE(user->From.y(), ident->From.y());
        // Cell text starts 2 % of the print width inside its column: 24 + int(1202 * 0.02) = 48.
        QCOMPARE(ident->From.x(), c.LeftMargin + int(c.PrintWidth * 0.02));
        QCOMPARE(c.Fractions.size(), 4);
        // The sum of the weights is 582, so the first column gets 95 / 582 of the print width.
        // That is 196 dots, which puts the second column's text at 48 + 196 = 244.
        QCOMPARE(c.Fractions[0], 95.0 / (1 + 95 + 129 + 125 + 232));
        QCOMPARE(user->From.x(), ident->From.x() + int(c.PrintWidth * c.Fractions[0]));
        // Grid: dotted grey lines, horizontal ones across the print width
        // and on the first row one vertical line before each column but
        // the first, down to 93.4 % of the page.
        const QList<RPageOp> lines = Lines(pages, 0);
        int horizontal = 0, vertical = 0;
        for (const RPageOp& line : lines) {
            QCOMPARE(line.Pen.style(), Qt::DotLine);
            QCOMPARE(line.Pen.color(), QColor(128, 128, 128));
            if (line.From.y() == line.To.y()) {
                ++horizontal;
                QCOMPARE(line.To.x() - line.From.x(), c.PrintWidth);
            } else {
                ++vertical;
                // The lines end at int(1638.2) = 1638, one dot above the top of the page number at
                // 1639.
                QCOMPARE(line.To.y(), int(PageSize.height() * 0.934));
            }
        }
        QCOMPARE(horizontal, 3); // under the header and under each of the two rows
        // Four columns need three separators. They are drawn once at full height, so their number
        // does not grow with the rows.
        QCOMPARE(vertical, 3);
        // Without grid and marks.
        options.Grid = false;
        options.MarkDifferent = false;
        // Begin discards the recorded pages. Without it page 0 would still hold the lines and
        // marks of the first layout.
        c.Begin(TestFont());
        c.LayoutParameters(QStringLiteral("Plant"), {inv}, nullptr, options, QStringLiteral("STAMP"), false);
        QVERIFY(Lines(pages, 0).isEmpty());
        QVERIFY(Texts(pages, 0).contains(QStringLiteral("55")));
        QVERIFY(!Texts(pages, 0).contains(QStringLiteral("* 55")));
        // Weights handed in (the grids' stored widths) replace the defaults
        // of their kinds only.
        options.ColumnWeights = {{0, 200}};
        c.Begin(TestFont());
        c.LayoutParameters(QStringLiteral("Plant"), {inv}, nullptr, options, QStringLiteral("STAMP"), false);
        QCOMPARE(c.Fractions.size(), 4);
        // Only the identifier's weight is replaced, but the sum grows from 582 to 687, so the
        // shares of the other columns shrink as well.
        QCOMPARE(c.Fractions[0], 200.0 / (1 + 200 + 129 + 125 + 232));
        QCOMPARE(c.Fractions[1], 129.0 / (1 + 200 + 129 + 125 + 232));
    }

    // A column too narrow for a value or a word takes room from columns
    // that hold less than their share (here the empty Description), so that
    // no value or word is broken inside; columns that fit keep their share.
    void narrowColumnKeepsWordsWhole_data() {
        // The kind of the column that is made too narrow, and below it the text that must still
        // come out in one piece.
        QTest::addColumn<int>("narrowId");
        QTest::addColumn<QString>("whole");
        QTest::newRow("name") << 15 << QStringLiteral("potentiometer");
        QTest::newRow("range") << 2 << QStringLiteral("30...400");
    }
    void narrowColumnKeepsWordsWhole() {
        QFETCH(int, narrowId);
        QFETCH(QString, whole);
        // This drive has its own file name so that the shared one stays as it is. Its parameter
        // has no description, which leaves that column room to give away.
        const QString idf = qvtest::WriteStampedIdf(
            m_dir, QStringLiteral("Print narrow.idf"),
            {QStringLiteral("[inverter]"), QStringLiteral("class=KT52"), QStringLiteral("region=eu"),
             QStringLiteral("[parameter]"), QStringLiteral("identifier=B001"),
             QStringLiteral("name=Speed by potentiometer"), QStringLiteral("address=$0031"),
             QStringLiteral("size=2"), QStringLiteral("rangelow=30"), QStringLiteral("rangehigh=400"),
             QStringLiteral("defaultvalue=50")});
        TProjectFixture f;
        TInverter* inv = f.Add(idf, QStringLiteral("Fan"));
        QVERIFY(inv);
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        RPrintOptions options;
        options.Columns = {0, 100, 15, 100, 2, 100, 1, 100};
        // A weight of 20 for the tested kind alone makes its share too small for the text.
        options.ColumnWeights = {{narrowId, 20}};
        c.LayoutParameters(QStringLiteral("Plant"), {inv}, nullptr, options, QStringLiteral("STAMP"), false);
        // Fractions follow the order of Columns, so kind 15 is at index 1 and kind 2 at index 2.
        // They hold the shares by weight, before a narrow column is widened.
        const int share = int(c.PrintWidth * c.Fractions[narrowId == 15 ? 1 : 2]);
        // Guards the test itself: with a font in which the text fits its share, the checks below
        // would pass without testing the widening.
        QVERIFY2(pages.TextWidth(whole) > share, "the case needs a column too narrow for the text");
        const QStringList texts = Texts(pages, 0);
        // Looks for the text inside the cells' pieces, because a name may still be wrapped between
        // words, with "potentiometer" on a line of its own.
        QVERIFY2(!texts.filter(whole).isEmpty(), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("Description")));
        QVERIFY(texts.contains(QStringLiteral("B001")));
        // The table still fits the print width: the Description column,
        // last, starts left of its end.
        const RPageOp* description = FindText(pages, 0, QStringLiteral("Description"));
        // Widening one column must come out of the others. If it were simply added, the last
        // column would move right, past the end at 24 + 1202 = 1226.
        QVERIFY(description->From.x() + pages.TextWidth(QStringLiteral("Description"))
                <= c.LeftMargin + c.PrintWidth);
    }

    // Which views are printed, and where a new page starts.
    void printedViews_data() {
        QTest::addColumn<bool>("onlyGroups");
        QTest::addColumn<bool>("secondHasGroups");
        // Counts the pages of the inverters that have views to print. The test adds the extra page
        // of an inverter without groups itself.
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QStringList>("titles"); // of every page, in order
        QTest::newRow("master views") << false << true << 2
                                      << QStringList{"All Parameters: ", "All Parameters: "};
        QTest::newRow("groups; an inverter without groups prints its lines only")
            << true << false << 2 << QStringList{"Parameter Group: G1", "Parameter Group: G2"};
        QTest::newRow("groups of both, each after the first on its own page")
            << true << true << 4
            << QStringList{"Parameter Group: G1", "Parameter Group: G2", "Parameter Group: G1",
                           "Parameter Group: G2"};
    }
    void printedViews() {
        QFETCH(bool, onlyGroups);
        QFETCH(bool, secondHasGroups);
        QFETCH(int, pageCount);
        QFETCH(QStringList, titles);
        TProjectFixture f;
        TInverter* one = f.Add(m_idf, QStringLiteral("One"));
        TInverter* two = f.Add(m_idf, QStringLiteral("Two"));
        QVERIFY(one && two);
        // Adds two groups holding one parameter each, so that each gives a short table and a new
        // page comes from the group change alone.
        auto addGroups = [](TInverter* inv) {
            for (const char* name : {"G1", "G2"}) {
                auto view = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, inv, evgParamGroup,
                                                         inv->Context().Views());
                view->Name = QLatin1String(name);
                view->AddParam(inv->Params.FindByIdentifier(QStringLiteral("A003")));
                // The inverter takes ownership of the view, so name and parameter must be set
                // before this line; the local pointer is empty after it.
                inv->Groups.push_back(std::move(view));
            }
        };
        // The first inverter has no groups unless both have them.
        if (secondHasGroups)
            addGroups(one);
        addGroups(two);
        // Swaps only the local pointers, so that "two" stands for the inverter without groups from
        // here on. Its printed name is therefore read from the object and not written out.
        if (!secondHasGroups)
            std::swap(one, two);
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        RPrintOptions options;
        options.Columns = {0, 100};
        options.OnlyParameterGroups = onlyGroups;
        // The inverter called "two" is printed first, so in the case without groups the page
        // lacking a table comes before the others.
        c.LayoutParameters(QStringLiteral("Plant"), {two, one}, nullptr, options, QStringLiteral("now"), false);
        if (!secondHasGroups) {
            // "two" has no groups: its page holds its lines and no table.
            const QStringList first = Texts(pages, 0);
            QVERIFY(first.contains(QStringLiteral("Inverter name: ") + two->Name()));
            QVERIFY(!first.contains(QStringLiteral("Identifier")));
            // For that case the expectation becomes three pages with the titles "", G1 and G2; the
            // empty title stands for the page without a table.
            pageCount += 1;
            titles.prepend(QString());
        }
        QCOMPARE(pages.PageCount(), pageCount);
        // Checks the title of each page in order and that the numbering runs on across inverters
        // instead of starting again.
        for (int p = 0; p < pages.PageCount(); ++p) {
            QString title;
            for (const QString& text : Texts(pages, p))
                if (text.startsWith(QStringLiteral("All Parameters")) || text.startsWith(QStringLiteral("Parameter Group")))
                    title = text;
            QCOMPARE(title, titles.value(p));
            QVERIFY(Texts(pages, p).contains(QStringLiteral("Page %1").arg(p + 1)));
        }
    }

    // "Print only Active Inverter" and "Differences only" (while Compare is on).
    void selection() {
        TProjectFixture f;
        TInverter* one = f.Add(m_idf, QStringLiteral("One"));
        TInverter* two = f.Add(m_idf, QStringLiteral("Two"));
        // The mark is set by hand in place of a real comparison, and on one parameter only, so the
        // filter has one row to keep and one to drop.
        two->MasterGroup->FindEntry(two->Params.FindByIdentifier(QStringLiteral("A004")))->Differs = true;
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        RPrintOptions options;
        options.Columns = {0, 100};
        options.OnlyActiveInverter = true;
        options.DifferencesOnly = true;
        // "Two" is passed as the active inverter, and the last argument says that Compare is on;
        // both options depend on these arguments.
        c.LayoutParameters(QStringLiteral("P"), {one, two}, two, options, QStringLiteral("now"), true);
        QCOMPARE(pages.PageCount(), 1);
        QStringList texts = Texts(pages, 0);
        QVERIFY(texts.contains(QStringLiteral("Inverter name: Two")));
        QVERIFY(!texts.contains(QStringLiteral("Inverter name: One")));
        QVERIFY(texts.contains(QStringLiteral("A004")));
        QVERIFY(!texts.contains(QStringLiteral("A003")));
        // Compare off: "Differences only" does not apply.
        c.Begin(TestFont());
        // The options are unchanged and still ask for differences only. The last argument alone
        // brings the unmarked row back.
        c.LayoutParameters(QStringLiteral("P"), {one, two}, two, options, QStringLiteral("now"), false);
        texts = Texts(pages, 0);
        QVERIFY(texts.contains(QStringLiteral("A003")));
    }

    // The trip layout: a bold inverter line, the captions, the cells, and
    // the column lines closing each table.
    void trips() {
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        RPrintTripTable table;
        table.Captions = {"Cause", "State", "Description"};
        table.Widths = {60, 80, 200};
        // A row whose flag is true is an inverter line and carries just a heading; the others
        // carry the cells of one trip. The second inverter has no trips, to test an empty table.
        table.Rows = {{true, "Fan  (KT52)", {}},
                      {false, {}, {"E01", "Run", "Over current"}},
                      {false, {}, {"E02", "Stop", "Over voltage"}},
                      {true, "Pump  (KT63)", {}}};
        c.LayoutTrips(table, QStringLiteral("now"));
        const QStringList texts = Texts(pages, 0);
        QVERIFY(texts.contains(GetMLText(mlPrnTripHead)));
        QVERIFY(FindText(pages, 0, GetMLText(mlPrnTripHead))->Font.bold());
        QVERIFY(FindText(pages, 0, QStringLiteral("Fan  (KT52)"))->Font.bold());
        QCOMPARE(FindText(pages, 0, QStringLiteral("Fan  (KT52)"))->From.x(), c.LeftMargin);
        // The captions are repeated under each inverter line, also for the inverter without trips.
        QCOMPARE(texts.count(QStringLiteral("Cause")), 2);
        QVERIFY(texts.contains(QStringLiteral("Over voltage")));
        QCOMPARE(FindText(pages, 0, QStringLiteral("E02"))->From.y(), FindText(pages, 0, QStringLiteral("Over voltage"))->From.y());
        // Two row lines per table of two trips, and two column lines for each
        // of the two tables.
        int across = 0, down = 0;
        for (const RPageOp& line : Lines(pages, 0))
            (line.From.y() == line.To.y() ? across : down) += 1;
        // Both lines belong to the first inverter's two trips; the empty table adds none.
        QCOMPARE(across, 2);
        // Three columns have two separators, and the empty table gets its two as well, including
        // when it is the last one.
        QCOMPARE(down, 4);
    }

    // A page replays onto a painter: something is drawn.
    void replay() {
        TPagePrinter pages(PageSize, Dpi);
        TPrintComposer c(pages);
        c.Begin(TestFont());
        c.WriteText(QStringLiteral("Replayed"), 0, 0, TPrintComposer::NextLine, 100);
        QImage image(PageSize, QImage::Format_RGB32);
        // Fonts sized in points are scaled by the resolution of the image. It must match the
        // page's 150 dots per inch, about 5906 per metre, or the text would not have the width
        // measured by TextWidth.
        image.setDotsPerMeterX(int(Dpi * 39.37 + 0.5));
        image.setDotsPerMeterY(int(Dpi * 39.37 + 0.5));
        // A new QImage has undefined content, and the check below looks for pixels that are not
        // white.
        image.fill(Qt::white);
        QPainter painter(&image);
        pages.Paint(painter, 0);
        // Painting is finished before the pixels are read.
        painter.end();
        bool inked = false;
        // Searches only the band where the text belongs: the first line starts at two line heights
        // and x = 100. Ink elsewhere, such as the page number, does not count.
        for (int y = 2 * c.LineHeight; y < 3 * c.LineHeight && !inked; ++y)
            for (int x = 100; x < 100 + pages.TextWidth(QStringLiteral("Replayed")) && !inked; ++x)
                inked = image.pixel(x, y) != qRgb(255, 255, 255);
        QVERIFY(inked);
    }

private:
    QTemporaryDir m_dir;
    QString m_idf;
};

// Measuring fonts and drawing text need a GUI application object, which this macro creates before
// it runs the tests.
QTEST_MAIN(tst_PrintComposer)
#include "tst_PrintComposer.moc"
