/*
 * Lays printouts out on the pages of a TPagePrinter, either parameter tables or the trip history.
 * Begin has to run first, because it derives line height, margins and start line from the font and
 * the page size. After that the layout is a running position: WriteText puts text at CurrentY, and
 * ExtraHeight remembers how far a row's wrapped cells reach below it. Table rows are written cell
 * by cell with SameLine and closed by NewLine, which is also where a page break can happen.
 * LayoutParameters fills Fractions before printView asks TableColumnWidths for the widths.
 */
#include "project/PrintComposer.h"

#include "common/MLConst.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "views/ColumnLayout.h"
#include "views/HeaderColumn.h"
#include "views/VisualGroup.h"

#include <algorithm>

namespace {

bool isBreakChar(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char(',') || c == QLatin1Char('.')
           || c == QLatin1Char(':');
}

const QColor GridColour(128, 128, 128);

// "* " goes before a user or actual setting that differs from the default
// while both are valid.
bool differsFromDefault(const TInvParam& param, int headerId) {
    if (!param.DefaultValue.Valid)
        return false;
    const RInverterValue* value = nullptr;
    if (headerId == ehiOFFLineEdit)
        value = &param.UserSetting;
    else if (headerId == ehiActualValue)
        value = &param.ActualSetting[0];
    return value && value->Valid && value->Value != param.DefaultValue.Value;
}

} // namespace

TPrintComposer::TPrintComposer(TPagePrinter& pages) : m_pages(pages) {}

void TPrintComposer::Begin(const QFont& font) {
    m_pages.SetFont(font);
    m_pages.BeginDoc();
    LineHeight = m_pages.TextHeight(QStringLiteral("Io(jg")) + int(m_pages.PageHeight() * 0.002);
    LeftMargin = int(m_pages.PageWidth() * 0.02);
    PrintWidth = int(m_pages.PageWidth() * 0.97);
    CurrentY = StartY();
    ExtraHeight = 0;
    TableStart = false;
}

void TPrintComposer::End() { m_pages.EndDoc(); }

// A piece grows until the next character would exceed the width, then ends after the last break
// character seen, or before the overflowing character if there was none. With room for four equal
// characters, "ab cd" overflows at index 4 with the last break at 2, giving "ab " and "cd". No
// character is dropped.
QStringList TPrintComposer::WrapText(const QString& text, int wrapWidth) const {
    if (wrapWidth <= 0 || text.isEmpty())
        return {text};
    QStringList pieces;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = n; // the piece is start..end-1
        qsizetype lastBreak = isBreakChar(text[start]) ? start : -1;
        // Starting one past start gives every piece at least one character, so the outer loop ends
        // even when a single character is wider than the width.
        for (qsizetype i = start + 1; i < n; ++i) {
            if (isBreakChar(text[i]))
                lastBreak = i;
            if (m_pages.TextWidth(text.mid(start, i - start + 1)) > wrapWidth) {
                end = lastBreak >= 0 ? lastBreak + 1 : i;
                break;
            }
        }
        pieces << text.mid(start, end - start);
        start = end;
    }
    return pieces;
}

void TPrintComposer::WriteText(const QString& text, int alignment, int wrapWidth, int y, int x) {
    // Alignment 5 uses y as the left bound of the span instead of as a y code, so the value is
    // kept before y is replaced. With y 100, x 300 and a text 40 wide, px is (100 + 300 - 40) / 2
    // = 180.
    const int yArgument = y;
    if (alignment == 5)
        y = NextLine;
    switch (y) {
    case NextLine:
        // After SameLine cells CurrentY still stands at the row's top, so the extra lines are
        // added here and the ordinary line height at the end of the call. With a line height of 50
        // and a cell of three lines, ExtraHeight is 100 and NewLine moves down 150.
        CurrentY += ExtraHeight;
        ExtraHeight = 0;
        break;
    case LineAbove:
        CurrentY -= LineHeight;
        break;
    case SameLine:
        break;
    default:
        CurrentY = y;
        break;
    }
    if (x == -1)
        x = 0;
    const QStringList pieces = WrapText(text, wrapWidth);
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        const QString& piece = pieces[k];
        // An empty piece draws nothing, but the call still advances, which is what NewLine relies
        // on.
        if (piece.isEmpty())
            continue;
        const int w = m_pages.TextWidth(piece);
        int px = x;
        switch (alignment) {
        case 1:
            px = x - w / 2;
            break;
        case 2:
            px = x - w;
            break;
        case 3:
            px = (m_pages.PageWidth() - w) / 2;
            break;
        case 4:
            px = (x - w) / 2;
            break;
        case 5:
            px = (yArgument + x - w) / 2;
            break;
        default:
            break;
        }
        m_pages.TextOut(px, CurrentY + int(k) * LineHeight, piece);
    }
    ExtraHeight = std::max(ExtraHeight, int(pieces.size() - 1) * LineHeight);
    // SameLine neither advances nor breaks the page, which keeps the first lines of a row's cells
    // at one height on one page.
    if (y != SameLine) {
        CurrentY += LineHeight;
        if (CurrentY > BreakY())
            NewPage();
    }
}

