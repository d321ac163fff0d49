#pragma once

// The program's help: HTML pages in folders beside the program.
//
// - "HelpData/<model>/" holds a drive model's help: index.html is its table
//   of contents and "<context>.html" the page of a context number;
//   "HelpData/<model>.h" maps parameters to context numbers, one line per
//   parameter: "#define", a tab, the model name, "_", the identifier, white
//   space and the number. "HelpData/Quorvel/" is the program's own help
//   (context 1000 when nothing better is there).
// - "HelpDat/ParamHelpIndex.ini" lists parameter help pages: sections
//   "helpdat", each with "filename" (a help folder in HelpDat) and
//   "pagesandkeywords" ("Page [A1, A3]; Other [F002]").
//
// Widget-free: the help window (shell/ui/HelpWindows.h) shows what these
// find. Problems are said through a report callback (status-line texts).

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One page of the parameter help and the identifiers it describes.
struct THelpPage {
    QString Name;
    QStringList Keywords;
};

// One "helpdat" section: its help folder (full path) and pages.
struct THelpDat {
    QString FileName;
    QList<THelpPage> Pages;
};

class THelpIndex {
public:
    using TReport = std::function<void(const QString& text)>;

    // Reads the index file; nothing when it is missing. A section whose help
    // folder is not there is reported ("Help file not found: " and the path
    // in double quotes) and left out.
    void Load(const QString& indexFile, const QString& helpFolder, const TReport& report = {});
    QList<THelpDat> Sections;

    // The pages of a "pagesandkeywords" value: a page name, "[", identifiers
    // separated by ",", "]", and ";" before the next page; names trimmed.
    static QList<THelpPage> ParsePagesAndKeywords(const QString& value);

    // The page of the parameter (identifiers compared loosely, "A1" =
    // "A001"): the last match in index order; empty Page when none.
    struct TFound {
        QString Page;
        QString Folder; // the section's help folder
    };
    TFound FindParamHelpPage(const QString& ident) const;
    // The file of a found page: "<folder>/<page>", ".html" added to a page
    // name without an extension.
    static QString PageFile(const TFound& found);
};

// The context number of the parameter in a context map; 0 when the map is
// missing or has no line for it (a later line overrides an earlier one).
int ReadHelpContext(const QString& mapFile, const QString& modelName, const QString& ident);

// What F1 opens: the page file, or nothing with what is missing.
struct THelpTarget {
    QString File;    // the page to show; empty: nothing
    QString Missing; // what was not found, for the status line; empty: all found
    // The page is the model help's page of the parameter's own context.
    bool ParamContext = false;
};
// For a parameter of an inverter of that class (0: no parameter focused):
// the model's help (else its family's) at the parameter's context, or its
// table of contents; otherwise the program's help at context 1000.
THelpTarget ContextHelpTarget(const QString& appFolder, int invClass, const QString& ident);
