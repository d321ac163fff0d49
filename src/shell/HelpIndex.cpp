/*
 * Finds the help page for a parameter by two separate routes. THelpIndex loads an ini-like index
 * into Sections, which FindParamHelpPage searches and PageFile turns into a path, so Load has to
 * run before a search can find anything. ContextHelpTarget needs no loaded index: it looks up a
 * number in a model's map through ReadHelpContext and checks on disk that the page is there,
 * falling back step by step to more general help.
 */
#include "shell/HelpIndex.h"

#include "common/IniLikeFileEngine.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

constexpr int ProgramHelpContext = 1000;

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString ModelFolder(const QString& appFolder, const QString& model) {
    return appFolder + QStringLiteral("HelpData/") + model + QLatin1Char('/');
}

// The presence of index.html decides whether a folder counts as help; a folder without it is
// passed over even if it holds context pages.
bool HasHelp(const QString& folder) { return QFileInfo(folder + QStringLiteral("index.html")).isFile(); }

} // namespace

// Walks the text once, with "start" marking the beginning of the current piece. In "Page [A1, A3];
// Other [F002]" the first "[" closes the name "Page", "," and "]" close A1 and A3, and ";" starts
// the next name. A name with no "[" after it yields no page, and an identifier not closed by ","
// or "]" is dropped.
QList<THelpPage> THelpIndex::ParsePagesAndKeywords(const QString& value) {
    QList<THelpPage> pages;
    int state = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (state) {
        case 0: // the page name
            if (c == u'[') {
                pages.append({value.mid(start, i - start).trimmed(), {}});
                start = i + 1;
                state = 1;
            }
            break;
        case 1: // the identifiers
            if (c == u',' || c == u']') {
                pages.last().Keywords << value.mid(start, i - start).trimmed();
                start = i + 1;
                if (c == u']')
                    state = 2;
            }
            break;
        default: // up to the next page
            if (c == u';') {
                start = i + 1;
                state = 0;
            }
            break;
        }
    }
    return pages;
}

void THelpIndex::Load(const QString& indexFile, const QString& helpFolder, const TReport& report) {
    // Cleared before the file is tested, so a missing index leaves an empty list and not the
    // sections of an earlier load.
    Sections.clear();
    TIniLikeFileEngine engine;
    if (!QFileInfo(indexFile).isFile() || !engine.LoadFromFile(indexFile))
        return;
    // The open section; dropped when its help folder is missing.
    bool open = false;
    THelpDat current;
    QString key, value;
    bool isSection = false;
    while (engine.ReadEntry(key, value, isSection)) {
        if (isSection) {
            if (engine.Section.toLower() == QLatin1String("helpdat")) {
                // A section is stored when the next "helpdat" header arrives, because its keys can
                // come in either order and are complete by then.
                if (open)
                    Sections.append(current);
                current = {};
                open = true;
            }
            continue;
        }
        if (!open)
            continue;
        const QString name = key.toLower();
        if (name == QLatin1String("filename")) {
            const QString path = helpFolder + value.trimmed();
            if (QFileInfo::exists(path)) {
                current.FileName = path;
            } else {
                if (report)
                    report(QStringLiteral("Help file not found: ") + Quoted(path));
                // Drops the section together with pages already collected for it; its remaining
                // keys are skipped until another "helpdat" header opens a new one.
                open = false;
            }
        } else if (name == QLatin1String("pagesandkeywords")) {
            current.Pages += ParsePagesAndKeywords(value);
        }
    }
    // The last section has no header after it to store it.
    if (open)
        Sections.append(current);
    engine.Close();
}

THelpIndex::TFound THelpIndex::FindParamHelpPage(const QString& ident) const {
    TFound found;
    // The loops run on after a match, which is what lets a later entry win. Empty keywords, as
    // "[]" produces, are skipped.
    for (const THelpDat& section : Sections)
        for (const THelpPage& page : section.Pages)
            for (const QString& keyword : page.Keywords)
                if (!keyword.isEmpty() && CompareIdentifiersLoose(keyword, ident) == 0)
                    found = {page.Name, section.FileName};
    return found;
}

