/*
 * Lists drive definition files, probes connected drives with them and adds the chosen or found
 * drives to the project. StartDetection hands a job to the procedure manager, which works through
 * the TADetectClient methods: PrepareDetection, one StartDetectionPass per address or port, then
 * DetectionFinished. Each pass reads through temporary inverters that the collection holds;
 * replies arrive in OnDetectReply and DetectionReplyDone, which wakes the waiting job. Entries,
 * rows and the job pointer are shared by all steps, so a stop ends the job first and then clears
 * the probes' requests. Detected rows carry copies of the values read, because the probes are
 * freed before a row is added.
 */
#include "operation/InverterDetection.h"

#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/Scanables.h"
#include "common/DataFileCrc.h"
#include "common/ExecFlow.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/ValString.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"

#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Flow markers of the detection's own cancels.
constexpr qint32 PassCancelFlow = 10001;
// Marks the cancels of CancelDetection and StopDetection, and also the clearing done when an
// aborted run is tidied up or a temporary inverter is freed.
constexpr qint32 UserCancelFlow = 10004;
// Pause before "add all" adds the drives found.
constexpr int AddAllDelayMs = 500;

// The value a drive reported for the parameter: an inverter property keeps
// it beside the project's value (slot 1), other parameters in their actual
// setting.
RInverterValue ReadValue(const TInvParam* p) {
    // The result may be invalid, so callers check Valid before they use Value.
    if (!p)
        return {};
    if (p->Desc().InverterProperty && p->ActualSetting[1].Valid)
        return p->ActualSetting[1];
    // Without a valid actual setting, the value last read from the drive stands in for it.
    RInverterValue v = p->GetAS();
    if (!v.Valid && p->EELastRead.Valid)
        v = p->EELastRead;
    return v;
}

// Sets a value as actual setting (inverter properties) or as the user would.
void SetParamValue(TInverter* inv, TInvParam* p, qint32 value, Enum_ExecFlowCode code) {
    if (!p)
        return;
    if (p->Desc().InverterProperty)
        p->SetAS(value, true, NewFlow(code));
    else
        p->SetASByUser(value, NewFlow(code));
    // The port and the address need this extra notice after they are set; the other places in this
    // code that set them directly call it too.
    if (p == inv->ComPortParam || p == inv->ModbusAdrParam)
        inv->OnBuiltInParamChanged(p, nullptr);
}

// Reads only the head of a definition file, without building an inverter from it. Both results are
// zeroed first, so a file that cannot be loaded, or lacks a key, leaves 0 there. If a key occurs
// twice, the later one counts.
void ReadClassAndRegion(const QString& path, quint8& invClass, quint8& region) {
    invClass = 0;
    region = 0;
    TIniLikeFileEngine engine;
    if (!engine.LoadFromFile(path))
        return;
    QString key, value;
    bool isSection = false;
    while (engine.ReadEntry(key, value, isSection)) {
        if (isSection) {
            // The parameters make no difference to class and region, so reading ends at the first
            // of them. An [inverter] section placed behind a [parameter] section is therefore not
            // seen.
            if (engine.Section == QLatin1String("parameter"))
                break;
            continue;
        }
        if (engine.Section != QLatin1String("inverter"))
            continue;
        if (key.compare(QLatin1String("class"), Qt::CaseInsensitive) == 0)
            invClass = InvClassFromName(value.trimmed());
        else if (key.compare(QLatin1String("region"), Qt::CaseInsensitive) == 0)
            region = InvRegionFromName(value.trimmed());
    }
}

} // namespace

// The class table decides the protocol family, and with it whether an entry is probed in a USB
// pass or a serial pass.
bool TSourceInvData::ModbusFamily() const { return InvClassRowOf(Class).ModbusUsb != 0; }

// Only the last suffix is cut off: "drive.v2.idf" gives "drive.v2", and its probe is then named
// "AutoDetectInv_drive.v2".
QString TSourceInvData::BaseName() const { return QFileInfo(Path).completeBaseName(); }

// Class 27 is left out of the range on purpose of the test: 26 and 28 to 31 pass, 27 and 32 do
// not.
bool TInverterDetection::IsUpToDateClass(int invClass) {
    return invClass == 26 || (invClass >= 28 && invClass <= 31);
}

TInverterDetection::TInverterDetection(TInverterDetectionOwner& owner, QObject* parent)
    : QObject(parent), m_owner(owner) {}

// The job calls back into this object, so it is stopped before the probes go and the object ends.
TInverterDetection::~TInverterDetection() {
    if (TSMngr* manager = Procedures())
        if (manager->Contains(m_job) && !m_job->Disposed)
            manager->StopAndFree(m_job);
    FreeTemporaryInverters();
}

void TInverterDetection::NotifyChanged() { emit Changed(); }

QString TInverterDetection::SimulatedDriveName(bool usb) const {
    const QString program = m_owner.SimulatedDriveName(usb);
    if (!program.isEmpty() || !m_owner.DeveloperMode())
        return program;
    return usb ? ChosenUsbDrive : ChosenSerialDrive;
}

// --- The list -----------------------------------------------------------------------------

