#pragma once

// Lays a printout out on pages (TPagePrinter): the parameters of the
// project's inverters as tables, or the trip history. Everything is written
// through one primitive, WriteText, which keeps the current line, wraps
// text to a width, grows a row by the extra lines its wrapped cells needed,
// breaks the page when the next line would start below 90.5 % of the page
// height and writes the page number at 93.5 %.

#include "project/PagePrinter.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TInverter;
class TVisualGroup;

// The options of a parameter printout (settings 231, 232, 257, 258, 233,
// 246 and the column weights 100 + header id).
struct RPrintOptions {
    QList<qint32> Columns;         // layout: pairs of header id and 100 / 0
    bool DifferencesOnly = false;  // only rows marked as differing, while Compare is on
    bool MarkDifferent = true;     // "* " before user and actual settings that differ from the default
    bool OnlyActiveInverter = false;
    bool OnlyParameterGroups = false; // the parameter groups instead of the master view
    bool Grid = true;
    // The weight of each column kind by header id; a kind it does not hold
    // weighs its built-in default width.
    QHash<int, int> ColumnWeights;
};

// The trip history as printed: the tree's columns 1..8 with their widths,
// and its rows in order.
struct RPrintTripRow {
    bool InverterRow = false;
    QString Text;      // an inverter row's text
    QStringList Cells; // a trip row's cells of columns 1..8
};
struct RPrintTripTable {
    QStringList Captions; // columns 1..8
    QList<int> Widths;    // columns 1..8, in screen pixels
    QList<RPrintTripRow> Rows;
};

class TPrintComposer {
public:
    // The y codes of WriteText.
    static constexpr int NextLine = -1;  // below the previous row (and its extra lines)
    static constexpr int LineAbove = -2; // one line above the current one
    static constexpr int SameLine = -3;  // the current line, without advancing

    explicit TPrintComposer(TPagePrinter& pages);

    // Clears the pages, sets the font, begins the document and computes the
    // line height, the margin, the print width and the start line.
    void Begin(const QFont& font);
    void End();

    // The one output primitive. `y`: a y code above, or the line's top.
    // `x` -1 means 0. Alignment: 0 left at x, 1 centred on x, 2 right at x,
    // 3 centred on the page, 4 centred in 0..x, 5 centred between the y
    // argument and x on a new line. A wrap width above 0 breaks the text
    // into lines no wider, each below the previous one.
    void WriteText(const QString& text, int alignment, int wrapWidth, int y, int x);
    // An empty line: the next line below the current row.
    void NewLine() { WriteText(QString(), 0, 0, NextLine, -1); }
    // A page break: the new page's first line, the table-start mark and the
    // page number.
    void NewPage();
    void WriteFooter();

    // The pieces a text is broken into at a wrap width.
    QStringList WrapText(const QString& text, int wrapWidth) const;

    // Parameter mode: the project's inverters (in tree order; `active` the
    // focused one for "Print only Active Inverter").
    void LayoutParameters(const QString& projectName, const QList<TInverter*>& inverters,
                          TInverter* active, const RPrintOptions& options, const QString& stamp,
                          bool compareMode);
    // The widths of a table's columns: each its fraction of the print width,
    // unless a column's widest blank-free text (a value such as
    // "0.0...60.0Hz", a long word) would be broken inside: then it takes the
    // room it needs from columns whose texts need less than they have (an
    // empty column first), as far as they can give it. `texts` holds, per
    // column, its caption and its cells as printed.
    QList<int> TableColumnWidths(const QList<QStringList>& texts) const;
    // Trip mode.
    void LayoutTrips(const RPrintTripTable& table, const QString& stamp);

    // --- Layout state
    int LineHeight = 0;
    int LeftMargin = 0;
    int PrintWidth = 0;
    int CurrentY = 0;
    int ExtraHeight = 0;
    bool TableStart = false;
    QList<double> Fractions;

    // The page's first line, the page break line and the footer line.
    int StartY() const { return 2 * LineHeight; }
    int BreakY() const { return int(m_pages.PageHeight() * 0.905); }
    int FooterY() const { return int(m_pages.PageHeight() * 0.935); }

private:
    void header(const QString& stamp);
    void printView(const TVisualGroup& view, const QList<int>& columns, const RPrintOptions& options,
                   bool differencesOnly);
    void gridLine();

    TPagePrinter& m_pages;
};
