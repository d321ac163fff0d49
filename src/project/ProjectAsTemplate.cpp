/*
 * Turns one inverter of a saved project file into a template. Load drives the work: it probes the
 * file, lets ChooseProjectInverter settle on an inverter from what ListInverters finds, then opens
 * the file again and has Read collect that inverter's identity and stored settings. Only the
 * inverter's name is carried from the choice to Read. Read depends on the order in the file,
 * because stored settings belong to the inverter section before them. Load hands out the template
 * only when inverter, definition file, settings and conversion are all in order; otherwise it
 * gives one reason on the status line.
 */
#include "project/ProjectAsTemplate.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/InverterValue.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "common/UserPrompt.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/TemplateSection.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

const QString SecInverter = QStringLiteral("inverter");
const QString SecGeneral = QStringLiteral("general");
const QString SecStored = QStringLiteral("customizeparameter");

RInverterValue ReadCell(const QString& text) {
    RInverterValue cell;
    StrToInvValue(text, false, cell);
    return cell;
}

// A definition file named in a project: its name only, never a folder.
QString IdfBaseName(const QString& value) {
    // Backslashes become slashes first, since QFileInfo does not take them as separators on every
    // platform: "C:\idf\a.idf" gives "a.idf". A value ending in a separator, "." and ".." give an
    // empty name, which Load later reports as no definition file.
    const QString base =
        QFileInfo(QString(value).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName().trimmed();
    return base == QLatin1String("..") || base == QLatin1String(".") ? QString() : base;
}

// Expects an exponent of at most 9: 1000000000 fits in qint32, the next power does not. Zero gives
// 1.
qint32 PowerOfTen(int exponent) {
    qint32 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

} // namespace

QList<TProjectInverterEntry> TProjectAsTemplate::ListInverters(TIniLikeFileEngine& engine) {
    QList<TProjectInverterEntry> entries;
    std::optional<TProjectInverterEntry> current;
    QString key, value;
    bool isSection = false;
    while (engine.ReadEntry(key, value, isSection)) {
        if (isSection) {
            // An inverter's entry is complete when the next section begins.
            if (current)
                entries.append(*current);
            current.reset();
            if (key == SecInverter)
                current.emplace();
            continue;
        }
        if (!current || engine.Section != SecInverter)
            continue;
        if (key == QLatin1String("inverter name"))
            current->Name = value;
        else if (key == QLatin1String("idf"))
            current->IdfFile = IdfBaseName(value);
        else if (key == QLatin1String("ident_label"))
            current->IdentLabel = value.trimmed();
    }
    if (current)
        entries.append(*current);
    return entries;
}

// Returns an empty name when no inverter is found, no prompt is available, the user cancels or the
// index is out of range; Load takes all of these as cancelled. A single inverter is returned
// without asking.
QString TProjectAsTemplate::ChooseProjectInverter(const QString& path, const QString& caption,
                                                  TMainServices& services) {
    TIniLikeFileEngine engine;
    QList<TProjectInverterEntry> entries;
    // A file that fails to load leaves entries empty and ends in the same message as one without
    // inverters.
    if (engine.LoadFromFile(path))
        entries = ListInverters(engine);
    TMainServices& main = services;
    if (entries.isEmpty()) {
        main.MsgBox(QStringLiteral("Error in Project file?"), GetMLText(mlDlgInformation),
                    MB_OK | MB_ICONERROR);
        return {};
    }
    if (entries.size() == 1)
        return entries.front().Name;
    QStringList names;
    for (const TProjectInverterEntry& e : entries)
        names << e.Name;
    int chosen = -1;
    TUserPrompt* prompt = main.Prompt();
    if (!prompt || prompt->ChooseProjectInverter(caption, names, chosen) != IDOK || chosen < 0 ||
        chosen >= names.size())
        return {};
    return names[chosen];
}

// Reads the file once from front to back. An inverter's name may come after its other entries, so
// identity gathers each inverter section until the chosen one is found, and is judged only when
// the section has ended. With two inverters of one name the first is taken.
TProjectAsTemplate::TRead TProjectAsTemplate::Read(TIniLikeFileEngine& engine,
                                                   const QString& inverterName,
                                                   const TIdfFolders& idfFolders,
                                                   TTroubleReport* report) {
    TRead read;
    TTemplateIdentity identity;
    QString name;
    bool inInverter = false;
    TTemplateData* row = nullptr;
    QString key, value;
    bool isSection = false;
    while (engine.ReadEntry(key, value, isSection)) {
        if (isSection) {
            // The inverter whose section just ended may be the chosen one.
            if (inInverter && !read.InverterFound && name == inverterName) {
                read.InverterFound = true;
                read.IdfFile = identity.IdfFile;
            }
            // Cleared at each section, so that setting lines before its first identifier do not
            // change a row of the section before.
            row = nullptr;
            if (key == SecInverter) {
                if (read.InverterFound)
                    break; // the chosen inverter's part of the file is over
                identity = TTemplateIdentity();
                name.clear();
                inInverter = true;
            } else if (key == SecStored && read.InverterFound && !read.Template) {
                // Created here because identity is complete only once the inverter section has
                // ended. A further section of stored settings before the next inverter adds to the
                // same template.
                read.Template = TTemplate::Create(&identity, nullptr, idfFolders, report);
            }
            continue;
        }
        const QString& section = engine.Section;
        if (section == SecGeneral) {
            if (key == QLatin1String("fileversion")) {
                bool ok = false;
                read.FileVersion = value.trimmed().toInt(&ok);
                // An unreadable number counts as 0, which Load reports as an older file.
                if (!ok)
                    read.FileVersion = 0;
            } else if (key == QLatin1String("quorvelversion") ||
                       key == QLatin1String("softwareversion")) {
                read.SoftwareVersion = value;
            }
        } else if (section == SecInverter) {
            if (!inInverter || read.InverterFound)
                continue;
            if (key == QLatin1String("inverter name"))
                name = value;
            else if (key == QLatin1String("idf"))
                identity.IdfFile = IdfBaseName(value);
            else if (key == QLatin1String("ident_label"))
                identity.LabelNum = ReadCell(value);
            else
                identity.Entries.append({key, ReadCell(value)});
        } else if (section == SecStored && read.Template) {
            TTemplate& t = *read.Template;
            if (key == QLatin1String("identifier")) {
                TInvParam* p = t.Inverter() ? t.Inverter()->Params.FindByIdentOrCode(value.trimmed())
                                            : nullptr;
                // An identifier the template's inverter does not know leaves row null, and the
                // lines up to the next identifier are skipped.
                row = p ? t.AddTemplateRow(p) : nullptr;
                continue;
            }
            if (!row)
                continue;
            if (key == QLatin1String("usersetting")) {
                row->Value = ReadCell(value);
            } else if (key == QLatin1String("rangehigh")) {
                row->RangeHigh = ReadCell(value);
            } else if (key == QLatin1String("rangelow")) {
                row->RangeLow = ReadCell(value);
            } else if (key == QLatin1String("unit")) {
                row->UnitText = value;
            } else if (key == QLatin1String("decplaces")) {
                bool ok = false;
                // Read as 64 bits, so that a number too large for 32 bits is clamped and reported
                // instead of ignored. For example "2" gives the magnifier 100, "-1" becomes 0 and
                // gives 1, "12" becomes 9 and gives 1000000000; "abc" leaves the magnifier as it
                // was.
                const qint64 places = value.trimmed().toLongLong(&ok);
                if (!ok)
                    continue;
                // Beyond 9 places the magnifier would overflow 32 bits.
                const int clamped = int(std::clamp<qint64>(places, 0, MaxDecPlaces));
                if (clamped != places && report)
                    report->AddLine(
                        QStringLiteral("Project read as template: decplaces %1 of %2 is out of "
                                       "0...%3; %4 is used")
                            .arg(value.trimmed(), row->Identifier)
                            .arg(MaxDecPlaces)
                            .arg(clamped));
                row->SetMagnifier(PowerOfTen(clamped));
            }
        }
    }
    // The file may end with the chosen inverter's section.
    if (inInverter && !read.InverterFound && name == inverterName) {
        // No section followed this one, so Template stays null and Load returns Failed.
        read.InverterFound = true;
        read.IdfFile = identity.IdfFile;
    }
    return read;
}

TProjectAsTemplate::EResult TProjectAsTemplate::Load(const QString& path, const QString& caption,
                                                     std::unique_ptr<TTemplate>& templ,
                                                     TMainServices& services,
                                                     const TIdfFolders& idfFolders,
                                                     TTroubleReport* report) {
    // Emptied first, so that the caller holds no template after Cancelled or Failed.
    templ.reset();
    TMainServices& main = services;
    const QString failed = QStringLiteral("Failed to load project as template");
    {
        // A file that cannot be read at all is no project to choose from.
        TIniLikeFileEngine probe;
        if (!probe.LoadFromFile(path)) {
            main.ShowStatusMsg(failed + QStringLiteral(": ") +
                                   (probe.LastError().isEmpty() ? path : probe.LastError()),
                               1, 2);
            return Failed;
        }
    }
    const QString name = ChooseProjectInverter(path, caption, services);
    if (name.isEmpty())
        return Cancelled;
    TIniLikeFileEngine engine;
    TRead read;
    if (engine.LoadFromFile(path))
        read = Read(engine, name, idfFolders, report);
    // Neither version message stops the load. A version of 304 counts as older, while 305 up to
    // ProjectFileVersion brings no message.
    if (read.FileVersion > ProjectFileVersion)
        main.ShowStatusMsg(FormatMLText(mlProjectFileVerNewer, {read.SoftwareVersion}), 0, 1);
    else if (read.FileVersion <= 304)
        main.ShowStatusMsg(GetMLText(mlProjectFileVerOlder), 0, 1);
    if (read.Template && read.InverterFound && !read.IdfFile.isEmpty() &&
        read.Template->ConversionInverterError.isEmpty()) {
        // The template starts out unmodified, whatever filling its rows did to the flag.
        read.Template->Modified = false;
        templ = std::move(read.Template);
        return Loaded;
    }
    // Why not, so that the user knows what to mend.
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    // The tests follow the order in which Read gets its results, and the first one that failed is
    // named. In the last branch only ConversionInverterError can be the cause, so reason is not
    // empty there.
    QString reason;
    if (!read.InverterFound)
        reason = QStringLiteral("the inverter ") + quoted + QStringLiteral(" was not found in ") + path;
    else if (read.IdfFile.isEmpty())
        reason = QStringLiteral("the inverter ") + quoted + QStringLiteral(" names no definition file");
    else if (!read.Template)
        reason = QStringLiteral("the project holds no parameter settings of the inverter ") + quoted;
    else
        reason = read.Template->ConversionInverterError;
    main.ShowStatusMsg(failed + QStringLiteral(": ") + reason, 1, 2);
    return Failed;
}