void TInverterDetection::PrepareShow() {
    if (TScanables* scanner = m_owner.Scanner())
        ScanRequest = scanner->RequestScan();
    // Stops by type, not by m_job, so a detection job is ended whichever pointer is held here. It
    // has to stop before the temporary inverters it works with are freed.
    if (TSMngr* manager = Procedures())
        manager->StopAndFreeType(estADetect);
    ProgressShown = false;
    FreeTemporaryInverters();
}

void TInverterDetection::ListDefinitionFiles(const TRegionChoice& regions) {
    QElapsedTimer timer;
    timer.start();
    // Must come before m_entries is cleared: the entries hold the only pointers kept here to the
    // temporary inverters, which would otherwise stay behind in the collection.
    FreeTemporaryInverters();
    m_rows.clear();
    m_entries.clear();
    QFileInfoList files;
    QSet<QString> names;
    for (const QString& folder : DefinitionFolders)
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
            if (file.suffix().toLower() == QLatin1String("idf") && !names.contains(file.fileName().toLower())) {
                // Names are compared in lower case, so "Drive.idf" in a later folder gives way to
                // "drive.IDF" in an earlier one. The files are gathered folder by folder and by
                // name within each; the stable sort below keeps that order inside a class.
                names.insert(file.fileName().toLower());
                files.append(file);
            }
    for (const QFileInfo& file : files) {
        auto entry = std::make_unique<TSourceInvData>();
        entry->Path = file.absoluteFilePath();
        ReadClassAndRegion(entry->Path, entry->Class, entry->Region);
        // The region choice filters only EU, US and JP files. Files marked global, and those whose
        // region is unknown, are listed whatever was chosen.
        const bool keep = (entry->Region == eirEU && regions.EU) ||
                          (entry->Region == eirUS && regions.US) ||
                          (entry->Region == eirJP && regions.JP) || entry->Region == eirGlobal ||
                          entry->Region == eirUnknown;
        if (!keep)
            continue;
        entry->NotUpToDate = !IsUpToDateClass(entry->Class);
        // A failed check does not drop the file from the list; the result is only kept in the
        // entry.
        entry->CheckPassed = CheckIdfCrc(entry->Path, false);
        m_entries.push_back(std::move(entry));
    }
    // By class; files of one class by name.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const auto& a, const auto& b) { return a->Class < b->Class; });
    // Rows refer to entries by index, so they are made after the sort. Sorting or removing entries
    // later would make each row point at a different file.
    for (int i = 0; i < int(m_entries.size()); ++i) {
        RInvListRowData row;
        row.Entry = i;
        row.Hidden = !RowVisibleByFilter(row);
        m_rows.push_back(row);
    }
    m_listOpen = true;
    m_owner.Services().DebugTrace(QStringLiteral("Listing available inverters duration: ") +
                                  QString::number(timer.elapsed()) + QStringLiteral("ms"));
    NotifyChanged();
}

// Applied to plain rows only. A detected row is added visible, so a connected drive of class 27
// shows up even while ShowAll is off.
bool TInverterDetection::RowVisibleByFilter(const RInvListRowData& row) const {
    const TSourceInvData* entry = m_entries.at(size_t(row.Entry)).get();
    return ShowAll || !entry->NotUpToDate;
}

void TInverterDetection::ResetList() {
    // Detected rows are appended behind the plain ones, so removing them leaves the indexes of the
    // plain rows as they were.
    std::erase_if(m_rows, [](const RInvListRowData& r) { return r.Detected(); });
    for (RInvListRowData& row : m_rows)
        row.Hidden = !RowVisibleByFilter(row);
    NotifyChanged();
}

int TInverterDetection::FirstVisibleRow() const {
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_rows[size_t(i)].Hidden)
            return i;
    return -1;
}

int TInverterDetection::VisibleDetectedRows() const {
    return int(std::count_if(m_rows.begin(), m_rows.end(),
                             [](const RInvListRowData& r) { return r.Detected() && !r.Hidden; }));
}

QList<TIdentChoice> TInverterDetection::LoadTypeChoices(int rowIndex) const {
    QList<TIdentChoice> choices;
    if (rowIndex < 0 || rowIndex >= int(m_rows.size()) || m_rows[size_t(rowIndex)].Detected())
        return choices;
    // The file is read directly, so offering the choices costs no temporary inverter. A detected
    // row, a bad index, an unreadable file or a file without the label parameter gives an empty
    // list, without even the "please select" entry.
    TIniLikeFileEngine engine;
    if (!engine.LoadFromFile(m_entries.at(size_t(m_rows[size_t(rowIndex)].Entry))->Path))
        return choices;
    QString key, value, valueStrings;
    bool isSection = false, inLabel = false, found = false;
    int identifiers = 0;
    while (engine.ReadEntry(key, value, isSection)) {
        if (isSection) {
            inLabel = false;
            // Once the label parameter was found, reading ends at the first section start after
            // the eleventh identifier, which spares the rest of a long file. With the label as
            // parameter 3, parameters 4 to 11 are still read; with the label as parameter 15,
            // reading ends at the next section start. Without a label the whole file is read.
            if (found && identifiers > 10)
                break;
            continue;
        }
        if (engine.Section != QLatin1String("parameter"))
            continue;
        if (key.compare(QLatin1String("identifier"), Qt::CaseInsensitive) == 0) {
            ++identifiers;
            // The identifier line switches collecting on or off, so value strings count only when
            // they stand behind the identifier in their section.
            inLabel = value.trimmed().toLower() == QLatin1String("ident_label");
            found = found || inLabel;
        } else if (inLabel && key.compare(QLatin1String("valuestrings"), Qt::CaseInsensitive) == 0) {
            // A menu may be spread over several lines; they are joined with commas into one list
            // before parsing.
            if (!valueStrings.isEmpty())
                valueStrings += QLatin1Char(',');
            valueStrings += value;
        }
    }
    if (!found)
        return choices;
    AR_ValStringArray menu;
    bool error = false;
    ParseValStrings(menu, valueStrings, error, m_owner.LanguageCode());
    // The value -1 is the one CreateSelectedInverter refuses for a plain row, so leaving this
    // entry selected adds nothing.
    choices.append({GetMLText(mlPleaseSelect), -1});
    for (const RValString& v : menu)
        if (!v.NoneSelectable)
            choices.append({v.Text, v.Value});
    return choices;
}

