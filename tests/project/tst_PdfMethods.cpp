/*
 * Writes parameter backups of small test drives to PDF files and checks the files themselves, by
 * reading back which texts stand where on which page. Most tests take the same path: Load builds a
 * drive from DriveLines, SetUS changes single settings, Write saves an uncompressed report, and
 * ReadPages turns its bytes into lists of positioned texts. The tests share one temporary
 * directory and one service object, so init gives each test its own folder and an empty status
 * list, and cleanup cuts the signal connection again.
 */
#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/PdfMethods.h"

#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One text drawn on a page: where and what.
struct TDrawn {
    // These are the operands of the Td operator. PDF measures y from the bottom of the page, so a
    // later line has a smaller Y.
    double X;
    double Y;
    QString Text;
};
using TPage = QList<TDrawn>;

// The text of a PDF string literal (the bytes between the brackets).
QString Unescape(const QByteArray& literal) {
    // Escapes are resolved to raw bytes first and decoded as a whole at the end. For example \344
    // is 3*64 + 4*8 + 4 = 228, which Windows-1252 reads as "ä". A lone backslash at the very end
    // is kept as it is.
    QByteArray out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        char c = literal[i];
        if (c == '\\' && i + 1 < literal.size()) {
            const char n = literal[++i];
            if (n >= '0' && n <= '7') {
                int value = 0;
                int digits = 0;
                // An octal escape has at most three digits, so \0501 is an opening bracket
                // followed by the digit 1.
                while (digits < 3 && i < literal.size() && literal[i] >= '0' && literal[i] <= '7') {
                    value = value * 8 + (literal[i] - '0');
                    ++i;
                    ++digits;
                }
                // The digit loop stops one past the last digit. Without this step back the for
                // loop's own ++i would swallow the character after the escape.
                --i;
                c = char(value);
            } else {
                c = n == 'n' ? '\n' : n == 'r' ? '\r' : n;
            }
        }
        out += c;
    }
    return DecodeWindows1252(out);
}

// The texts of every page of an uncompressed report, page by page: each
// page's content is one stream, written in page order.
QList<TPage> ReadPages(const QString& path) {
    const QByteArray pdf = qvtest::ReadBytes(path);
    QList<TPage> pages;
    // Inside the brackets a backslash is matched together with the character after it, so an
    // escaped closing bracket does not end the text early.
    static const QRegularExpression drawn(
        QStringLiteral(R"(([-\d.]+) ([-\d.]+) Td\s*\(((?:[^\\)]|\\.)*)\) Tj)"));
    qsizetype at = 0;
    while ((at = pdf.indexOf("stream", at)) >= 0) {
        const qsizetype end = pdf.indexOf("endstream", at);
        if (end < 0)
            break;
        // Latin-1 maps each byte to exactly one character, so toLatin1 below gives Unescape the
        // same bytes that stand in the file.
        const QString body = QString::fromLatin1(pdf.mid(at + 6, end - at - 6));
        // The search must resume after the whole word "endstream" (9 characters), because the
        // "stream" inside it would otherwise count as the next start.
        at = end + 9;
        // A stream without a text object is not counted as a page, so the list index is the page
        // index only while each page has text.
        if (!body.contains(QLatin1String("BT")))
            continue;
        TPage page;
        // Matches come in the order of drawing. The tests rely on this when they take the first
        // text as the title and the last as the page number.
        for (auto m = drawn.globalMatch(body); m.hasNext();) {
            const auto match = m.next();
            page << TDrawn{match.captured(1).toDouble(), match.captured(2).toDouble(),
                           Unescape(match.captured(3).toLatin1())};
        }
        pages << page;
    }
    return pages;
}

QStringList Texts(const TPage& page) {
    QStringList texts;
    for (const TDrawn& d : page)
        texts << d.Text;
    return texts;
}