void TPrintComposer::NewPage() {
    m_pages.NewPage();
    CurrentY = StartY();
    TableStart = true;
    WriteFooter();
}

// Writes through TextOut rather than WriteText, so CurrentY stays untouched and a footer below
// BreakY cannot set off another page break. NewPage covers the later pages; the layout methods
// call this for the first.
void TPrintComposer::WriteFooter() {
    const QString text = FormatMLText(MLPrintPageNum, {QString::number(m_pages.PageCount())});
    m_pages.TextOut((m_pages.PageWidth() - m_pages.TextWidth(text)) / 2, FooterY(), text);
}

void TPrintComposer::header(const QString& stamp) {
    WriteText(GetMLText(MLPrnHead) + QStringLiteral("  ") + stamp, 0, 0, NextLine, LeftMargin);
}

// Draws at CurrentY, so after NewLine the line lies between the finished row and the next one.
void TPrintComposer::gridLine() {
    m_pages.SetPen(Qt::DotLine, GridColour);
    const int left = (m_pages.PageWidth() - PrintWidth) / 2;
    m_pages.MoveTo(left, CurrentY);
    m_pages.LineTo(left + PrintWidth, CurrentY);
}

void TPrintComposer::LayoutParameters(const QString& projectName, const QList<TInverter*>& inverters,
                                      TInverter* active, const RPrintOptions& options,
                                      const QString& stamp, bool compareMode) {
    m_pages.Title = GetMLText(MLPrnHead);
    // Column fractions of the checked columns: weight / (1 + all weights).
    const QList<int> columns = CheckedColumnsOf(options.Columns);
    QList<int> weights;
    // Starting at 1 avoids a division by zero when all weights are 0. Weights 30, 50 and 19 sum to
    // 100 and give the fractions 0.30, 0.50 and 0.19.
    double sum = 1;
    for (int id : columns) {
        const int weight = options.ColumnWeights.value(id, DefaultColumnWidth(id));
        weights << weight;
        sum += weight;
    }
    Fractions.clear();
    for (int weight : weights)
        Fractions << weight / sum;

    WriteFooter();
    header(stamp);
    WriteText(GetMLText(MLPrintProjectName) + QStringLiteral(": ") + projectName, 0, 0, NextLine, LeftMargin);
    bool firstInverter = true;
    for (TInverter* inv : inverters) {
        if (!inv || inv->Auxiliary)
            continue;
        if (options.OnlyActiveInverter && inv != active)
            continue;
        if (!firstInverter)
            NewPage();
        firstInverter = false;
        NewLine();
        WriteText(GetMLText(MLPrintInverterName) + QStringLiteral(": ") + inv->Name(), 0, 0, NextLine,
                  LeftMargin);
        WriteText(GetMLText(MLPrintInverterType) + QStringLiteral(": ") + InvClassName(inv->InvClass()), 0, 0,
                  NextLine, LeftMargin);
        if (const TInvParam* label = inv->Roles.Label)
            WriteText(label->Desc().Name + QStringLiteral(": ") + label->GetColumnText(ehiGenValue), 0, 0,
                      NextLine, LeftMargin);
        bool firstView = true;
        for (const auto& view : inv->Groups) {
            const bool printed =
                options.OnlyParameterGroups ? view->Kind == evgParamGroup : view->Kind == evgMaster;
            if (!printed)
                continue;
            if (!firstView)
                NewPage();
            firstView = false;
            printView(*view, columns, options, options.DifferencesOnly && compareMode);
        }
    }
}

