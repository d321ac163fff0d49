#pragma once

// What the add-inverter dialog shows, without its widgets: the definition
// files of the definition folder (one entry per file, filtered by region),
// the list rows (one plain row per file, and one detected row per drive
// found), and the detection of connected drives. The session owns one and
// answers its questions (TInverterDetectionOwner); the dialog and a batch
// script work on that one and follow its signals.
//
// Detection runs as the procedure "btAutodetectClick" of the procedure
// manager. For each Modbus address the driver service reports on USB and for
// each serial port the port scan found openable, one pass probes the drive:
// every listed definition of the pass's protocol family gets a temporary
// (auxiliary) inverter, which reads the drive's identification label and
// variation parameters. Every reply that decodes to a known label becomes a
// detected row. The temporary inverters are dropped when the list is reset,
// the list is shown again or closes.
//
// Main thread only.

#include "common/InverterValue.h"
#include "operation/SMngrAutoDetect.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TDriverServiceLink;
class TInverter;
class TInverterCollection;
class TMainServices;
class TScanables;
class TSHolder;
class TSMngr;

// One definition file of the folder.
struct TSourceInvData {
    QString Path;
    quint8 Class = 0;  // Enum_InvClass from [inverter] class
    quint8 Region = 0; // Enum_InvRegion from [inverter] region
    TInverter* DetectionInverter = nullptr; // temporary inverter of the detection
    bool NotUpToDate = true;
    bool CheckPassed = false; // the file's check line holds
    // Modbus registers over USB (else the serial operator-panel protocol).
    bool ModbusFamily() const;
    QString BaseName() const;
};

// Identifier and value of one parameter read by a detection.
struct TDetectionParData {
    QString Ident;
    RInverterValue Value;
};

// One row of the list: a plain row per definition file, a detected row per
// drive found.
struct RInvListRowData {
    int Entry = -1;         // index into Entries()
    QString ConnectionText; // detected rows: "USB adr 1", "Serial 3"
    QString DetectedLabel;  // detected rows: the label's menu text; empty for plain rows
    QString VariationText;  // "(" + variation menu texts joined by "; " + ")" or empty
    qint32 AddressOrPort = 0;
    QList<TDetectionParData> Snapshot;
    qint32 IdentValue = 0;
    bool Hidden = false;
    bool Detected() const { return !DetectedLabel.isEmpty(); }
};

// Which regions and types the settings allow.
struct TRegionChoice {
    bool EU = true;
    bool US = false;
    bool JP = false;
    bool Custom = true;
};

// One choice of the type chooser of a plain row.
struct TIdentChoice {
    QString Text;
    qint32 Value = -1;
};

// What the detection asks of whoever owns it (the session): the program's
// inverters, the procedure manager its runs go in, the driver service, the
// port scanner, whether a USB drive is attached, the project it adds to, and
// the simulated drive that stands for the drives of a family. Every answer
// may be "none".
class TInverterDetectionOwner {
public:
    virtual ~TInverterDetectionOwner() = default;
    virtual TInverterCollection* Inverters() const = 0;
    // Without a procedure manager no run starts.
    virtual TSMngr* Procedures() const = 0;
    virtual TDriverServiceLink* ServiceLink() const = 0;
    virtual TScanables* Scanner() const = 0;
    virtual bool IsUSBInverterPresent() const = 0;
    // Creates a user inverter of the project from a definition file;
    // nullptr when none was made.
    virtual TInverter* AddInverterFromIdf(const QString& path) = 0;
    virtual bool ProjectModified() const = 0;
    virtual void SetProjectModified(bool modified) = 0;
    // The simulated drive the drivers of the family answer from (empty:
    // none was chosen for the program).
    virtual QString SimulatedDriveName(bool usb) const = 0;
    // The program's language: the identification menu of a definition file
    // is offered in it (empty: each entry's first text).
    virtual QString LanguageCode() const { return {}; }
    // The program's developer mode: the developer may choose a simulated
    // drive for each family himself.
    virtual bool DeveloperMode() const { return false; }
    // The services through which the detection and its list reach the user.
    virtual TMainServices& Services() const = 0;
};

class TInverterDetection : public QObject, public TADetectClient {
    Q_OBJECT
public:
    // Classes counted as up to date.
    static bool IsUpToDateClass(int invClass);

    explicit TInverterDetection(TInverterDetectionOwner& owner, QObject* parent = nullptr);
    ~TInverterDetection() override;
    // The owner's developer mode and services.
    bool DeveloperMode() const { return m_owner.DeveloperMode(); }
    TMainServices& Services() const { return m_owner.Services(); }

    // The folders the definition files are listed from, first to last; a
    // file of a later folder named like one listed before is left out, so
    // that the user's own file stands for the shipped one.
    QStringList DefinitionFolders;
    bool ShowAll = false; // show the models that are not up to date too
    // Where a run looks for drives: the driver service's USB addresses, the
    // serial ports the scan found.
    bool DetectOnUsb = true;
    bool DetectOnSerial = true;
    // The simulated drives a developer chose for the probes of each family
    // (used in developer mode when the program has none).
    QString ChosenSerialDrive;
    QString ChosenUsbDrive;

