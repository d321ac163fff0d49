#pragma once

// The text report: the parameters of the project's inverters as a delimited
// text file for spreadsheet programs. A title line with the date, the
// project's name, then per inverter its name and class and each exported
// view (the master view; the parameter groups too with "Include
// templates") as a title, a header line of the checked columns' captions
// and one line per row. In the header and row lines every cell is followed
// by the separator, the last one of the line included; a label line
// ("Project name", "Inverter name", "Class", "Parameter Group") has the
// separator between label and value only. A cell that holds the separator,
// a double quote or a line break is put in double quotes (inner ones
// doubled), so a text cannot shift the columns. The drive's password and
// protection parameters are never written. Lines end with CR LF; the text
// is UTF-8. The file is written at once or not at all.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

class TInverter;
class TVisualGroup;

// The report's options (settings 230, 237, 238, 240).
struct RTextReportOptions {
    QList<qint32> Columns;        // layout: pairs of header id and 100 / 0
    bool DifferencesOnly = false; // only rows marked as differing, while Compare is on
    bool IncludeTemplates = false; // the parameter-group views as well
    int Separator = 0;            // 0 ";", 1 ",", 2 TAB, other a blank
};

class TTextReport {
public:
    // The separator of an index: ";", ",", TAB, a blank for any other.
    static QChar SeparatorChar(int index);
    // The cell as written: "-" for an empty text; in double quotes when it
    // holds the separator, a double quote or a line break.
    static QString Cell(const QString& text, QChar separator);
    // Date and time as the report's title gives them: the locale's short
    // date, two blanks, its long time.
    static QString Stamp(const QDateTime& time, const QLocale& locale);

    // The report of the inverters (the project's, in tree order, auxiliary
    // ones left out by the caller). `compareMode`: the main window's Compare
    // mode, without which "Differences only" does not apply.
    static QString Text(const QString& projectName, const QList<TInverter*>& inverters,
                        const RTextReportOptions& options, const QString& stamp, bool compareMode);
    // The lines of one view (title, header, empty line, rows, empty line),
    // each without its line end.
    static QStringList ViewLines(const TVisualGroup& view, const QList<int>& columns,
                                 QChar separator, bool differencesOnly);

    // The text as the file holds it: UTF-8 with CR LF line ends.
    static QByteArray FileBytes(const QString& text);
    // Writes the bytes to the file through a temporary file that replaces
    // it only once complete; false with the reason when it failed, the
    // file then as it was (no partial report is left).
    static bool WriteFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
};
