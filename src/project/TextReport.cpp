/*
 * Builds the report as one string and stores it as a file in separate steps. Text collects lines
 * per inverter and lets ViewLines add those of each exported view; both pass names and values
 * through Cell with the same separator. Lines are kept without line ends until Text joins them.
 * FileBytes and WriteFile then work on the finished text only, so a failed write has no effect on
 * the building.
 */
#include "project/TextReport.h"

#include "common/MLConst.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "views/ColumnLayout.h"
#include "views/HeaderColumn.h"
#include "views/VisualGroup.h"

#include <QSaveFile>

QChar TTextReport::SeparatorChar(int index) {
    switch (index) {
    case 0:
        return QLatin1Char(';');
    case 1:
        return QLatin1Char(',');
    case 2:
        return QLatin1Char('\t');
    default:
        return QLatin1Char(' ');
    }
}

// With ";" as separator the text 1,5 stays as it is, while with "," it is put in quotes. Inner
// quotes have to be doubled before the outer pair is added, or the outer pair would be doubled
// too.
QString TTextReport::Cell(const QString& text, QChar separator) {
    if (text.isEmpty())
        return QStringLiteral("-");
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString TTextReport::Stamp(const QDateTime& time, const QLocale& locale) {
    return locale.toString(time.date(), QLocale::ShortFormat) + QStringLiteral("  ")
           + locale.toString(time.time(), QLocale::LongFormat);
}

QStringList TTextReport::ViewLines(const TVisualGroup& view, const QList<int>& columns, QChar separator,
                                   bool differencesOnly) {
    QStringList lines;
    if (view.Kind == evgMaster)
        lines << GetMLText(MLPrintAllParameter);
    else
        lines << GetMLText(MLPrintPGroupName) + separator + Cell(view.Name, separator);
    QString header;
    for (int id : columns)
        header += Cell(GetHeaderIDCaption(id), separator) + separator;
    lines << header << QString();
    // Rows are taken in the view's order. An entry without a parameter has no cells to give and is
    // skipped.
    for (qsizetype r = 0; r < view.RowCount(); ++r) {
        const TVGroupEntry* entry = view.RowEntry(r);
        const TInvParam* param = entry->Param;
        // Password parameters never leave the program.
        if (!param || param->IsSecret())
            continue;
        if (differencesOnly && !entry->Differs)
            continue;
        QString line;
        for (int id : columns)
            line += Cell(param->GetColumnText(id), separator) + separator;
        lines << line;
    }
    lines << QString();
    return lines;
}

QString TTextReport::Text(const QString& projectName, const QList<TInverter*>& inverters,
                          const RTextReportOptions& options, const QString& stamp, bool compareMode) {
    const QChar s = SeparatorChar(options.Separator);
    const QList<int> columns = CheckedColumnsOf(options.Columns);
    // Without Compare the marks on the entries are not consulted, so every row is a candidate.
    const bool differencesOnly = options.DifferencesOnly && compareMode;
    QStringList lines;
    lines << FormatMLText(MLPrintExport, {stamp});
    lines << GetMLText(MLPrintProjectName) + s + Cell(projectName, s);
    for (TInverter* inv : inverters) {
        // Null pointers and auxiliary inverters are skipped here as well, whatever list the caller
        // passes.
        if (!inv || inv->Auxiliary)
            continue;
        lines << QString();
        lines << GetMLText(MLPrintInverterName) + s + Cell(inv->Name(), s);
        lines << GetMLText(MLPrintInverterType) + s + Cell(InvClassName(inv->InvClass()), s);
        lines << QString();
        for (const auto& view : inv->Groups) {
            const bool exported =
                view->Kind == evgMaster || (view->Kind == evgParamGroup && options.IncludeTemplates);
            if (exported)
                lines << ViewLines(*view, columns, s, differencesOnly);
        }
        lines << QString() << QString();
    }
    // The join puts line ends between the lines only; the last line gets its own.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QByteArray TTextReport::FileBytes(const QString& text) { return text.toUtf8(); }

bool TTextReport::WriteFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile takes a short write at its flush
    // (a full disk, a file size limit) for success and keeps the cut file.
    // Written directly, a short write shows, and the next write tells why.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // One write may take fewer bytes than offered, so the loop goes on from where it stopped. Zero
    // or a negative count ends it as a failure. An empty report skips the loop and is committed as
    // an empty file.
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        ok = n > 0;
        done += n;
    }
    // The commit is tried only after a complete write; it is the step that puts the new file in
    // the place of the old one.
    if (!ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false; // the temporary file goes with `file`
    }
    return true;
}