    // --- The list
    // Before a new showing of the list: a run still going ends, the
    // temporary inverters go, and the port scan starts again (its request
    // is kept in ScanRequest).
    void PrepareShow();
    // Rebuilds the entries and the plain rows from the definition folders.
    void ListDefinitionFiles(const TRegionChoice& regions);
    // The list was made and not closed since (StopForClose).
    bool ListOpen() const { return m_listOpen; }
    const std::vector<std::unique_ptr<TSourceInvData>>& Entries() const { return m_entries; }
    const std::vector<RInvListRowData>& Rows() const { return m_rows; }
    // Deletes the detected rows and shows the plain rows by the filter.
    void ResetList();
    // Index of the first visible row, -1 when none.
    int FirstVisibleRow() const;
    int VisibleDetectedRows() const;
    // The type chooser of a plain row: "Please select" (-1) and every label
    // the user may pick, from the row's definition file.
    QList<TIdentChoice> LoadTypeChoices(int row) const;

    // --- Detection
    // Starts a run; false (with the message shown, and kept in
    // StartRefusal) when it cannot start.
    bool StartDetection(bool addAll, bool usb, bool serial);
    QString StartRefusal;
    // Drops the temporary inverters' requests: the pass that runs ends with
    // what it found so far, and the run goes on with the next place.
    void CancelDetection();
    // The user's cancel: stops the run, drops the requests, deletes the
    // detected rows and hides the progress.
    void StopDetection();
    // The dialog closes: the run stops and the temporary inverters go.
    void StopForClose();
    // Frees the temporary inverters.
    void FreeTemporaryInverters();
    bool Running() const;
    bool ProgressShown = false;
    int Progress = 0;
    int ProgressMax = 100;
    QString ProgressText;
    QString UsbDetectInfo;
    QString SerialDetectInfo;
    // The scan request of the last show; 0: none.
    qint32 ScanRequest = 0;
    // The value of the last reply that decoded to no label.
    QString LastUnknownValue;

    // --- Adding
    // Creates the inverter of the row: for a plain row of the label chosen
    // (value -1: nothing chosen, nullptr), for a detected row with its values
    // and address or port. nullptr when nothing was made.
    TInverter* CreateSelectedInverter(int row, qint32 chosenLabel);
    // Creates it, tells the status line, marks it for the project tree to
    // select (SelectNodeOnCreate) and answers it.
    TInverter* AddSelectedInverter(int row, qint32 chosenLabel);

    // --- The procedure's side (TADetectClient)
    bool ModbAdrDetectionRunning() const override;
    bool SerialScanDone() const override;
    void ShowScanProgress() override;
    void PrepareDetection() override;
    QList<int> UsbAddresses() const override;
    QList<int> SerialPorts() const override;
    int StartDetectionPass(bool usb, int addressOrPort) override;
    void DetectionFinished(bool success) override;

    // The driver service delivered its address list; the port scan ended.
    void OnModbAdrDetectionDone();
    void OnScanDone();
    // Hears the link's address detection (its detail text, its end) and the
    // scanner's progress and end, alongside the link's other listeners.
    void AttachServiceLink(TDriverServiceLink* link);
    void AttachScanner(TScanables* scanner);

    // The end watch: a run that ended without its end (a wait that timed
    // out, a pass that stopped it) puts the list back to idle on the second
    // check that finds it so; the first check that finds it tells Changed.
    void CheckEnded();
    // The detection's share of its owner's housekeeping round (the session's
    // tick, every HousekeepingMs): while a run is shown, the end watch
    // checks; the probes' traffic since the last round is told (Traffic).
    // A failure goes to the status line.
    void Tick();
    // A run is shown and its end is watched on every Tick.
    bool EndWatchActive() const { return m_endWatch; }

    // The owner's procedure manager; nullptr: none.
    TSMngr* Procedures() const { return m_owner.Procedures(); }

    // The temporary inverters (for the lamps).
    QList<TInverter*> TemporaryInverters() const;
    // The simulated drive the probes and the added inverters of the family
    // answer from: the owner's, else the developer's choice; empty: none.
    QString SimulatedDriveName(bool usb) const;

signals:
    // Rows, progress or state changed: a window showing them repaints.
    void Changed();
    // A run with "add all" has added its drives: the list's window closes.
    void CloseWithOk();
    // A run is over: it went to its end (finished), or it was stopped (by
    // the user, by closing the list, by a wait that ran out). A stop or a
    // close that finds no run tells it too.
    void RunEnded(bool finished);
    // The probes sent (sent) or received (received) bytes since the last
    // Tick that told it.
    void Traffic(bool sent, bool received);

private:
    void NotifyChanged();
    // The link's detail text of the USB detection.
    void ShowUsbDetectInfo(const QString& text);
    void CancelCommunication(qint32 marker);
    void OnDetectReply(TInverter* inv, int entry);
    void DetectionReplyDone();
    bool AnyDetectionActive() const;
    void FillDetectedRow(RInvListRowData& row, TInverter* inv, qint32 value);
    bool RowVisibleByFilter(const RInvListRowData& row) const;
    TInverterDetectionOwner& m_owner;
    std::vector<std::unique_ptr<TSourceInvData>> m_entries;
    std::vector<RInvListRowData> m_rows;
    bool m_addAll = false;
    bool m_savedModified = false;
    bool m_cancelling = false;
    // The place the current pass probes and the rows it found.
    QString m_passPlace;
    int m_passRows = 0;
    int m_endedTicks = 0;
    bool m_listOpen = false;
    TSHolder* m_job = nullptr;
    bool m_endWatch = false;
    // The probes' drivers' byte counts at the last Tick.
    quint64 m_lastTx = 0;
    quint64 m_lastRx = 0;
};