void TPrintComposer::printView(const TVisualGroup& view, const QList<int>& columns,
                               const RPrintOptions& options, bool differencesOnly) {
    NewLine();
    if (view.Kind == evgMaster)
        WriteText(GetMLText(MLPrintAllParameter) + QStringLiteral(": "), 0, 0, NextLine, LeftMargin);
    else
        WriteText(GetMLText(MLPrintPGroupName) + QStringLiteral(": ") + view.Name, 0, 0, NextLine, LeftMargin);
    NewLine();
    TableStart = true;
    // Taken before the captions, so the column lines also run beside the caption row.
    const int tableTop = CurrentY;
    const int tablePage = m_pages.PageCount();
    const int indent = int(PrintWidth * 0.02);
    const int x0 = LeftMargin + indent;

    // The rows printed and their cells' texts, first: the columns' widths
    // follow what they hold.
    QList<const TInvParam*> rows;
    // One list per column: index 0 is the caption and row r is at r + 1, which the printing loop
    // below depends on.
    QList<QStringList> texts;
    for (int id : columns)
        texts.append(QStringList{GetHeaderIDCaption(id)});
    for (qsizetype r = 0; r < view.RowCount(); ++r) {
        const TVGroupEntry* entry = view.RowEntry(r);
        const TInvParam* param = entry->Param;
        if (!param || !param->Desc().Visible)
            continue;
        if (differencesOnly && !entry->Differs)
            continue;
        rows << param;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const int id = columns[i];
            QString text = param->GetColumnText(id);
            if (text.isEmpty())
                text = QStringLiteral("-");
            // The mark goes into the text before the widths are measured, so the columns have room
            // for it.
            if (options.MarkDifferent && differsFromDefault(*param, id))
                text = QStringLiteral("* ") + text;
            texts[i] << text;
        }
    }
    const QList<int> widths = TableColumnWidths(texts);

    int x = x0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        WriteText(texts[i].first(), 0, widths[i] - indent, SameLine, x);
        x += widths[i];
    }
    NewLine();
    if (options.Grid)
        gridLine();

    for (qsizetype r = 0; r < rows.size(); ++r) {
        const int rowTop = CurrentY;
        x = x0;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (TableStart && options.Grid && i > 0) {
                const int lineX = x - int(PrintWidth * 0.01);
                m_pages.SetPen(Qt::DotLine, GridColour);
                // tableTop is a position on tablePage; when the caption row's NewLine began a new
                // page, the line starts at the row instead.
                m_pages.MoveTo(lineX, m_pages.PageCount() == tablePage ? tableTop : rowTop);
                m_pages.LineTo(lineX, int(m_pages.PageHeight() * 0.934));
            }
            WriteText(texts[i][r + 1], 0, widths[i] - indent, SameLine, x);
            x += widths[i];
        }
        NewLine();
        if (options.Grid)
            gridLine();
        TableStart = false;
    }
}

// With widths 300, 300, 300 and indent 20 each column has room 280. If the first needs 350 for an
// unbroken value, it lacks 70. A second column whose widest text is 200 holds 80 too much and
// gives 70, so the result is 370, 230, 300. Room is only moved between columns, so the sum of the
// widths stays the same.
QList<int> TPrintComposer::TableColumnWidths(const QList<QStringList>& texts) const {
    const int indent = int(PrintWidth * 0.02);
    const qsizetype n = std::min(texts.size(), Fractions.size());
    QList<int> widths;
    QList<int> whole;   // the widest text unbroken
    QList<int> longest; // the widest blank-free part of a text
    for (qsizetype i = 0; i < n; ++i) {
        widths << int(PrintWidth * Fractions[i]);
        int w = 0, part = 0;
        for (const QString& text : texts[i]) {
            w = std::max(w, m_pages.TextWidth(text));
            for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                part = std::max(part, m_pages.TextWidth(word));
        }
        whole << w;
        longest << part;
    }
    // A column that would break a blank-free part gets room for its whole
    // text when the others can spare it, else for its longest part. The
    // others give first what they hold beyond their widest text, then what
    // they hold beyond their longest part (their texts then break at blanks).
    QList<bool> breaks;
    int wantWhole = 0, wantLongest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int room = widths[i] - indent;
        breaks << (longest[i] > room);
        if (breaks[i]) {
            wantWhole += whole[i] - room;
            wantLongest += longest[i] - room;
        }
    }
    if (wantLongest == 0)
        return widths;
    int spare = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (!breaks[i])
            spare += std::max(0, widths[i] - indent - longest[i]);
    // With spare 100, wantWhole 150 and wantLongest 60, the columns in need get 60: enough for
    // their longest parts, not for unbroken texts.
    const QList<int>& target = spare >= wantWhole ? whole : longest;
    int given = 0;
    const int wanted = spare >= wantWhole ? wantWhole : wantLongest;
    // The first pass takes only room beyond the widest text, which costs no giving column a line
    // break; the second takes something only if that was not enough.
    for (const QList<int>* keep : {&whole, &longest})
        for (qsizetype i = 0; i < n && given < wanted; ++i) {
            if (breaks[i])
                continue;
            const int take = std::min(std::max(0, widths[i] - indent - (*keep)[i]), wanted - given);
            widths[i] -= take;
            given += take;
        }
    // Columns are served from left to right, so when too little could be given the later ones go
    // short and their long parts are still broken.
    for (qsizetype i = 0; i < n && given > 0; ++i) {
        if (!breaks[i])
            continue;
        const int take = std::min(target[i] - (widths[i] - indent), given);
        widths[i] += take;
        given -= take;
    }
    return widths;
}

