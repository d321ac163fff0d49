#pragma once

// The trip history of the project's drives, without its window: reading
// each drive's trip memory, the rows of the history (an inverter row per
// drive with its trips, newest first), the history file every trip read is
// appended to, the CSV export and the blink marks of drives that stay in
// trip.
//
// A read is two steps per inverter. A counter read (batch kind
// erkTripCounter) brings the trip counter and pointer; only when they
// changed since the inverter's newest row does a slot read (erkTripSlots)
// follow, with the summary parameters and the eleven slots, and the new
// trips of the ring (TTripRing) are entered. A read starts when the user
// asks (ReadNew) or by itself whenever the drive's status parameter reads
// 10 (the drive is in trip). New trips ask for the window (showRequested).
//
// The history file "TripHistory.txt" lives in the common data folder: one
// line per trip, UTF-8, each field followed by ";", CR LF at the end; the
// third field is the tripped drive's name (lines written before it was
// filled have it empty; the fields keep their places), the fourth the read
// time in ISO 8601 with its UTC offset.
//
// Main thread only.

#include "common/Clock.h"
#include "common/DataFolders.h"
#include "drivemodel/ReceptKind.h"
#include "common/MainServices.h"
#include "common/RegularFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class TInverter;
class TInverterContext;
class TInvParam;
class TOperationContext;
class TParamCollection;

// One row of the history: an inverter row (Kind 1) or a trip row (Kind 0).
struct RTripVisualIssues {
    QString Name;        // the inverter's name (also of its trip rows)
    quint8 Kind = 0;     // 1 inverter row, 0 trip row
    qint32 ErrorValue = 0;
    QString ErrorCode;   // the cause's menu text before ":"
    qint32 StatusBits = 0;
    QString Condition;
    QString Description; // the cause's menu text after ":"
    QString RunTime;
    QString PowerOnTime;
    QString OutputFrequency;
    QString DCVoltage;
    QString Current;
    qint32 Counter = 0;  // the trip counter of the read that made the row
    qint32 Pointer = 0;  // the trip pointer of that read
    QString Details;     // inverter rows: the summary parameters as text
    QDateTime ReadTime;
    bool Blink = false;  // trip rows: the newest trip of a drive still in trip
};

// An inverter row with its trips, the newest first.
struct TTripInverterRows {
    RTripVisualIssues Row;
    std::vector<RTripVisualIssues> Trips;
};

class TTripHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 9;
    static constexpr int BlinkIntervalMs = 500;
    // The status parameter's value of a drive in trip.
    static constexpr qint32 TripStatusValue = 10;
    // Message ids of the column captions, column 0 first.
    static constexpr std::array<quint16, ColumnCount> ColumnCaptionIds{237, 234, 236, 235, 241,
                                                                       242, 243, 240, 239};
    static QString DefaultFileName() { return QStringLiteral("TripHistory.txt"); }

    // The project, its inverters and the selection are those of `operation`,
    // the export folder a setting of its store.
    explicit TTripHistory(TOperationContext& operation, TClock& clock = TClock::System(),
                          QObject* parent = nullptr);
    ~TTripHistory() override;

    // Hears the reads and finished batches of the inverters of a context
    // (the session's), until either goes.
    void Follow(TInverterContext& inverters);
    // The operation context the history was made with.
    TOperationContext& Operation() const { return m_op; }

    // The history file: "TripHistory.txt" in the common data folder of the
    // operation's owner unless a path was set; empty when neither is known.
    QString FilePath() const;
    void SetFilePath(const QString& path) { m_filePath = path; }
    // The call that writes the history file (the system's unless set).
    void SetWriteCall(TWriteCall call) { m_writeCall = call; }

    // --- Reading
    // A value of the inverter was read (the inverter is not off-line): its
    // status parameter reading 10 starts a counter read.
    void CheckTripState(TInverter* inverter, TInvParam* param);
    // A new batch of the kind with the counter and pointer parameters;
    // nullptr when the inverter lacks the counter, or (outside class 31)
    // the pointer.
    TParamCollection* StartTripRead(TInverter* inverter, Enum_ReceptKind kind);
    // "Read from inverter": clears the status and starts a counter read
    // marked as the user's; false when it was refused.
    bool ReadNew(TInverter* inverter);
    // Every finished batch of every inverter; acts on the trip kinds.
    void NotifyCommReceptAccomplished(TInverter* inverter, TParamCollection* recept, bool ok);
    // Enters the new trips of a finished slot read; false when they could
    // not all be stored in the history file (the status says why).
    bool EnterNewTrips(TInverter* inverter, const TParamCollection& recept);
    // The trip row of one slot (0..10) of the inverter's trip memory, made now.
    RTripVisualIssues MakeSlotRow(TInverter* inverter, int slot, qint32 counter,
                                  qint32 pointer) const;
    // The summary parameters of the inverter, those it has.
    static QList<TInvParam*> SummaryParams(const TInverter* inverter);

    // --- Rows
    const std::vector<TTripInverterRows>& Rows() const { return m_rows; }
    // The inverter row of the name (without regard to case); nullptr when none.
    const TTripInverterRows* FindInverterRows(const QString& name) const;
    // The text of a cell as the tree and the export show it: inverter rows
    // have empty cells.
    static QString CellText(const RTripVisualIssues& row, int column);
    static QStringList ColumnCaptions();
    // An inverter row's own text: name + "  (" + details + ")".
    static QString InverterRowText(const RTripVisualIssues& row);

    // --- Files
    // The line of a trip row in the history file, with its CR LF.
    static QString FileLine(const RTripVisualIssues& row);
    static QString IsoTime(const QDateTime& time);
    // A cell of the export: enclosed in double quotes (inner ones doubled)
    // when it holds ";", a double quote or a line break.
    static QString CsvCell(const QString& text);
    // The export: the captions, then every row in tree order.
    QByteArray CsvBytes() const;
    // Writes the export to the file at once or not at all; false with the
    // reason when it failed.
    bool SaveCsv(const QString& path, QString* error = nullptr) const;
    // "Save...": asks for the file in the folder of setting 225 (storing
    // the chosen folder back), writes it and tells the outcome in a box.
    void SaveAs();
    // "Clear": empties the rows and the status, keeps a copy of the history
    // file as ".bkp" and deletes the file only once the copy is written.
    void Clear();

    // --- Status and blinking
    QString StatusText() const { return m_status; }
    void SetStatusText(const QString& text);
    // Marks the newest trip of every listed drive still in trip (not
    // off-line, its status reading trip) and drops the others; the
    // session's housekeeping tick runs it.
    void FollowTrips();
    // The window's 500 ms blink step: turns the phase over.
    void BlinkTick();
    bool BlinkPhase() const { return m_blinkPhase; }
    // Inverters in trip are followed (FollowTrips has work).
    bool FollowsTrips() const { return !m_inTrip.isEmpty(); }
    // The drives found in trip without new trips.
    QList<TInverter*> InvertersInTrip() const;

signals:
    // The rows changed (a trip entered, a new inverter row, cleared).
    void rowsChanged();
    // New trips were found: the window is to be shown (connect queued).
    void showRequested();
    void statusTextChanged(const QString& text);
    // The blink marks or the phase changed.
    void blinkChanged();

private:
    struct TInTrip {
        TInverter* Inverter = nullptr;
        TCallGuard Guard;
        QString Name; // its rows' name, for when it has gone
    };
    // The folders of the operation's owner; none without an owner.
    TDataFolders Folders() const;
    TTripInverterRows* FindRows(const QString& name);
    TTripInverterRows& InverterRowsFor(TInverter* inverter);
    void CounterReadDone(TInverter* inverter, TParamCollection* recept, bool ok);
    void SlotReadDone(TInverter* inverter, TParamCollection* recept, bool ok);
    void AddInTrip(TInverter* inverter);
    void ClearBlink(const QString& name);
    bool AppendToFile(const RTripVisualIssues& row);
    void ReportFileFailure(const QString& path, const QString& reason);

    TOperationContext& m_op;
    TClock& m_clock;
    QString m_filePath;
    TWriteCall m_writeCall = nullptr;
    // Why the last append to the history file failed, as the status line said it.
    QString m_fileFailure;
    std::vector<TTripInverterRows> m_rows;
    QList<TInTrip> m_inTrip;
    QString m_status;
    bool m_blinkPhase = false;
};
