#pragma once

// The USB access check of the command line (-INSTDRV). It looks in three
// independent ways whether the maker's USB drives can be used on this
// machine and combines the answers:
//  - "ds": a udev rule in the rules folder (and its direct subfolders) that
//    covers the maker's vendor id and its three product ids;
//  - "dq": the kernel's USB serial module, loaded or built in; its date is
//    the date of the module's file;
//  - "pu": membership of the user in the serial device group; its date is
//    the date of the group list.
// It installs nothing and runs nothing with raised rights: where access is
// missing it logs the commands an administrator would run. Every log line
// goes to the console at once; the lines are appended to the log file
// ("InstLog.txt" in the user's data folder) at the end.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// What one of the three methods found.
struct RDrvScanMethodResult {
    bool Found = false;      // the access was found by this method
    bool Applicable = false; // the method had anything to look at
    QString DateText;        // the date as the method reports it
    bool DateValid = false;  // DateText could be turned into a date
    QDateTime Date;
};

// A rule file that names the maker's drives.
struct TDrvMatch {
    QString InfPath;
    qint32 Relevancy = 0; // how many of the maker's product ids it covers
    QDateTime FileAge;
};

// The decision of step 6: whether access must be set up, with the lines it
// logs. A pure function of the three results.
struct RDrvInstDecision {
    bool Needed = false;
    QStringList LogLines;
};

// The date the module must be at least as new as.
inline const QDate DrvInstReferenceDate{2018, 5, 21};

// "ds" decides when it had anything to look at; else "dq" and "pu" with
// their dates: "dq" as yyyy-MM-dd, "pu" exactly as MM/dd/yyyy.
RDrvInstDecision DecideDriverInstall(const RDrvScanMethodResult& ds, const RDrvScanMethodResult& dq,
                                     const RDrvScanMethodResult& pu,
                                     const QDate& reference = DrvInstReferenceDate);

// Where the check looks; the program passes the machine's places, tests
// fake ones.
struct TDrvInstPlaces {
    QString RulesFolder = QStringLiteral("/etc/udev/rules.d/");
    QString ModuleList = QStringLiteral("/proc/modules");
    // The running kernel's module folder (modules.builtin and the .ko files).
    QString ModulesFolder;
    QString GroupList = QStringLiteral("/etc/group");
    QString UserName;
    QString LogFile;
    QString VersionText;
    // The machine's places for the current user; the log in `dataFolder`.
    static TDrvInstPlaces System(const QString& dataFolder, const QString& versionText);
};

class TDrvInst {
public:
    // The maker's vendor id and the product ids a rule should cover.
    static constexpr quint16 VendorId = 0x2E5C;
    static constexpr std::array<quint16, 3> ProductIds{0x5101, 0x5102, 0x5103};
    static constexpr quint16 BridgeVendorId = 0x067B;
    static constexpr char ModuleName[] = "usbserial";
    static constexpr char DeviceGroup[] = "dialout";
    static constexpr char RuleFileName[] = "60-quorvel-usb.rules";

    // Loads the lines of earlier runs from the log file, then adds an empty
    // line and the header line. `console` gets every line as it is logged.
    TDrvInst(TDrvInstPlaces places, std::function<void(const QString&)> console = {});

    void Log(const QString& line);
    // The whole run; true when access is in place (nothing to do).
    bool CheckAndInstall();

    const QStringList& Lines() const { return m_lines; }
    // The log file was written at the end of the run.
    bool Saved() const { return m_saved; }
    const QList<TDrvMatch>& Matches() const { return m_matches; }

    // The rule line that gives the device group access to the maker's drives.
    static QString RuleLine();

private:
    void ScanRules();
    void ScanRuleFile(const QString& path);
    void ScanModule();
    void ScanGroup();
    void LogSetupCommands();
    void Save();

    TDrvInstPlaces m_places;
    std::function<void(const QString&)> m_console;
    QStringList m_lines;
    QList<TDrvMatch> m_matches;
    std::array<RDrvScanMethodResult, 3> m_results;
    bool m_saved = false;
};