void TPrintComposer::LayoutTrips(const RPrintTripTable& table, const QString& stamp) {
    m_pages.Title = GetMLText(MLPrnHead);
    WriteFooter();
    header(stamp);
    NewLine();
    const QFont normal = m_pages.Font();
    QFont bold = normal;
    bold.setBold(true);
    m_pages.SetFont(bold);
    WriteText(GetMLText(mlPrnTripHead), 3, 0, NextLine, -1);
    m_pages.SetFont(normal);

    const int tableX = LeftMargin + int(PrintWidth * 0.06);
    const int tableWidth = int(PrintWidth * 0.9);
    const int padding = int(PrintWidth * 0.005);
    // The screen widths serve only as proportions. With a print width of 1000, padding is 5 and
    // tableWidth 900; widths 90 and 190 become 100 and 200 of 301, which gives columns of 299 and
    // 598.
    double sum = 1;
    for (int w : table.Widths)
        sum += w + 2 * padding;
    Fractions.clear();
    QList<int> widths;
    for (int w : table.Widths) {
        Fractions << (w + 2 * padding) / sum;
        widths << int(tableWidth * Fractions.last());
    }

    bool open = false;
    int tableTop = 0;
    int tablePage = 0;
    // Draws the lines between the columns once the table's bottom is known. If the table began on
    // an earlier page, tableTop does not apply here, so they start at the current page's first
    // line.
    auto closeTable = [&] {
        if (!open)
            return;
        open = false;
        m_pages.SetPen(Qt::DotLine, GridColour);
        const int top = m_pages.PageCount() == tablePage ? tableTop : StartY();
        int boundary = tableX;
        for (qsizetype i = 0; i + 1 < widths.size(); ++i) {
            boundary += widths[i];
            m_pages.MoveTo(boundary - padding, top);
            m_pages.LineTo(boundary - padding, CurrentY);
        }
    };
    auto writeCells = [&](const QStringList& cells) {
        int x = tableX;
        for (qsizetype i = 0; i < widths.size(); ++i) {
            WriteText(cells.value(i), 0, widths[i] - padding, SameLine, x + padding);
            x += widths[i];
        }
        NewLine();
    };
    for (const RPrintTripRow& row : table.Rows) {
        if (row.InverterRow) {
            // Has to come before NewLine, while CurrentY is still the bottom of the previous
            // table.
            closeTable();
            NewLine();
            m_pages.SetFont(bold);
            WriteText(row.Text, 0, 0, NextLine, LeftMargin);
            m_pages.SetFont(normal);
            CurrentY += LineHeight / 5;
            open = true;
            // Read after the heading was written, since that call may have moved on to a new page.
            tableTop = CurrentY;
            tablePage = m_pages.PageCount();
            writeCells(table.Captions);
        } else {
            m_pages.SetPen(Qt::DotLine, GridColour);
            m_pages.MoveTo(tableX, CurrentY);
            m_pages.LineTo(tableX + tableWidth, CurrentY);
            writeCells(row.Cells);
        }
    }
    closeTable();
}