// --- Detection ----------------------------------------------------------------------------

bool TInverterDetection::Running() const {
    // The manager holds the job and may have freed it while m_job still has its address. Contains
    // must therefore be asked before the pointer is followed; keep the order of these conditions.
    TSMngr* manager = Procedures();
    return manager && manager->Contains(m_job) && !m_job->Disposed && !m_job->IsFinished();
}

bool TInverterDetection::StartDetection(bool addAll, bool usb, bool serial) {
    TMainServices& main = m_owner.Services();
    StartRefusal.clear();
    // Keeps the message in StartRefusal besides showing it, so that a caller without a window can
    // still tell why the run did not start.
    auto refuse = [this, &main](quint16 message) {
        StartRefusal = GetMLText(message);
        main.ShowErrorBox(StartRefusal);
        return false;
    };
    // Only a USB run depends on the driver service. A run on serial ports alone starts without a
    // link.
    if (usb) {
        TDriverServiceLink* link = m_owner.ServiceLink();
        if (!link || !link->Connected() || link->LinkState != TDriverServiceLink::lsRegistered)
            return refuse(mlConnServiceNok);
        // The driver service carries every USB request (those of the
        // project's drives too): when the system lists no drive of the maker
        // (the service may reach one the system does not show, as the
        // driver-service simulator does), the run asks the service which
        // addresses it reaches before it probes them.
        if (!m_owner.IsUSBInverterPresent() && !link->CommManagerBusy)
            link->ReqModbAdrDetect = true;
    }
    TSMngr* manager = Procedures();
    if (!manager)
        return false;
    Progress = 0;
    ProgressShown = true;
    ProgressText = GetMLText(mlADetEnumingCResrces) + QStringLiteral("...");
    m_addAll = addAll;
    // The call guard ties the job's calls to this object's lifetime. USB and serial are stored in
    // the job, where PrepareDetection looks them up again.
    m_job = manager->StartADetect(this, TCallGuard(this), usb, serial);
    // A run that ends without its normal end (a wait that timed out, a pass
    // that stopped it) does not leave a script waiting for it.
    QPointer<TInverterDetection> self(this);
    m_job->EndCallback = [self](bool ok, const QString&) {
        // A normal end is left to DetectionFinished, which emits RunEnded(true). For a failed run
        // CheckEnded may tell RunEnded(false) once more when it tidies up, so listeners must bear
        // hearing it twice.
        if (self && !ok)
            emit self->RunEnded(false);
    };
    m_endedTicks = 0;
    // From here on each Tick checks whether the job has gone without reaching DetectionFinished.
    m_endWatch = true;
    NotifyChanged();
    return true;
}

bool TInverterDetection::ModbAdrDetectionRunning() const {
    TDriverServiceLink* link = m_owner.ServiceLink();
    // A request that is set but not yet taken up counts as running too. Otherwise the job could go
    // on with the old address list between the request in StartDetection and the moment the
    // service starts on it.
    return link && (link->ReqModbAdrDetect || link->CommManagerBusy);
}

bool TInverterDetection::SerialScanDone() const {
    TScanables* scanner = m_owner.Scanner();
    // No scanner, or no scan requested, counts as done, so that the job does not wait for a scan
    // that will not come.
    return !scanner || ScanRequest == 0 || scanner->IsScanDone(ScanRequest);
}

void TInverterDetection::ShowScanProgress() {
    TScanables* scanner = m_owner.Scanner();
    ProgressText = GetMLText(mlADetEnumingCResrces) + QStringLiteral("  (") +
                   (scanner ? scanner->CurrentPort() : QString()) + QStringLiteral(")...");
    NotifyChanged();
}

