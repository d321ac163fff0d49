#include "project/PdfMethods.h"

#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "views/HeaderColumn.h"
#include "views/VisualGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <hpdf.h>

#include <array>
#include <vector>

namespace {

constexpr double kMargin = 60;
constexpr double kTitleSize = 12;
constexpr double kTableSize = 10;
constexpr double kNameSize = 8;

struct TColumn {
    int HeaderId;
    double Share; // of the table width
};
constexpr std::array<TColumn, 5> kColumns{{
    {ehiIdentifier, 0.11},
    {ehiName, 0.16},
    {ehiActualValue, 0.24},
    {ehiDefault, 0.24},
    {ehiRange, 0.24},
}};
constexpr int kNameColumn = 1;

// One library error as the handler received it.
struct TPdfError {
    HPDF_STATUS Code;
    HPDF_STATUS Detail;
};

// The library calls this from C: it only records, never throws; the report
// says the errors and resets the document's error state after each step.
void RecordError(HPDF_STATUS code, HPDF_STATUS detail, void* user) noexcept {
    try {
        static_cast<std::vector<TPdfError>*>(user)->push_back({code, detail});
    } catch (...) {
    }
}

QString Hex4(HPDF_STATUS value) {
    return QStringLiteral("%1").arg(qulonglong(value), 4, 16, QLatin1Char('0')).toUpper();
}

// The report's drawing state over one libharu document.
class TReport {
public:
    TReport(std::vector<TPdfError>& errors, QStringList& said, TMainServices& services)
        : m_errors(errors), m_said(said), m_services(services) {
        m_doc = HPDF_New(&RecordError, &m_errors);
    }
    ~TReport() {
        if (m_doc)
            HPDF_Free(m_doc);
    }
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    bool Valid() const { return m_doc != nullptr; }
    HPDF_Doc Doc() const { return m_doc; }

    // Says the errors recorded since the last step and lets the document go
    // on; true when there were none.
    bool Settle() {
        if (m_errors.empty())
            return true;
        for (const TPdfError& e : m_errors) {
            const bool fileError = e.Code >= 0x1016 && e.Code <= 0x1018;
            const QString text = (fileError ? QStringLiteral("PDF file Error; Code#: 0x")
                                            : QStringLiteral("PDF Error called back; Code#: 0x")) +
                                 Hex4(e.Code) + QStringLiteral("; Stat#: 0x") + Hex4(e.Detail) +
                                 QLatin1Char(';');
            m_said << text;
            m_services.ShowStatusMsg(text, 0, fileError ? 2 : 0);
        }
        m_errors.clear();
        HPDF_ResetError(m_doc);
        return false;
    }

    void LoadFonts() {
        m_regular = HPDF_GetFont(m_doc, "Helvetica", "CP1252");
        m_bold = HPDF_GetFont(m_doc, "Helvetica-Bold", "CP1252");
        Settle();
    }

    void AddPage() {
        m_page = HPDF_AddPage(m_doc);
        Settle();
        m_pages.push_back(m_page);
        SetFont(false, kTitleSize);
        HPDF_Page_SetLineWidth(m_page, 1);
        if (m_pages.size() == 1) {
            PageWidth = HPDF_Page_GetWidth(m_page);
            PageHeight = HPDF_Page_GetHeight(m_page);
        }
        Settle();
    }

    void SetFont(bool bold, double size) {
        if (!m_page)
            return;
        // Each change is written into the page: only real changes.
        if (m_fontPage == m_page && m_fontBold == bold && Size == size)
            return;
        HPDF_Page_SetFontAndSize(m_page, bold ? m_bold : m_regular, HPDF_REAL(size));
        Size = size;
        m_fontPage = m_page;
        m_fontBold = bold;
        Settle();
    }

    double Width(const QString& text) {
        if (!m_page)
            return 0;
        const double width = HPDF_Page_TextWidth(m_page, EncodeWindows1252(text).constData());
        Settle();
        return width;
    }

    void Text(double x, double y, const QString& text) {
        if (!m_page)
            return;
        HPDF_Page_BeginText(m_page);
        HPDF_Page_TextOut(m_page, HPDF_REAL(x), HPDF_REAL(y), EncodeWindows1252(text).constData());
        HPDF_Page_EndText(m_page);
        Settle();
    }

    void Centred(double left, double width, double y, const QString& text) {
        Text(left + (width - Width(text)) / 2, y, text);
    }

