/*
 * Turns the program's argument list into start options and runs the one-job tools that can be
 * asked for there. A fixed table gives each switch its id, whether it consumes the next item, and
 * its effect on the end-or-start decision; the parser and the listing of file items both look
 * items up in it, so they agree on which items are values. The parser goes through the list once,
 * left to right, and runs a tool the moment its switch is reached, so the order of switches
 * matters. -REGSERVER and -UNREGSERVER are not in the table: they have a pass of their own, which
 * stops at the first one found.
 */
#include "shell/CommandLine.h"

#include "comm/DrvInst.h"
#include "common/DataFolders.h"
#include "common/CommonUtils.h"
#include "common/DataFileCrc.h"
#include "common/LanguageFile.h"
#include "common/QvError.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCRegistration.h"

#include <QFileInfo>

#include <array>
#include <cstdio>

namespace {

// The name clients use to find the data-access server.
constexpr auto kOPCProgID = OPCProgID;

// Each value has one row in kSwitches and one case in ParseCommandLine, so a new switch needs all
// three.
enum class Switch {
    Register,
    Unregister,
    DCtrlAltHost,
    DCtrlStationNameOverride,
    AsServiceInstance,
    Embedding,
    AllowExtW,
    DebugLog,
    DebugOptOff,
    SerialMon,
    InstDrv,
    ScriptFile,
    ScriptLine,
    PrivMode,
    GetVersion,
    CheckInvDat,
    SignInvDat,
    Show,
};

// What a switch does to the decision whether the process ends.
enum class Stop { Unchanged, End, Start, EndWithArgument };

struct SwitchDef {
    const char* name; // upper case, without prefix
    Switch id;
    // The next item is taken as the value whatever it looks like: in "-SCRIPTFILE -SHOW" the text
    // "-SHOW" becomes the file name and is not read as a switch.
    bool takesArgument;
    Stop stop;
};

// Names must be upper case here, because findSwitch compares them exactly with the upper-cased
// item. The array size has to follow the number of rows: too many rows do not compile, too few
// leave a row with a null name.
constexpr std::array<SwitchDef, 18> kSwitches = {{
    {"REGISTER", Switch::Register, false, Stop::End},
    {"UNREGISTER", Switch::Unregister, false, Stop::End},
    {"DCTRLALTHOST", Switch::DCtrlAltHost, true, Stop::Start},
    {"DCTRLSTATIONNAMEOVERRRIDE", Switch::DCtrlStationNameOverride, true, Stop::Start},
    {"ASSERVICEINSTANCE", Switch::AsServiceInstance, false, Stop::Start},
    {"EMBEDDING", Switch::Embedding, false, Stop::Unchanged},
    {"ALLOWEXTW", Switch::AllowExtW, false, Stop::Unchanged},
    {"DEBUGLOG", Switch::DebugLog, false, Stop::Unchanged},
    {"DEBUGOPTOFF", Switch::DebugOptOff, false, Stop::Unchanged},
    {"SERIALMON", Switch::SerialMon, false, Stop::Unchanged},
    {"INSTDRV", Switch::InstDrv, false, Stop::End},
    {"SCRIPTFILE", Switch::ScriptFile, true, Stop::Start},
    {"SCRIPTLINE", Switch::ScriptLine, true, Stop::Start},
    {"PRIVMODE", Switch::PrivMode, true, Stop::Start},
    {"GETVERSION", Switch::GetVersion, false, Stop::End},
    {"CHECKINVDAT", Switch::CheckInvDat, true, Stop::EndWithArgument},
    {"SIGNINVDAT", Switch::SignInvDat, true, Stop::EndWithArgument},
    {"SHOW", Switch::Show, false, Stop::Unchanged},
}};

// Switch names compare in ASCII upper case only, so no other script's letters
// can spell a switch.
QString asciiUpper(const QString& item) {
    QString out = item;
    // Shifts only a to z: 'r' becomes 114 - 97 + 65 = 82, which is 'R'. QString::toUpper would
    // also turn the long s (U+017F) into 'S'.
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

// The name after a "-" or "/" prefix, upper-cased; empty for any other item.
QString switchName(const QString& item) {
    // The size test comes first because item[0] needs a non-empty string. A lone "-" or "/" is an
    // ordinary item.
    if (item.size() < 2 || (item[0] != QLatin1Char('-') && item[0] != QLatin1Char('/')))
        return {};
    return asciiUpper(item.mid(1));
}

// Returns a pointer into the static table, or null when the item is no known switch. An absolute
// path such as "/data/a.idf" gives the name "DATA/A.IDF", matches no row and so stays a plain
// item, as does a misspelt switch.
const SwitchDef* findSwitch(const QString& item) {
    const QString name = switchName(item);
    if (name.isEmpty())
        return nullptr;
    for (const SwitchDef& def : kSwitches)
        if (name == QLatin1String(def.name))
            return &def;
    return nullptr;
}

void writeLine(FILE* stream, const QString& text) {
    // The temporary byte array lives until fputs returns, so its pointer stays valid for the call.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    // Without the flush, text sent to a pipe or file would wait in the buffer and could appear out
    // of step with the other stream.
    std::fflush(stream);
}

bool isLanguageFile(const QString& fileName) {
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("lng");
}

// -CHECKINVDAT: checks the file's check line; the exit code tells the outcome.
int checkDataFile(const QString& fileName) {
    try {
        // The suffix picks the routine: ".lng" in any case goes to the language check, every other
        // name to the IDF check. Passing false asks for a check only, where signDataFile passes
        // true to write.
        const bool valid = isLanguageFile(fileName) ? CheckLngFileCrc(fileName, false)
                                                    : CheckIdfCrc(fileName, false);
        if (valid) {
            writeLine(stdout, QStringLiteral("%1: check line matches").arg(fileName));
            return ExitCodeCheckMatch;
        }
        writeLine(stderr, QStringLiteral("%1: check line missing or wrong").arg(fileName));
        return ExitCodeCheckMismatch;
    } catch (const EQvError& e) {
        writeLine(stderr, e.message());
        return ExitCodeCheckMismatch;
    }
}

// -SIGNINVDAT: writes the file's check line. Success means the file carries a
// matching line afterwards, so it is checked again once written. The exit
// code tells the outcome.
int signDataFile(const QString& fileName) {
    QString report;
    // Stays false when the write or the second check throws, so an EQvError leads to
    // ExitCodeSignFailed.
    bool valid = false;
    try {
        if (isLanguageFile(fileName)) {
            // The result of the writing call is not used; only the check that follows decides. The
            // report of the writing call is kept for the output below.
            CheckLngFileCrc(fileName, true, &report);
            valid = CheckLngFileCrc(fileName, false);
        } else {
            CheckIdfCrc(fileName, true, &report);
            valid = CheckIdfCrc(fileName, false);
        }
    } catch (const EQvError& e) {
        report = e.message();
    }
    if (valid) {
        writeLine(stdout, report.isEmpty() ? QStringLiteral("%1: check line written").arg(fileName)
                                           : report);
        return ExitCodeSignDone;
    }
    writeLine(stderr, report.isEmpty() ? QStringLiteral("%1: check line not written").arg(fileName)
                                       : report);
    return ExitCodeSignFailed;
}

// -REGISTER, -UNREGISTER: the outcome goes to stdout or stderr instead of a
// message box. The exit code tells the outcome.
int runRegistrationTool(bool (*tool)(const QString&, TMainServices*, QString*)) {
    QString text;
    const bool ok = tool(QString::fromLatin1(kOPCProgID), nullptr, &text);
    writeLine(ok ? stdout : stderr, text);
    return ok ? 0 : ExitCodeToolFailed;
}

} // namespace

std::optional<int> HandleServerRegistrationSwitches(const QStringList& arguments) {
    const QString progId = QString::fromLatin1(kOPCProgID);
    for (const QString& item : arguments) {
        const QString name = switchName(item);
        QString error;
        bool ok = false;
        if (name == QLatin1String("REGSERVER")) {
            ok = RegisterServerClass(progId, GetModuleFileNameText(), &error);
            if (ok)
                writeLine(stdout, QStringLiteral("%1 written").arg(OPCServiceFileName(progId)));
        } else if (name == QLatin1String("UNREGSERVER")) {
            ok = UnregisterServerClass(progId, &error);
            if (ok)
                writeLine(stdout, QStringLiteral("%1 removed").arg(OPCServiceFileName(progId)));
        } else {
            continue;
        }
        if (!ok)
            writeLine(stderr, error);
        // Reached only for one of the two switches, so the first one found ends the pass:
        // "-UNREGSERVER -REGSERVER" only unregisters.
        return ok ? 0 : ExitCodeToolFailed;
    }
    // No value means that neither switch was given, while 0 means success, so the caller has to
    // test for presence and not for zero.
    return std::nullopt;
}

// Has to skip values just as ParseCommandLine does: "-SCRIPTFILE a.txt b.idf -SHOW" gives only
// "b.idf". If a switch that takes a value comes last, the extra step just ends the loop.
QStringList CommandLineFileItems(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const SwitchDef* def = findSwitch(arguments[i]);
        if (!def)
            files << arguments[i];
        else if (def->takesArgument)
            ++i;
    }
    return files;
}