void TInverterDetection::OnScanDone() {
    TScanables* scanner = m_owner.Scanner();
    // The scanner may report the end of a scan asked for earlier; the ports are taken over only
    // once the request in ScanRequest is done.
    if (!scanner || !SerialScanDone())
        return;
    QStringList ports;
    for (int port : scanner->OpenablePorts())
        ports << QString::number(port);
    SerialDetectInfo = ports.join(QStringLiteral(", "));
    TSMngr* manager = Procedures();
    // The job is resumed only from the wait this event belongs to. A scan that ends while the job
    // waits for probe replies updates the port text and leaves the job alone.
    if (manager && Running() && m_job->Step == SWaitPortScan) {
        ProgressText = GetMLText(mlADetEnumingCResrces) + QStringLiteral("...");
        m_owner.Services().DebugTrace(
            QStringLiteral("SMngrWait on Scannables done, now continue-ing S"));
        manager->Resume(m_job, SWaitPortScan);
    }
    NotifyChanged();
}

void TInverterDetection::OnModbAdrDetectionDone() {
    TSMngr* manager = Procedures();
    if (manager && Running() && m_job->Step == SWaitModbAdrDetect)
        manager->Resume(m_job, SWaitModbAdrDetect);
}

void TInverterDetection::AttachServiceLink(TDriverServiceLink* link) {
    if (!link)
        return;
    // Attached once however often asked: each tell is heard once.
    connect(link, &TDriverServiceLink::ModbadrDetectionDone, this, &TInverterDetection::OnModbAdrDetectionDone,
            Qt::UniqueConnection);
    connect(link, &TDriverServiceLink::UsbDetectInfoChanged, this, &TInverterDetection::ShowUsbDetectInfo,
            Qt::UniqueConnection);
}

void TInverterDetection::ShowUsbDetectInfo(const QString& text) {
    UsbDetectInfo = text;
    NotifyChanged();
}

void TInverterDetection::AttachScanner(TScanables* scanner) {
    if (!scanner)
        return;
    // Attach a scanner only once: Qt::UniqueConnection cannot compare lambdas, so a second call
    // would connect them again and each signal would be handled twice. Passing this as context
    // ends the connections with the object.
    connect(scanner, &TScanables::ScanDone, this, [this] { OnScanDone(); });
    connect(scanner, &TScanables::ScanProgress, this, [this] {
        if (Running() && !SerialScanDone())
            ShowScanProgress();
    });
}

QList<int> TInverterDetection::UsbAddresses() const {
    TDriverServiceLink* link = m_owner.ServiceLink();
    return link ? link->DetectedModbAdrs : QList<int>();
}

QList<int> TInverterDetection::SerialPorts() const {
    TScanables* scanner = m_owner.Scanner();
    return scanner ? scanner->OpenablePorts() : QList<int>();
}

void TInverterDetection::PrepareDetection() {
    // DetectionFinished puts this back, so that making and freeing the probes does not leave the
    // project marked as changed.
    m_savedModified = m_owner.ProjectModified();
    std::erase_if(m_rows, [](const RInvListRowData& r) { return r.Detected(); });
    // While a run goes on, and after it, only detected rows show. The plain rows return through
    // ResetList or a new listing.
    for (RInvListRowData& row : m_rows)
        row.Hidden = true;
    const TSMngr* manager = Procedures();
    const bool usb = manager && manager->Contains(m_job) && m_job->DetectUsb;
    const bool serial = manager && manager->Contains(m_job) && m_job->DetectSerial;
    // A run on USB alone that the service reports no drive for says so.
    if (usb && !serial && UsbAddresses().isEmpty())
        m_owner.Services().ShowStatusMsg(GetMLText(mlUSBInvNotConn), 1, 2);
    // Each probe counts twice, once when it starts and once when it finishes. One USB address, two
    // serial ports and 10 entries give 3 * 2 * 10 = 60. This is an upper estimate, as a pass
    // probes only its own family: with 6 Modbus and 4 serial entries the run reaches 1 * 6 * 2 + 2
    // * 4 * 2 = 28. The minimum of 1 keeps the range from being empty.
    const qsizetype places = (usb ? UsbAddresses().size() : 0) + (serial ? SerialPorts().size() : 0);
    ProgressMax = std::max<int>(1, int(places * 2 * qsizetype(m_entries.size())));
    Progress = 0;
    NotifyChanged();
}

QList<TInverter*> TInverterDetection::TemporaryInverters() const {
    QList<TInverter*> list;
    TInverterCollection* inverters = m_owner.Inverters();
    // The collection may have dropped an inverter meanwhile, so each pointer is looked up there
    // before it is handed out.
    for (const auto& e : m_entries)
        if (e->DetectionInverter && inverters && inverters->Contains(e->DetectionInverter))
            list << e->DetectionInverter;
    return list;
}

void TInverterDetection::CancelCommunication(qint32 marker) {
    // Clearing requests ends recepts, whose handling may ask for a cancel again; such a nested
    // call returns here at once.
    if (m_cancelling)
        return;
    m_cancelling = true;
    TExecFlow* flow = NewExecFlow(marker);
    const QList<TInverter*> temporary = TemporaryInverters();
    m_owner.Services().DebugTrace(QStringLiteral("---CancelCommunicationOnInv Cnt: ") +
                                  QString::number(temporary.size()) + QStringLiteral("; ") +
                                  FlowToText(flow) + QStringLiteral("---"));
    for (TInverter* inv : temporary) {
        m_owner.Services().DebugTrace(QStringLiteral("CancelCommunicationOnInv Name:") +
                                      inv->Name());
        inv->CommErrors().ClearAllRequests(flow, false);
    }
    m_cancelling = false;
}

