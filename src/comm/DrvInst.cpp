/*
 * Checks whether a Linux system is set up for the USB drive and logs what it finds. Three scans
 * (udev rules, kernel module, group membership) each fill their own slot of m_results, in that
 * fixed order. DecideDriverInstall turns the slots into one verdict without touching the system.
 * Log lines gather in m_lines from the constructor on and reach the disk only when Save runs at
 * the end of CheckAndInstall. The log is all that gets written: missing setup is reported as
 * commands to run by hand.
 */
#include "comm/DrvInst.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
QString TrueFalse(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
// Lower case and padded to four digits (0x7b gives "007b"), because the result is compared with
// RuleValue, which lowers its text too.
QString Hex4(quint16 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

// An unreadable file and an empty one both give an empty list; only ok tells them apart.
QStringList ReadLines(const QString& fileName, bool* ok = nullptr) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    QStringList lines;
    while (!file.atEnd())
        lines << QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    return lines;
}

// Empty for a missing file or an empty name, which the decision later treats as a date that could
// not be resolved.
QString DateOf(const QString& fileName, const QString& format) {
    const QFileInfo info(fileName);
    return info.exists() ? info.lastModified().date().toString(format) : QString();
}

// The text of a rule attribute of the form key=="value" (any case of key).
QString RuleValue(const QString& line, const QString& key) {
    // The optional brace lets the key idVendor match inside ATTRS{idVendor}=="1A2B", which yields
    // "1a2b". A single = is an assignment in a rule and does not match.
    const QRegularExpression re(QRegularExpression::escape(key) + QStringLiteral(R"re(\}?\s*==\s*"([^"]*)")re"),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

} // namespace

// An applicable rules scan decides alone, and module and group are then ignored. Only without it
// must the module be found, the user be in the group (if that list could be read), and both dates
// reach the reference.
RDrvInstDecision DecideDriverInstall(const RDrvScanMethodResult& ds, const RDrvScanMethodResult& dq,
                                     const RDrvScanMethodResult& pu, const QDate& reference) {
    RDrvInstDecision d;
    if (ds.Applicable) {
        d.Needed = !ds.Found;
        return d;
    }
    if (!dq.Found || (pu.Applicable && !pu.Found)) {
        d.LogLines << QStringLiteral("Driver not found (dq: %1, pu: %2)").arg(TrueFalse(dq.Found), TrueFalse(pu.Found));
        d.Needed = true;
        return d;
    }
    // The two formats must stay those that ScanModule and ScanGroup write: year first for the
    // module, month first for the group.
    const QDate dqDate = QDate::fromString(dq.DateText.trimmed(), Qt::ISODate);
    const QDate puDate = pu.Applicable ? QDate::fromString(pu.DateText, QStringLiteral("MM/dd/yyyy")) : QDate();
    const bool dqValid = dqDate.isValid();
    const bool puValid = puDate.isValid();
    if (!dqValid || (pu.Applicable && !puValid)) {
        d.LogLines << QStringLiteral("Driver found, but version could not be resolved (dqDate: %1; puDate: %2;)")
                          .arg(TrueFalse(dqValid), TrueFalse(puValid));
        d.Needed = true;
        return d;
    }
    // The reference day itself still counts as up to date. With reference 2020-01-10, a module of
    // 2020-01-10 and a group file of 2020-01-09 fail because of the group.
    const bool upToDate = dqDate >= reference && (!pu.Applicable || puDate >= reference);
    if (!upToDate) {
        d.LogLines << QStringLiteral("Driver installed, but not up to date (%1, %2 < %3)")
                          .arg(dq.DateText, pu.DateText, reference.toString(Qt::ISODate));
        d.Needed = true;
    }
    return d;
}

TDrvInstPlaces TDrvInstPlaces::System(const QString& dataFolder, const QString& versionText) {
    TDrvInstPlaces places;
    // The closing slash is needed: ScanModule appends the file name directly. The same holds for
    // dataFolder below, which must arrive with its separator.
    places.ModulesFolder = QStringLiteral("/lib/modules/") + QSysInfo::kernelVersion() + QLatin1Char('/');
    places.UserName = qEnvironmentVariable("USER");
    if (places.UserName.isEmpty())
        places.UserName = qEnvironmentVariable("LOGNAME");
    places.LogFile = dataFolder + QStringLiteral("InstLog.txt");
    places.VersionText = versionText;
    return places;
}

TDrvInst::TDrvInst(TDrvInstPlaces places, std::function<void(const QString&)> console)
    : m_places(std::move(places)), m_console(std::move(console)) {
    // Save rewrites the whole file, so the earlier log is loaded first to be kept; the empty line
    // then separates the runs.
    if (QFileInfo::exists(m_places.LogFile))
        m_lines = ReadLines(m_places.LogFile);
    m_lines << QString();
    Log(QStringLiteral("Quorvel ") + m_places.VersionText + QStringLiteral(" install checker ") +
        QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

void TDrvInst::Log(const QString& line) {
    m_lines << line;
    if (m_console)
        m_console(line);
}

// Names no product id, so ScanRuleFile counts this rule for every entry of ProductIds.
QString TDrvInst::RuleLine() {
    return QStringLiteral(R"(SUBSYSTEM=="usb", ATTRS{idVendor}=="%1", MODE="0660", GROUP="%2")")
        .arg(Hex4(VendorId), QLatin1String(DeviceGroup));
}

// Answers true when nothing is missing. One object serves one check: the scans only raise flags
// and append matches, and nothing here resets them.
bool TDrvInst::CheckAndInstall() {
    Log(QStringLiteral("Checking installed driver..."));
    ScanRules();
    ScanModule();
    ScanGroup();
    // Same order as the slots of m_results, and it needs an entry for each of them.
    static constexpr const char* names[] = {"ds: ", "dq: ", "pu: "};
    for (size_t i = 0; i < m_results.size(); ++i) {
        const RDrvScanMethodResult& r = m_results[i];
        Log(QLatin1String(names[i]) + QStringLiteral(" Applicable: ") + TrueFalse(r.Applicable) + QLatin1Char(';') +
            QStringLiteral(" dFound: ") + TrueFalse(r.Found) + QLatin1Char(';') + QStringLiteral(" dDate: ") +
            Quoted(r.DateText) + QLatin1Char(';'));
    }
    const RDrvInstDecision decision = DecideDriverInstall(m_results[0], m_results[1], m_results[2]);
    for (const QString& line : decision.LogLines)
        Log(line);
    if (!decision.Needed)
        Log(QStringLiteral("Driver installed and up to date"));
    else
        LogSetupCommands();
    Save();
    return !decision.Needed;
}

// One .rules file, even an unrelated one, makes this scan applicable and so decisive. Without the
// folder or such a file, the verdict falls to module and group.
void TDrvInst::ScanRules() {
    RDrvScanMethodResult& ds = m_results[0];
    const QString folder = m_places.RulesFolder;
    if (!QFileInfo(folder).isDir()) {
        Log(QStringLiteral("Folder not existing: ") + Quoted(folder));
        return;
    }
    Log(QStringLiteral("Scanning in: ") + Quoted(folder) + QStringLiteral("..."));
    // The folder itself and its direct subfolders, no deeper.
    QStringList folders{folder};
    for (const QFileInfo& sub : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << sub.filePath();
    for (const QString& f : folders)
        for (const QFileInfo& file : QDir(f).entryInfoList(QDir::Files, QDir::Name))
            if (file.suffix().toLower() == QLatin1String("rules")) {
                ds.Applicable = true;
                ScanRuleFile(file.filePath());
            }
    // Relevancy is counted per file and not added up: two files covering two ids each do not
    // suffice, one file covering three does.
    for (const TDrvMatch& match : m_matches)
        if (match.Relevancy > 2)
            ds.Found = true;
}

void TDrvInst::ScanRuleFile(const QString& path) {
    bool ok = false;
    const QStringList lines = ReadLines(path, &ok);
    if (!ok) {
        Log(QStringLiteral("Could not open inf ") + Quoted(path) + QStringLiteral("..."));
        return;
    }
    const QString fileDate = QFileInfo(path).lastModified().toString(Qt::ISODate);
    // A set, so an id named by several lines of the file counts once.
    QSet<quint16> covered;
    bool bridgeRun = false;
    for (const QString& line : lines) {
        if (line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        const QString vendor = RuleValue(line, QStringLiteral("idVendor"));
        if (vendor == Hex4(VendorId)) {
            const QString product = RuleValue(line, QStringLiteral("idProduct"));
            for (quint16 id : ProductIds)
                if (product.isEmpty() || product == Hex4(id))
                    covered.insert(id); // a rule without a product id covers them all
        } else if (vendor == Hex4(BridgeVendorId)) {
            // The heading comes once per file, before its first such line. These rules are only
            // logged and add nothing to covered.
            if (!bridgeRun)
                Log(QStringLiteral("Prolific driver found; Age: ") + fileDate + QStringLiteral("; Inf: ") +
                    Quoted(path) + QLatin1Char(':'));
            bridgeRun = true;
            Log(QStringLiteral("  ") + Quoted(line));
        }
    }
    if (!covered.isEmpty()) {
        m_matches << TDrvMatch{path, qint32(covered.size()), QFileInfo(path).lastModified()};
        Log(QStringLiteral("Found installed driver; Relevancy: %1; Age: ").arg(covered.size()) + fileDate +
            QStringLiteral("; Inf: ") + Quoted(path));
    }
    if (bridgeRun)
        Log(QString());
}

void TDrvInst::ScanModule() {
    RDrvScanMethodResult& dq = m_results[1];
    const QString module = QLatin1String(ModuleName);
    bool loaded = false;
    for (const QString& line : ReadLines(m_places.ModuleList)) {
        dq.Applicable = true;
        // The module name is the first field, compared whole, so a longer name with the same
        // beginning does not match.
        if (line.section(QLatin1Char(' '), 0, 0) == module) {
            loaded = true;
            break;
        }
    }
    // Built into the kernel: named in modules.builtin.
    QString proof;
    if (!m_places.ModulesFolder.isEmpty()) {
        const QString builtin = m_places.ModulesFolder + QStringLiteral("modules.builtin");
        for (const QString& line : ReadLines(builtin)) {
            dq.Applicable = true;
            // Reduces a path such as kernel/drivers/x.ko to x.
            if (QFileInfo(line.trimmed()).completeBaseName() == module) {
                loaded = true;
                proof = builtin;
                break;
            }
        }
        // A loaded module that is not built in is dated by its own file; the pattern also takes
        // compressed ones such as .ko.xz. If none is found, the date stays empty.
        if (proof.isEmpty() && loaded) {
            QDirIterator it(m_places.ModulesFolder, {module + QStringLiteral(".ko*")}, QDir::Files,
                            QDirIterator::Subdirectories);
            if (it.hasNext())
                proof = it.next();
        }
    }
    if (loaded) {
        dq.Found = true;
        dq.DateText = DateOf(proof, QStringLiteral("yyyy-MM-dd"));
    }
}

void TDrvInst::ScanGroup() {
    RDrvScanMethodResult& pu = m_results[2];
    for (const QString& line : ReadLines(m_places.GroupList)) {
        pu.Applicable = true;
        const QStringList fields = line.split(QLatin1Char(':'));
        // Fields are name, password, id and members: "g:x:20:u1,u2" gives the members u1 and u2.
        // Empty parts are skipped, so an empty user name never matches.
        if (fields.size() >= 4 && fields[0] == QLatin1String(DeviceGroup) &&
            fields[3].split(QLatin1Char(','), Qt::SkipEmptyParts).contains(m_places.UserName)) {
            pu.Found = true;
            pu.DateText = DateOf(m_places.GroupList, QStringLiteral("MM/dd/yyyy"));
        }
    }
}

// Each command depends on its own scan, not on the verdict's reason. The rule command appears
// whenever this is called, since a found rule means nothing is needed.
void TDrvInst::LogSetupCommands() {
    // Nothing is changed here: an administrator runs what is missing.
    if (!m_results[0].Found)
        Log(QStringLiteral("To add the udev rule, run: echo '") + RuleLine() + QStringLiteral("' | sudo tee ") +
            QDir(m_places.RulesFolder).filePath(QLatin1String(RuleFileName)));
    if (!m_results[1].Found)
        Log(QStringLiteral("To load the USB serial module, run: sudo modprobe ") + QLatin1String(ModuleName));
    if (!m_results[2].Found)
        Log(QStringLiteral("To give the user access, run: sudo usermod -aG ") + QLatin1String(DeviceGroup) +
            QLatin1Char(' ') + m_places.UserName);
}

void TDrvInst::Save() {
    QDir().mkpath(QFileInfo(m_places.LogFile).absolutePath());
    // The old log is replaced only when commit succeeds, so a failed write leaves it as it was.
    QSaveFile file(m_places.LogFile);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        file.write(m_lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        ok = file.commit();
    }
    m_saved = ok;
    if (!ok)
        m_lines << QStringLiteral("DriverInstallation log could not be saved.");
}