// A drive with a label, a changeable variation property, a plain property,
// a long-named parameter, a read-only one and `extra` plain parameters
// P000, P001...
QStringList DriveLines(int extra) {
    QStringList lines{
        "[inverter]", "class=KT52", "region=eu", "",
        "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1", "displaykind=MenuOnly",
        "valuestrings=1:\"ABC 7\",2:\"ABC 9\"", "inverterproperty=1", "",
        "[parameter]", "identifier=VOLT", "name=Voltage class", "defaultvalue=0", "displaykind=MenuOnly",
        "valuestrings=0:\"200 V\",1:\"400 V\"", "inverterproperty=1", "changeableinvvariation=1", "",
        "[parameter]", "identifier=SER", "name=Serial", "defaultvalue=0", "inverterproperty=1", "",
        "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
        "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", "",
        "[parameter]", "identifier=B020",
        "name=Electronic thermal protection level of the second motor, adjusted at low speed",
        "address=$0025", "size=2", "rangelow=0", "rangehigh=1000", "defaultvalue=100", "",
        "[parameter]", "identifier=D001", "name=Output frequency", "address=$0026", "size=2",
        "access=Readonly", "rangelow=0", "rangehigh=4000", "defaultvalue=0", ""};
    for (int i = 0; i < extra; ++i) {
        // Three digits with leading zeros: i = 7 gives P007 at address $0107. Starting at $0100
        // keeps these clear of the fixed parameters at $0024 to $0026.
        const QString id = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
        lines << "[parameter]" << "identifier=" + id << "name=Setting " + id
              << QStringLiteral("address=$%1").arg(0x100 + i, 4, 16, QLatin1Char('0')) << "size=2"
              << "rangelow=0" << "rangehigh=1000" << "defaultvalue=0" << "";
    }
    return lines;
}

} // namespace

class tst_PdfMethods : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultsGiveTitleAndPropertiesOnly();
    void differingRowsFormTheTable();
    void longNameWrapsWithinItsColumn();
    void pagesAreNumberedAndRowsStayAbovePageNumbers();
    void fileNamesAreSafeAndNeverShared();
    void unwritableFolderIsReported();

private:
    // This must be declared before m_services, which is bound to a part of it; members are
    // initialised in order of declaration.
    qvtest::TOwnServices m_own;
    TMainServices& m_services = m_own.services;
    // Gives null if the drive description cannot be loaded, so callers check the result before
    // using it.
    std::unique_ptr<TInverter> Load(int extra, const QString& name = QStringLiteral("Line 1/A"));
    QString Write(TInverter& inv, const QString& prefix = QStringLiteral("2026_12_15_10_00_00_"));
    // A failed QVERIFY returns from this helper only: the test counts as failed, but the calling
    // test function runs on.
    void SetUS(TInverter& inv, const QString& ident, qint32 value) {
        TInvParam* p = inv.Params.FindByIdentifier(ident);
        QVERIFY(p);
        p->SetColumnValue(4, value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
    }

    QTemporaryDir m_dir;
    qvtest::TOwnInverterContext m_inverterContext;
    QString m_folder;
    QStringList m_status;
};