int TInverterDetection::StartDetectionPass(bool usb, int addressOrPort) {
    // Answers the number of probes started: 0 when no definition of the family could be used, -1
    // when the pass could not be made at all. The call only starts the reading; the replies come
    // later through the callbacks set below.
    TMainServices& main = m_owner.Services();
    // The probes are made with the collection's context, as its other
    // inverters are: without one there is nothing to detect with.
    TInverterCollection* inverters = m_owner.Inverters();
    if (!inverters || !inverters->Context())
        return -1;
    ProgressShown = true;
    for (TInverter* inv : TemporaryInverters())
        if (inv->BoundCommDriver)
            inv->BoundCommDriver->ClearShownCommErrMsgs();
    // The same temporary inverters serve every pass, so requests left from the previous place are
    // dropped before the address or port is changed under them.
    CancelCommunication(PassCancelFlow);
    main.DebugTrace(QStringLiteral("CancelComm done, now ADetect will be started"));
    LastUnknownValue.clear();
    ProgressText.clear();
    // Only the Modbus address has a range to keep, 1 to 255; 0 or 256 ends the pass with a
    // message. Serial port numbers are passed on as they come.
    if (usb && (addressOrPort < 1 || addressOrPort > 255)) {
        main.ShowErrorBox(
            FormatMLText(mlEnteredWrongModbAdr, {QString::number(addressOrPort), 1, 255}));
        NotifyChanged();
        return -1;
    }
    const QString simulated = SimulatedDriveName(usb);
    int started = 0;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        TSourceInvData& entry = *m_entries[size_t(i)];
        if (entry.ModbusFamily() != usb)
            continue;
        // Forgets a probe the collection no longer holds, so that the next step makes a new one
        // instead of following a stale pointer.
        if (entry.DetectionInverter && !inverters->Contains(entry.DetectionInverter))
            entry.DetectionInverter = nullptr;
        // A probe is made at the first pass that needs it and then reused with another address or
        // port: three addresses and 6 Modbus definitions need 6 inverters, not 18.
        if (!entry.DetectionInverter) {
            auto made = std::make_unique<TInverter>(
                QStringLiteral("AutoDetectInv_") + entry.BaseName(), true, nullptr, *inverters->Context(),
                TClock::System(), inverters->Host());
            made->SetScriptMonitor(inverters->ScriptMonitor());
            // A definition that does not load is skipped, not treated as the end of the pass. The
            // inverter just made is dropped, and the next pass tries the file again.
            if (!made->LoadIdf(entry.Path))
                continue;
            // Ownership passes to the collection here; the entry keeps only a plain pointer, which
            // is why it is checked with Contains elsewhere.
            entry.DetectionInverter = inverters->Add(std::move(made));
            if (!simulated.isEmpty())
                entry.DetectionInverter->Context().SetDriverSimulationFile(entry.DetectionInverter, simulated);
        }
        TInverter* inv = entry.DetectionInverter;
        if (usb) {
            if (!inv->ModbusAdrParam) {
                main.ShowStatusMsg(
                    QStringLiteral("Modbus Adr setting nil? Possible reason: IDF CRC error?"), 0, 2);
                continue;
            }
            inv->ModbusAdrParam->SetAS(addressOrPort, true, NewFlow(eecAutoDetectClick));
            inv->OnBuiltInParamChanged(inv->ModbusAdrParam, nullptr);
        } else {
            if (!inv->ComPortParam)
                continue;
            inv->ComPortParam->SetAS(addressOrPort, true, NewFlow(eecAutoDetectClick));
            inv->OnBuiltInParamChanged(inv->ComPortParam, nullptr);
        }
        // Still empty only for the first probe of the pass, as it was cleared above. The place is
        // read after the address or port was set, so the text names the place now being probed.
        if (ProgressText.isEmpty()) {
            m_passPlace = inv->GetConnectionText();
            m_passRows = 0;
            ProgressText = FormatMLText(mlADetectingOn, {m_passPlace});
        }
        TParamCollection* r = inv->NewRecept(erkAutoDetect);
        inv->Batch.CommPrepared = false;
        inv->Reader().AddIdentParamsToRecept(r);
        // Two lifetimes matter for the callbacks: CallbackGuard covers this object, invGuard the
        // temporary inverter whose raw pointer they capture. The captured index i refers to
        // m_entries, which ListDefinitionFiles clears only after freeing these inverters.
        const TCallGuard invGuard = inv->CallGuard();
        r->CallbackGuard = TCallGuard(this);
        r->OnSuccess = [this, inv, invGuard, i](quintptr) {
            if (invGuard.Alive())
                OnDetectReply(inv, i);
        };
        // The inverter's guard covers the trace alone. DetectionReplyDone is queued even when the
        // inverter has gone, because only there is the job woken from its wait for the probes.
        r->OnFinished = [this, inv, invGuard](quintptr) {
            if (invGuard.Alive())
                m_owner.Services().DebugTrace(
                    QStringLiteral("NotifyCommReceptAccomplished_SelInv; iInv: ") +
                    QString::number(inv->InvNo));
            // After the reply's own handling, which is queued behind this call.
            m_owner.Services().QueueProc(
                nullptr, [this](QObject*) { DetectionReplyDone(); }, TCallGuard(this));
        };
        if (r->Count() == 0)
            inv->QueueCheckReceptsUpdated();
        ++started;
        ++Progress;
    }
    NotifyChanged();
    return started;
}

