#pragma once

// Inverter definition files (.idf): the reader that turns one file into the
// parameters, procedures and options of an inverter.
//
// A definition file is an INI-like text with a check line near the top and an
// optional enciphered part. Its sections:
//   [inverter]             class and region of the drive model
//   [invoptions]           options of the model
//   [addon_param_options]  parameters that exist only on some firmware versions
//   [procedures]           named scripts that parameter scripts call
//   [parameter]            one section per parameter
// Problems go to the trouble report; the load always reads the whole file.
// What a file yields is kept (IdfCache.h): the next inverter of the same file
// content is built from it without reading the text again.

#include "common/IntervalListV.h"
#include "drivemodel/IdfCache.h"
#include "drivemodel/IdfLoadTarget.h"

#include <QString>

#include <memory>
#include <optional>

class TInvParam;
class TTroubleReport;

// The texts a [parameter] section collects before the parameter is completed.
struct TIdfNames {
    // The language texts, each key's lines joined with ",".
    QString Name;
    QString Description;
    QString Function;
    // The section had the key (the strings are reused from section to
    // section, so their emptiness does not tell).
    bool HasName = false;
    bool HasDescription = false;
    bool HasFunction = false;
    // The menu texts, each line appended after a ",".
    QString ValueStrings;
    QString ValueStringsAlt1;
    // The menus built from them had errors.
    bool ValueStringsError = false;
    bool ValueStringsAlt1Error = false;
};

// The state of one load: created with the inverter, the file name and the
// trouble report the load's problems go to, used by ParseIdfText, consulted
// for NeedsOpCodeMenu and freed.
class TCompiledIdfLoader {
public:
    TCompiledIdfLoader(TIdfLoadTarget* inverter, const QString& fileName, TTroubleReport& report);
    ~TCompiledIdfLoader();
    TCompiledIdfLoader(const TCompiledIdfLoader&) = delete;
    TCompiledIdfLoader& operator=(const TCompiledIdfLoader&) = delete;

    // The parameter being read; it becomes the inverter's parameter when its
    // section is complete.
    std::unique_ptr<TIdfParamRecord> Param;
    // The section held an "identifier" line.
    bool HasIdentifier = false;
    TIdfNames Names;
    // The section's decimal places.
    qint32 Decimals = 0;
    QString FileName;
    TIdfLoadTarget* Inverter = nullptr;
    TTroubleReport& Report;
    // A parameter of display kind HexdecToOPCode was loaded: its menu is
    // generated after the load.
    bool NeedsOpCodeMenu = false;
};

// Checks a definition file and reads it into the loader's inverter. False
// when the check line fails (unless the validation-ignore mode is on) or the
// file cannot be read; otherwise true when at least one entry was read.
bool ParseIdfText(TCompiledIdfLoader& loader, const QString& fileName);

// The definition files that another file stands for: a name (without folder,
// any case) "Veltrona MV52_EU_USB.idf" or "Veltrona MV52_2.idf" becomes
// "Veltrona MV52_EU.idf" in the same folder.
void ResolveIdfAlias(QString& fileName);

// Splits a version rule "value:[versions]": the value is the text before
// ":[" (one to five characters), the versions the interval list from "[" to
// the next "]". False when the text has no such form or the list does not
// parse.
bool ParseVersionRule(const QString& text, QString& value, TIntervalListV& versions);