    void Line(double x1, double y1, double x2, double y2) {
        if (!m_page)
            return;
        HPDF_Page_MoveTo(m_page, HPDF_REAL(x1), HPDF_REAL(y1));
        HPDF_Page_LineTo(m_page, HPDF_REAL(x2), HPDF_REAL(y2));
        HPDF_Page_Stroke(m_page);
        Settle();
    }

    // Writes the page number "i/n" after its text at the foot of every page.
    void NumberPages() {
        const qsizetype count = qsizetype(m_pages.size());
        for (qsizetype i = 0; i < count; ++i) {
            m_page = m_pages[size_t(i)];
            SetFont(false, kTitleSize);
            Centred(0, PageWidth, kMargin,
                    GetMLText(mlPdfPage) + QString::number(i + 1) + QLatin1Char('/') +
                        QString::number(count));
        }
    }

    double PageWidth = 0;
    double PageHeight = 0;
    double Size = kTitleSize;

private:
    std::vector<TPdfError>& m_errors;
    QStringList& m_said;
    TMainServices& m_services;
    HPDF_Doc m_doc = nullptr;
    HPDF_Page m_page = nullptr;
    HPDF_Font m_regular = nullptr;
    HPDF_Font m_bold = nullptr;
    HPDF_Page m_fontPage = nullptr; // the page whose font was set last
    bool m_fontBold = false;
    std::vector<HPDF_Page> m_pages;
};

// A cell's text broken into lines that fit its column.
QStringList WrapCell(TReport& report, const QString& text, double width) {
    // Most cells fit on one line: one measure instead of the piecewise walk.
    if (report.Width(text) <= width)
        return {text};
    QStringList lines;
    int position = 1;
    QString piece;
    double pieceWidth = 0;
    const TTextMeasure measure = [&report](const QString& t) { return report.Width(t); };
    while (GetWrappedWideLine(position, text, measure, width, QByteArrayLiteral(" ,-.;"), piece, pieceWidth))
        lines << piece;
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The table of differing parameters, page by page.
class TTable {
public:
    explicit TTable(TReport& report) : m_report(report) {
        const double tableWidth = report.PageWidth - 2 * kMargin;
        double x = kMargin;
        for (size_t i = 0; i < kColumns.size(); ++i) {
            m_x[i] = x;
            m_width[i] = tableWidth * kColumns[i].Share;
            x += m_width[i];
        }
        m_right = x;
    }

    void WriteRow(TInvParam& param, double& y) {
        std::array<QStringList, kColumns.size()> cells;
        int lineCount = 1;
        // First pass: the lines of every cell; the row is as tall as its
        // tallest cell.
        for (size_t c = 1; c < kColumns.size(); ++c) {
            m_report.SetFont(false, c == kNameColumn ? kNameSize : kTableSize);
            cells[c] = WrapCell(m_report, param.GetColumnText(kColumns[c].HeaderId), m_width[c] - 4);
            lineCount = std::max(lineCount, int(cells[c].size()));
        }
        const double rowHeight = lineCount * kTableSize + 5;
        // A row that does not fit above the page number goes to a new page
        // (unless it is the first of its page: then no page would hold it).
        if (m_open && m_rowsOnPage > 0 && y - rowHeight < kMargin + kTitleSize + 2) {
            Close(y);
            m_pageFull = true;
        }
        if (m_pageFull) {
            m_report.AddPage();
            y = m_report.PageHeight - kMargin;
            m_pageFull = false;
            m_open = false;
        }
        if (!m_open)
            WriteHeader(y);

        m_report.SetFont(false, kTableSize);
        const double size = kTableSize;
        y -= lineCount * size / 2;
        m_report.Centred(m_x[0], m_width[0], y + size / 2, param.GetColumnText(kColumns[0].HeaderId));
        for (size_t c = 1; c < kColumns.size(); ++c) {
            const double cellSize = c == kNameColumn ? kNameSize : kTableSize;
            const double lift = c == kNameColumn ? 1 : 0;
            m_report.SetFont(false, cellSize);
            double lineY = y + cells[c].size() * cellSize / 2 + lift;
            for (const QString& line : cells[c]) {
                m_report.Text(m_x[c] + 2, lineY, line);
                lineY -= cellSize;
            }
        }
        m_report.SetFont(false, kTableSize);
        y -= lineCount * size / 2 + 5;
        ++m_rowsOnPage;
        if (!(y - 6 * size > kMargin)) {
            Close(y);
            m_pageFull = true;
        }
    }

    // Draws the column edges from the table's top down to y and its bottom line.
    void Close(double y) {
        if (!m_open)
            return;
        for (size_t c = 0; c < kColumns.size(); ++c)
            m_report.Line(m_x[c], m_top, m_x[c], y);
        m_report.Line(m_right, m_top, m_right, y);
        m_report.Line(kMargin, y, m_right, y);
        m_open = false;
    }

private:
    void WriteHeader(double& y) {
        m_top = y;
        m_report.Line(kMargin, y, m_right, y);
        y -= 1.5 * m_report.Size;
        m_report.SetFont(false, kTableSize);
        for (size_t c = 0; c < kColumns.size(); ++c) {
            const QString caption = c == 0 ? GetMLText(mlPdfFunction) : GetHeaderIDCaption(kColumns[c].HeaderId);
            m_report.Centred(m_x[c], m_width[c], y, caption);
        }
        y -= m_report.Size;
        m_report.Line(kMargin, y, m_right, y);
        y -= m_report.Size;
        m_open = true;
        m_rowsOnPage = 0;
    }

    TReport& m_report;
    std::array<double, kColumns.size()> m_x{};
    std::array<double, kColumns.size()> m_width{};
    double m_right = 0;
    double m_top = 0;
    bool m_open = false;
    bool m_pageFull = false;
    int m_rowsOnPage = 0;
};

// The rows of a view in grid order.
template <typename F>
void ForEachRow(const TVisualGroup* view, F&& f) {
    if (!view)
        return;
    for (TVGroupEntry* e = view->FirstEntry(); e; e = view->NextEntry(e))
        if (e->Param)
            f(*e->Param);
}

// A file name in the folder not taken yet: the name itself, else with "_2",
// "_3"... before the extension.
QString FreeFileName(const QString& folder, const QString& base) {
    QString path = folder + base + QStringLiteral(".pdf");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".pdf");
    return path;
}

} // namespace