void TInverterDetection::OnDetectReply(TInverter* inv, int entry) {
    // A reply without a label parameter or a valid value adds no row; the probe still counts as
    // finished through OnFinished.
    TInvParam* label = inv->Roles.Label;
    const RInverterValue v = ReadValue(label);
    if (!label || !v.Valid)
        return;
    const AR_ValStringArray& menu = label->Desc().ValueStrings;
    if (ValStringIndexOf(menu, v.Value) < 0) {
        m_owner.Services().DebugTrace(QStringLiteral("Unidentified IdentLavel value on Inverter ") +
                                      inv->Name() + QStringLiteral(": ") +
                                      QString::number(v.Value));
        // Kept for the hint in DetectionReplyDone, which is given only when no drive was
        // recognised at all.
        LastUnknownValue = QString::number(v.Value);
        return;
    }
    qint32 value = v.Value;
    // Suppose the drive reports 5 and entry 5 continues with 6: the first round adds a row for 5
    // and sets next to 6, the second adds a row for 6 and ends with next at -1. The guard allows
    // at most menu size plus one rounds, so a menu whose entries continue in a circle cannot loop
    // forever.
    qint32 next = -1;
    // One row for the value and one for each continuation entry behind it.
    for (int guard = 0; guard <= menu.size() && ValStringFindChained(menu, value, next); ++guard) {
        RInvListRowData row;
        row.Entry = entry;
        FillDetectedRow(row, inv, value);
        m_rows.push_back(row);
        ++m_passRows;
        if (next < 0)
            break;
        value = next;
    }
    NotifyChanged();
}

void TInverterDetection::FillDetectedRow(RInvListRowData& row, TInverter* inv, qint32 value) {
    const bool modbus = InvClassRowOf(inv->InvClass()).ModbusUsb != 0;
    if (modbus) {
        const RInverterValue a = inv->ModbusAdrParam ? inv->ModbusAdrParam->GetAS() : RInverterValue();
        // Without a valid setting the row falls back to address 1, or to port 0 on the serial
        // side.
        row.AddressOrPort = a.Valid ? a.Value : 1;
    } else {
        const RInverterValue p = inv->ComPortParam ? inv->ComPortParam->GetAS() : RInverterValue();
        row.AddressOrPort = p.Valid ? p.Value : 0;
    }
    row.IdentValue = value;
    row.ConnectionText = inv->GetConnectionText();
    // This text is what makes the row a detected one, since Detected() tests it for being empty.
    row.DetectedLabel = ValStringText(inv->Roles.Label->Desc().ValueStrings, value);
    m_owner.Services().DebugTrace(QStringLiteral("Detected: ") + row.DetectedLabel +
                                  QStringLiteral(" on ") + row.ConnectionText +
                                  QStringLiteral("-------"));
    QStringList variations;
    // The snapshot outlives the probe and is what CreateSelectedInverter works from. It holds the
    // label as the drive reported it, which differs from IdentValue in a continuation row, and it
    // includes invalid readings, which are skipped when the row is added.
    row.Snapshot.append({inv->Roles.Label->Desc().Ident, ReadValue(inv->Roles.Label)});
    for (TInvParam* p : inv->VariationParams) {
        const RInverterValue pv = ReadValue(p);
        row.Snapshot.append({p->Desc().Ident, pv});
        if (!pv.Valid)
            continue;
        const AR_ValStringArray& menu = p->Desc().ValueStrings;
        const int index = ValStringIndexOf(menu, pv.Value);
        // Such a value is left out of the text shown but stays in the snapshot.
        if (index >= 0 && menu.at(index).NoneSelectable)
            continue;
        // A value the menu does not know is still shown, as the parameter's own text for it.
        variations << (index >= 0 ? menu.at(index).Text : p->ValueAsText(pv.Value));
    }
    if (!variations.isEmpty())
        row.VariationText = QLatin1Char('(') + variations.join(QStringLiteral("; ")) + QLatin1Char(')');
}

bool TInverterDetection::AnyDetectionActive() const {
    for (TInverter* inv : TemporaryInverters())
        if (inv->HasReceptOfKind(erkAutoDetect)) {
            m_owner.Services().DebugTrace(
                QStringLiteral("Autodetection still active on Inverter \"") + inv->Name() +
                QLatin1Char('"'));
            return true;
        }
    m_owner.Services().DebugTrace(QStringLiteral("Autodetection not found to be active"));
    return false;
}