void tst_PdfMethods::init() {
    // The C locale makes number and date texts independent of the machine's settings.
    QLocale::setDefault(QLocale::c());
    m_status.clear();
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    // The folder is named after the running test, so files of one test cannot disturb the file
    // counts of another. The closing slash is needed because file names are appended directly.
    m_folder = m_dir.filePath(QStringLiteral("store%1/").arg(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(m_folder));
}

void tst_PdfMethods::cleanup() {
    // m_services outlives the single test. If the connection stayed, the next init would add a
    // second one and each status text would be recorded twice.
    disconnect(&m_services, nullptr, this, nullptr);
}

std::unique_ptr<TInverter> tst_PdfMethods::Load(int extra, const QString& name) {
    // The file name depends on extra alone, so two Load(0) calls in one test use the same name
    // with the same content.
    const QString idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Drive%1.idf").arg(extra), DriveLines(extra));
    auto inv = std::make_unique<TInverter>(name, false, nullptr, m_inverterContext);
    if (!inv->LoadIdf(idf))
        return nullptr;
    // The label as read from the drive.
    inv->Params.FindByIdentifier(QStringLiteral("IDENT_Label"))->SetAS(1, true, nullptr);
    // Value 0 is what the report shows as "200 V" in the property line.
    inv->Params.FindByIdentifier(QStringLiteral("VOLT"))->SetAS(0, true, nullptr);
    return inv;
}

QString tst_PdfMethods::Write(TInverter& inv, const QString& prefix) {
    TPdfMethods pdf(m_services);
    // ReadPages searches the bytes for plain text operators, which a compressed stream would hide.
    pdf.Compressed = false;
    pdf.Now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    if (!pdf.WriteParamBackup(&inv, m_folder, prefix))
        return {};
    return pdf.FileName;
}

void tst_PdfMethods::defaultsGiveTitleAndPropertiesOnly() {
    auto inv = Load(0);
    QVERIFY(inv);
    const QString file = Write(*inv);
    QVERIFY(!file.isEmpty());
    const QList<TPage> pages = ReadPages(file);
    QCOMPARE(pages.size(), 1);
    const QStringList texts = Texts(pages[0]);
    QVERIFY2(texts.value(0).startsWith(QStringLiteral("Quorvel - Datensicherung ")), qPrintable(texts.value(0)));
    QCOMPARE(texts.value(1), QStringLiteral("ABC 7 (Line 1/A)"));
    // Only the changeable variation is a property line; no table.
    QCOMPARE(texts.mid(2), (QStringList{QStringLiteral("Voltage class: \"200 V\""), QStringLiteral("Seite 1/1")}));
    QVERIFY(m_status.isEmpty());
}

void tst_PdfMethods::differingRowsFormTheTable() {
    auto inv = Load(3);
    QVERIFY(inv);
    SetUS(*inv, QStringLiteral("A004"), 60);
    SetUS(*inv, QStringLiteral("P001"), 7);
    SetUS(*inv, QStringLiteral("P002"), 0); // equal to its default
    // value(0) gives an empty page if nothing could be read, so the test fails at the header check
    // instead of indexing out of range.
    const QStringList texts = Texts(ReadPages(Write(*inv)).value(0));
    const qsizetype header = texts.indexOf(QStringLiteral("Funktion #"));
    QVERIFY(header > 0);
    // The identifiers in the table are exactly the differing writeable ones.
    QStringList identifiers;
    // Skips the found caption and the four texts after it. Names and values drop out because they
    // are not identifiers of the drive.
    for (const QString& t : texts.mid(header + 5))
        if (inv->Params.FindByIdentifier(t))
            identifiers << t;
    QCOMPARE(identifiers, (QStringList{QStringLiteral("A004"), QStringLiteral("P001")}));
}

void tst_PdfMethods::longNameWrapsWithinItsColumn() {
    auto inv = Load(0);
    QVERIFY(inv);
    SetUS(*inv, QStringLiteral("B020"), 50);
    const TPage page = ReadPages(Write(*inv)).value(0);
    // The name column: 11 % to 27 % of the table (page width less 120).
    const double table = 595.276 - 120;
    // With a table width of 475.276 the column runs from about 112.28 to 188.32, so it is about
    // 76.04 wide.
    const double left = 60 + 0.11 * table;
    // The check at the end allows 8 * 0.278 = 2.224 per character, so a piece may have at most 34
    // characters in this column.
    const double right = 60 + 0.27 * table;
    QStringList pieces;
    double lastY = 1e9;
    for (const TDrawn& d : page) {
        // Keeps the texts that start 2 points inside the column. The limit on Y leaves out what
        // stands higher on the page, so that the pieces are the name alone.
        if (qAbs(d.X - (left + 2)) > 0.1 || d.Text.isEmpty() || d.Y > 700)
            continue;
        QVERIFY(d.Y < lastY); // each further line lower
        lastY = d.Y;
        pieces << d.Text;
    }
    // A dump of the page, used only as the message if too few pieces are found.
    QString all;
    for (const TDrawn& d : page)
        all += QStringLiteral("%1,%2:%3|").arg(d.X).arg(d.Y).arg(d.Text);
    QVERIFY2(pieces.size() >= 3, qPrintable(all));
    // The pieces are joined without a separator, so the blank at a line break must stay with one
    // of them.
    QCOMPARE(pieces.join(QString()),
             QStringLiteral("Electronic thermal protection level of the second motor, adjusted at low speed"));
    // Every piece fits: at 8 points Helvetica no letter is wider than 8.
    for (const QString& piece : pieces)
        QVERIFY2(piece.size() * 8 * 0.278 < right - left, qPrintable(piece));
}

void tst_PdfMethods::pagesAreNumberedAndRowsStayAbovePageNumbers() {
    auto inv = Load(110);
    QVERIFY(inv);
    // The value is i + 1 because 0 is the default: with i itself, P000 would not differ and one
    // row would be missing.
    for (int i = 0; i < 110; ++i)
        SetUS(*inv, QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')), i + 1);
    const QList<TPage> pages = ReadPages(Write(*inv));
    QCOMPARE(pages.size(), 3);
    int rows = 0;
    for (int i = 0; i < pages.size(); ++i) {
        const TPage& page = pages[i];
        QCOMPARE(page.last().Text, QStringLiteral("Seite %1/3").arg(i + 1));
        QCOMPARE(page.last().Y, 60.0);
        // A table header on every page; no text runs into the page number.
        QVERIFY(Texts(page).contains(QStringLiteral("Funktion #")));
        // The page number is drawn last and is left out here. The other texts must stay at least
        // 12 points above its y of 60.
        for (const TDrawn& d : page.mid(0, page.size() - 1))
            QVERIFY2(d.Y >= 72, qPrintable(d.Text + QStringLiteral(" at ") + QString::number(d.Y)));
        for (const TDrawn& d : page)
            rows += d.Text.startsWith(QLatin1Char('P')) && d.Text.size() == 4 ? 1 : 0;
    }
    // The sum over the three pages shows that no row is lost or printed twice at a page break.
    QCOMPARE(rows, 110);
}

void tst_PdfMethods::fileNamesAreSafeAndNeverShared() {
    auto first = Load(0, QStringLiteral("Line 1/A"));
    auto second = Load(0, QStringLiteral("Line 1:A"));
    QVERIFY(first && second);
    const QString prefix = QStringLiteral("2026_12_15_10_00_00_");
    // The label and the inverter name are joined, and blanks and the slash become underscores.
    QCOMPARE(TPdfMethods::ReportNamePart(*first), QStringLiteral("ABC_7_Line_1_A"));
    TPdfMethods pdf(m_services);
    QVERIFY(pdf.WriteParamBackup(first.get(), m_folder, prefix));
    QCOMPARE(pdf.FileName, m_folder + prefix + QStringLiteral("ABC_7_Line_1_A.pdf"));
    QCOMPARE(pdf.NamePart, QStringLiteral("ABC_7_Line_1_A"));
    // The second sanitises to the same name and gets its own file.
    QVERIFY(pdf.WriteParamBackup(second.get(), m_folder, prefix));
    QCOMPARE(pdf.FileName, m_folder + prefix + QStringLiteral("ABC_7_Line_1_A_2.pdf"));
    QCOMPARE(pdf.NamePart, QStringLiteral("ABC_7_Line_1_A_2"));
    // Nothing is left beside them; without an inverter or a folder nothing is written.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 2);
    QVERIFY(!pdf.WriteParamBackup(nullptr, m_folder, prefix));
    QVERIFY(!pdf.WriteParamBackup(first.get(), QString(), prefix));
    // The failed calls also clear the name of the earlier report, so a caller cannot mistake it
    // for a new one.
    QVERIFY(pdf.FileName.isEmpty());
    QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 2);
}

void tst_PdfMethods::unwritableFolderIsReported() {
    auto inv = Load(0);
    QVERIFY(inv);
    TPdfMethods pdf(m_services);
    // init creates m_folder but not this subfolder, so the file cannot be opened.
    QVERIFY(!pdf.WriteParamBackup(inv.get(), m_folder + QStringLiteral("missing/"), QString()));
    QVERIFY(pdf.FileName.isEmpty());
    QCOMPARE(pdf.Errors.size(), 1);
    QVERIFY2(pdf.Errors[0].startsWith(QStringLiteral("PDF file Error; Code#: 0x1017; Stat#: 0x")),
             qPrintable(pdf.Errors[0]));
    // The one error is also sent to the status line, once and with the same text.
    QCOMPARE(m_status, pdf.Errors);
}

QTEST_GUILESS_MAIN(tst_PdfMethods)
#include "tst_PdfMethods.moc"