QString TPdfMethods::ReportNamePart(const TInverter& inverter) {
    return ReplaceNonAlnum(inverter.GetLabelWithName(false));
}

bool TPdfMethods::WriteParamBackup(TInverter* inverter, const QString& folder, const QString& prefix) {
    FileName.clear();
    Errors.clear();
    if (!inverter)
        return false;

    std::vector<TPdfError> errors;
    TReport report(errors, Errors, m_services);
    if (!report.Valid()) {
        m_services.ShowStatusMsg(QStringLiteral("PDF Error 334"));
        return false;
    }
    HPDF_SetCompressionMode(report.Doc(), Compressed ? HPDF_COMP_ALL : HPDF_COMP_NONE);
    report.Settle();
    report.LoadFonts();
    report.AddPage();

    // Title, label with name, properties.
    double y = report.PageHeight - kMargin;
    const QDateTime now = Now.isValid() ? Now : QDateTime::currentDateTime();
    report.Text(kMargin, y, GetMLText(mlPdfTitle) + QLocale::system().toString(now, QLocale::ShortFormat));
    y -= report.Size + 2;
    report.SetFont(true, kTitleSize);
    report.Text(kMargin, y, inverter->GetLabelWithName(true));
    y -= report.Size + 2;
    report.SetFont(false, kTitleSize);
    y -= 5;
    ForEachRow(inverter->PropertyGroup.get(), [&](TInvParam& p) {
        if (!p.Desc().InverterProperty || !p.Desc().IsVariation)
            return;
        report.Text(kMargin, y,
                    p.GetColumnText(ehiName) + QStringLiteral(": \"") + p.GetColumnText(ehiGenValue) +
                        QLatin1Char('"'));
        y -= report.Size + 2;
    });

    TTable table(report);
    ForEachRow(inverter->MasterGroup, [&](TInvParam& p) {
        if (p.HasWriteableUS() && p.USDiffersFromDef())
            table.WriteRow(p, y);
    });
    table.Close(y);
    report.NumberPages();

    if (folder.isEmpty())
        return false;
    NamePart = ReportNamePart(*inverter);
    const QString target = FreeFileName(folder, prefix + NamePart);
    // Written beside its final name and renamed: a report cut short by a
    // full disk never looks like a finished one.
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    HPDF_SaveToFile(report.Doc(), QFile::encodeName(partial).constData());
    const bool saved = report.Settle() && QFileInfo::exists(partial);
    if (!saved || !QFile::rename(partial, target)) {
        QFile::remove(partial);
        return false;
    }
    FileName = target;
    NamePart = QFileInfo(target).completeBaseName().mid(prefix.size());
    return QFileInfo::exists(target);
}