void TInverterDetection::DetectionReplyDone() {
    // The second of the two counts per probe; the first was made in StartDetectionPass.
    ++Progress;
    if (!AnyDetectionActive()) {
        if (!m_passPlace.isEmpty() && m_passRows == 0)
            m_owner.Services().ShowStatusMsg(QStringLiteral("Nothing detected on ") + m_passPlace,
                                             1);
        // Several finished probes may each find nothing active any more. Emptying the place here
        // makes the first of them report "Nothing detected" and keeps the others silent.
        m_passPlace.clear();
        // Several definitions probe the same drive, so one that does not know its value is no news
        // while another recognised it. The count covers the whole run so far, not only this pass.
        if (!LastUnknownValue.isEmpty() && VisibleDetectedRows() == 0)
            m_owner.Services().ShowStatusMsg(GetMLText(mlCheckRegions) + QStringLiteral(" \"") +
                                                 LastUnknownValue + QLatin1Char('"'),
                                             0, 1);
        TSMngr* manager = Procedures();
        if (manager && Running() && m_job->Step == SWaitProbe)
            manager->Resume(m_job, SWaitProbe);
    }
    NotifyChanged();
}

void TInverterDetection::CheckEnded() {
    if (!ProgressShown || !m_job || Running()) {
        m_endedTicks = 0;
        return;
    }
    // The finish callback of a run that ended normally is queued already; it
    // runs before the second tick. Meanwhile a window shows the run as no
    // longer running.
    if (++m_endedTicks < 2) {
        NotifyChanged();
        return;
    }
    // Drives found before the run broke off stay in the list, unlike after StopDetection, which
    // deletes them. Clearing m_addAll keeps them from being added unasked.
    m_endedTicks = 0;
    m_endWatch = false;
    m_job = nullptr;
    m_addAll = false;
    ProgressShown = false;
    CancelCommunication(UserCancelFlow);
    FreeTemporaryInverters();
    NotifyChanged();
    emit RunEnded(false);
}

void TInverterDetection::Tick() {
    if (m_endWatch) {
        try {
            CheckEnded();
        } catch (const EQvError& e) {
            m_owner.Services().ShowStatusMsg(e.message(), 1);
        }
        // Also ends the watch when something else hid the progress, as PrepareShow does.
        if (!ProgressShown || !m_job)
            m_endWatch = false;
    }
    // The probes' traffic: the byte counts of their drivers (each counted
    // once) grew since the last round. A probe that went takes its bytes
    // with it, which is no traffic.
    quint64 tx = 0, rx = 0;
    QSet<const TInvCommDriver*> drivers;
    for (TInverter* inv : TemporaryInverters())
        if (inv->BoundCommDriver && !drivers.contains(inv->BoundCommDriver)) {
            drivers.insert(inv->BoundCommDriver);
            tx += inv->BoundCommDriver->TxBytes;
            rx += inv->BoundCommDriver->RxBytes;
        }
    // Only growth counts as traffic. If the total goes from 100 to 140, bytes were sent; if a
    // freed probe then takes it down to 60, nothing is told.
    const bool sent = tx > m_lastTx;
    const bool received = rx > m_lastRx;
    // Stored after a drop too: with 60 as the new base, growth to 70 is noticed, which a base left
    // at 140 would hide.
    m_lastTx = tx;
    m_lastRx = rx;
    if (sent || received)
        emit Traffic(sent, received);
}

void TInverterDetection::DetectionFinished(bool /*success*/) {
    // Switched off first, so that the next Tick does not take this normal end for an aborted run.
    m_endWatch = false;
    m_job = nullptr;
    // Has to happen before the "add all" step below, whose added inverters are real changes to the
    // project and must keep their mark.
    m_owner.SetProjectModified(m_savedModified);
    ProgressShown = false;
    // The rows keep what the probes read: the probes go with the run.
    FreeTemporaryInverters();
    NotifyChanged();
    // Told before "add all" adds anything. A listener that needs the added drives waits for
    // CloseWithOk instead, which comes only if at least one was added.
    emit RunEnded(true);
    if (!m_addAll)
        return;
    m_addAll = false;
    // A short pause lets the list show the drives found before they are added.
    QTimer::singleShot(AddAllDelayMs, this, [this] {
        // The rows are looked at afresh after the pause: if the list was reset meanwhile, nothing
        // is added and the window stays open. The label -1 is fine here, as a detected row brings
        // its own value.
        int added = 0;
        for (int i = 0; i < int(m_rows.size()); ++i)
            if (m_rows[size_t(i)].Detected() && AddSelectedInverter(i, -1))
                ++added;
        if (added > 0)
            emit CloseWithOk();
    });
}

void TInverterDetection::CancelDetection() {
    CancelCommunication(UserCancelFlow);
    NotifyChanged();
}

void TInverterDetection::StopDetection() {
    m_endWatch = false;
    // The job goes first. Clearing the requests lets the probes finish, and a job still running
    // would take that as the end of a pass and go on to the next place.
    if (TSMngr* manager = Procedures())
        manager->StopAndFreeType(estADetect);
    m_job = nullptr;
    CancelDetection();
    ResetList();
    ProgressShown = false;
    m_addAll = false;
    NotifyChanged();
    emit RunEnded(false);
}