bool ParseCommandLine(const QStringList& arguments, TCommandLine& commandLine) {
    commandLine.Items = arguments;
    commandLine.ProgramFolder = RunningProgramFolder();
    commandLine.Embedded = false;
    commandLine.DebugLog = false;
    commandLine.AllowExternalWizards = false;
    // The last deciding switch wins: "-GETVERSION -PRIVMODE x" prints the version and then starts,
    // "-PRIVMODE x -GETVERSION" ends.
    bool stop = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const SwitchDef* def = findSwitch(arguments[i]);
        if (!def)
            continue;
        QString value;
        bool hasValue = false;
        // Advancing i keeps the value from being read as an item of its own. For a switch at the
        // very end, value stays empty and hasValue false; the text options then store the empty
        // string, replacing an earlier value.
        if (def->takesArgument && i + 1 < arguments.size()) {
            value = arguments[++i];
            hasValue = true;
        }

        switch (def->id) {
        case Switch::Register:
            // Tools run during parsing, and each one's code replaces the code before it.
            commandLine.ExitCode = runRegistrationTool(RegisterOPCServer);
            break;
        case Switch::Unregister:
            commandLine.ExitCode = runRegistrationTool(UnregisterOPCServer);
            break;
        case Switch::DCtrlAltHost:
            commandLine.DCtrlAltHost = value;
            break;
        case Switch::DCtrlStationNameOverride:
            commandLine.StationNameOverride = value;
            break;
        case Switch::AsServiceInstance:
            commandLine.ServiceInstance = true;
            break;
        case Switch::Embedding:
            commandLine.Embedded = true;
            commandLine.HideAtStart = true;
            break;
        case Switch::AllowExtW:
            commandLine.AllowExternalWizards = true;
            break;
        case Switch::DebugLog:
            commandLine.DebugLog = true;
            break;
        case Switch::DebugOptOff:
            commandLine.DeveloperOptionsOff = true;
            break;
        case Switch::SerialMon:
            commandLine.SerialMonitorStart = true;
            break;
        case Switch::InstDrv:
        {
            // Checks USB access and logs what is missing; changes nothing.
            const QString dataFolder =
                GetSpecialFolder(QStandardPaths::GenericDataLocation, false) + QStringLiteral("Quorvel/");
            TDrvInst check(TDrvInstPlaces::System(dataFolder, GetFileVersionText()),
                           [](const QString& line) { writeLine(stdout, line); });
            check.CheckAndInstall();
            commandLine.ExitCode = check.Saved() ? 0 : ExitCodeToolFailed;
            break;
        }
        case Switch::ScriptFile:
            commandLine.ScriptFile = value;
            break;
        case Switch::ScriptLine:
            commandLine.ScriptLine = value;
            break;
        case Switch::PrivMode:
            commandLine.PrivMode = value.toUpper();
            break;
        case Switch::GetVersion:
            // A Linux exit status holds 8 bits, too few for the version number,
            // so the number goes to stdout and the exit code says success.
            writeLine(stdout, QString::number(GetAppVersionNumber()));
            commandLine.ExitCode = 0;
            break;
        case Switch::CheckInvDat:
            // Without a file name no tool runs, ExitCode keeps its value and, by the same test
            // below, the decision to end is left alone.
            if (hasValue)
                commandLine.ExitCode = checkDataFile(value);
            break;
        case Switch::SignInvDat:
            if (hasValue)
                commandLine.ExitCode = signDataFile(value);
            break;
        case Switch::Show:
            // Undoes only the hiding, Embedded stays set. It works only after -EMBEDDING, since
            // "-SHOW -EMBEDDING" hides the window again.
            commandLine.HideAtStart = false;
            break;
        }

        switch (def->stop) {
        case Stop::Unchanged:
            break;
        case Stop::End:
            stop = true;
            break;
        case Stop::Start:
            stop = false;
            break;
        case Stop::EndWithArgument:
            if (hasValue)
                stop = true;
            break;
        }
    }
    return stop;
}

qint32 GetAppVersionNumber() {
    return QV_VERSION_MAJOR * 100000000 + QV_VERSION_MINOR * 1000000 + QV_VERSION_PATCH * 1000 +
           QV_VERSION_TWEAK;
}

QString GetFileVersionText() {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(QV_VERSION_MAJOR)
        .arg(QV_VERSION_MINOR)
        .arg(QV_VERSION_PATCH)
        .arg(QV_VERSION_TWEAK);
}

bool IsDeveloperModeStart(bool developerOptionsOff, const TDataFolders& folders) {
    static constexpr std::array<const char*, 3> names{"quorvel", "quorvelrqv", "quorveloqv"};
    // Cuts at the last dot only: "Quorvel.bin" gives "Quorvel" and matches, "quorvel.1.bin" gives
    // "quorvel.1" and does not.
    const QString base = QFileInfo(GetModuleFileNameText()).completeBaseName();
    bool developerName = false;
    for (const char* name : names)
        developerName = developerName || base.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    // The folder is looked up last, so the disk is asked only when name and option already allow
    // it. A plain file called IDF_ORG does not count.
    return developerName && !developerOptionsOff && QFileInfo(SharedDataFolder(folders) + QStringLiteral("IDF_ORG")).isDir();
}