QString THelpIndex::PageFile(const TFound& found) {
    if (found.Page.isEmpty() || found.Folder.isEmpty())
        return {};
    QString page = found.Page;
    // "Page" becomes "Page.html", while "Page.htm" stays as it is. A dot inside a page name counts
    // as the start of an extension too.
    if (QFileInfo(page).suffix().isEmpty())
        page += QStringLiteral(".html");
    return found.Folder + QLatin1Char('/') + page;
}

int ReadHelpContext(const QString& mapFile, const QString& modelName, const QString& ident) {
    QFile file(mapFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // The tab and the underscore are part of the searched text, so a map line that has spaces
    // after "#define" is not found.
    const QString pattern = QStringLiteral("#define\t") + modelName + QLatin1Char('_') + ident;
    int context = 0;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        const qsizetype at = line.indexOf(pattern);
        if (at < 0)
            continue;
        const qsizetype after = at + pattern.size();
        // A longer identifier (A0011 for A001) is another parameter.
        if (after < line.size() && !line[after].isSpace())
            continue;
        // Skips to the first digit after the identifier and reads the run of digits there. A line
        // without digits, or with a number too large for an int, sets the context to 0, even when
        // an earlier line had given one.
        qsizetype i = after;
        while (i < line.size() && !line[i].isDigit())
            ++i;
        qsizetype end = i;
        while (end < line.size() && line[end].isDigit())
            ++end;
        bool ok = false;
        const int number = line.mid(i, end - i).toInt(&ok);
        context = ok ? number : 0;
    }
    return context;
}

THelpTarget ContextHelpTarget(const QString& appFolder, int invClass, const QString& ident) {
    THelpTarget target;
    if (invClass > 0 && !ident.isEmpty()) {
        QString model = InvClassName(invClass);
        // A class without its own help folder borrows its family's. The family's name then also
        // selects the map file and the prefix searched for in it, so folder, map and prefix stay
        // in step.
        if (!HasHelp(ModelFolder(appFolder, model)))
            model = InvClassName(InvClassRowOf(invClass).Family);
        const QString folder = ModelFolder(appFolder, model);
        // An empty model name would otherwise make the path point at HelpData itself.
        if (!model.isEmpty() && HasHelp(folder)) {
            const QString map = appFolder + QStringLiteral("HelpData/") + model + QStringLiteral(".h");
            const int context = ReadHelpContext(map, model, ident);
            target.File = folder + QStringLiteral("index.html");
            // The table of contents set above stays as the target, so the user still gets a page
            // along with the message. 0 doubles as "not found", so a map cannot use it as a real
            // context number.
            if (context == 0) {
                target.Missing = QStringLiteral("No help context for ") + ident + QStringLiteral(" in ") + Quoted(map);
            } else if (const QString page = folder + QString::number(context) + QStringLiteral(".html");
                       QFileInfo(page).isFile()) {
                target.File = page;
                target.ParamContext = true;
            } else {
                target.Missing = QStringLiteral("Help page not found: ") + Quoted(page);
            }
            // Once the model or its family has help, the program's own help is not considered,
            // even if the parameter's page is missing.
            return target;
        }
    }
    const QString folder = ModelFolder(appFolder, QStringLiteral("Quorvel"));
    const QString page = folder + QString::number(ProgramHelpContext) + QStringLiteral(".html");
    // The page is tested before the folder's index.html, so it opens even when there is no table
    // of contents.
    if (QFileInfo(page).isFile()) {
        target.File = page;
    } else if (HasHelp(folder)) {
        target.File = folder + QStringLiteral("index.html");
        target.Missing = QStringLiteral("Help page not found: ") + Quoted(page);
    } else {
        target.Missing = QStringLiteral("Help not found: ") + Quoted(folder + QStringLiteral("index.html"));
    }
    return target;
}