void TInverterDetection::StopForClose() {
    m_endWatch = false;
    if (TSMngr* manager = Procedures())
        manager->StopAndFreeType(estADetect);
    m_job = nullptr;
    m_addAll = false;
    FreeTemporaryInverters();
    ProgressShown = false;
    // The entries and rows are kept; only the open mark goes. No Changed is sent, just RunEnded.
    m_listOpen = false;
    emit RunEnded(false);
}

void TInverterDetection::FreeTemporaryInverters() {
    TInverterCollection* inverters = m_owner.Inverters();
    for (const auto& e : m_entries) {
        TInverter* inv = e->DetectionInverter;
        // Cleared before the inverter is touched, so that a call made while its requests are
        // dropped no longer finds it through TemporaryInverters.
        e->DetectionInverter = nullptr;
        if (!inv || !inverters || !inverters->Contains(inv))
            continue;
        // Pending requests are ended while the inverter still exists; only then is it removed.
        inv->CommErrors().ClearAllRequests(NewExecFlow(UserCancelFlow), false);
        inverters->RemoveAndFree(inv);
    }
}

// --- Adding -------------------------------------------------------------------------------

TInverter* TInverterDetection::CreateSelectedInverter(int rowIndex, qint32 chosenLabel) {
    if (rowIndex < 0 || rowIndex >= int(m_rows.size()))
        return nullptr;
    const RInvListRowData row = m_rows[size_t(rowIndex)];
    const TSourceInvData& entry = *m_entries.at(size_t(row.Entry));
    // A plain row needs a label picked by the user. For a detected row chosenLabel is ignored.
    if (!row.Detected() && chosenLabel < 0)
        return nullptr;
    TInverter* inv = m_owner.AddInverterFromIdf(entry.Path);
    if (!inv)
        return nullptr;
    if (TInvParam* label = inv->Roles.Label) {
        if (!row.Detected()) {
            // A plain row has no readings, so after the chosen label its variation parameters take
            // the defaults of the definition file, where it gives one.
            SetParamValue(inv, label, chosenLabel, eecInvSelectOKLabel);
            for (TInvParam* p : inv->VariationParams)
                if (p->Desc().IdfDefault.Valid)
                    p->SetAS(p->Desc().IdfDefault.Value, true, NewFlow(eecInvSelectOKVariation));
        } else {
            for (const TDetectionParData& item : row.Snapshot) {
                // The new inverter has parameter objects of its own, so the readings are matched
                // by identifier. A parameter it does not have, or an invalid reading, is passed
                // over.
                TInvParam* p = inv->Params.FindByIdentifier(item.Ident);
                if (!p || !item.Value.Valid)
                    continue;
                p->ResetReadAS();
                p->EELastRead = item.Value;
                // The label is left out here, as its actual setting must come from IdentValue
                // below.
                if (p->Desc().InverterProperty && p != label)
                    p->SetAS(item.Value.Value, true, NewFlow(eecRecalcEEValsFromAutodetect));
            }
            // Comes after the snapshot so that the row's own value wins. In a continuation row the
            // snapshot says 5 while IdentValue is 6: 5 stays as the value last read, and the label
            // is set to 6.
            SetParamValue(inv, label, row.IdentValue, eecAplyingAutodetectedInvLabel);
        }
    }
    if (row.Detected()) {
        const bool modbus = entry.ModbusFamily();
        TInvParam* p = modbus ? inv->ModbusAdrParam : inv->ComPortParam;
        if (p) {
            // Puts the new inverter on the connection where the drive answered.
            // AddSelectedInverter compares connection texts afterwards and relies on this.
            p->SetAS(row.AddressOrPort, true, NewFlow(eecInvSelectOKOther));
            inv->OnBuiltInParamChanged(p, nullptr);
        }
    }
    const QString simulated = SimulatedDriveName(entry.ModbusFamily());
    if (inv->BoundCommDriver && !simulated.isEmpty())
        inv->Context().SetDriverSimulationFile(inv, simulated);
    return inv;
}

TInverter* TInverterDetection::AddSelectedInverter(int row, qint32 chosenLabel) {
    TInverter* inv = CreateSelectedInverter(row, chosenLabel);
    if (!inv)
        return nullptr;
    m_owner.Services().ShowStatusMsg(FormatMLText(mlAddedInverter, {inv->Name()}), 1);
    // Every detected drive is added, also one the project already holds on
    // that connection: the user is told which inverter that is, so that the
    // second one can be removed again.
    if (m_rows[size_t(row)].Detected()) {
        // Checked for detected rows only, since a plain row was not found on any connection. The
        // new inverter is left out of the comparison, or it would match itself.
        QStringList same;
        if (TInverterCollection* inverters = m_owner.Inverters())
            for (TInverter* other : inverters->UserInverters())
                if (other != inv && other->GetConnectionText() == inv->GetConnectionText())
                    same << other->Name();
        if (!same.isEmpty())
            m_owner.Services().ShowStatusMsg(QStringLiteral("%1: already in the project on %2 as %3")
                                                 .arg(inv->Name(), inv->GetConnectionText(),
                                                      same.join(QStringLiteral(", "))),
                                             1);
    }
    // The project tree selects and expands the new inverter's node when it
    // makes it.
    inv->SelectNodeOnCreate = true;
    return inv;
}
