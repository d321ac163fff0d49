/*
 * Finds new trips of the drives, keeps them as rows under each inverter and stores them in a
 * history file. A status value that reports a trip starts a read of the trip counter; when counter
 * or pointer differ from the newest stored row, a second read fetches the slots, and its end
 * enters the new rows and appends them to the file. Results come back through
 * NotifyCommReceptAccomplished, and what a later stage needs travels in the batch itself. The rows
 * also feed the CSV export and the blinking marks of drives still in trip.
 */
#include "operation/TripHistory.h"

#include "common/MLConst.h"
#include "common/Settings.h"
#include "common/ValString.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/TripRing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {

// The folder the export dialog starts in (and that keeps the chosen one).

// The summary parameters read with the slots: for each, the first
// identifier the definition has.
constexpr std::array<std::array<const char*, 2>, 4> SummaryIdents{{
    {"dC-21", nullptr},
    {"dC-22", "d016"},
    {"dC-24", "d017"},
    {"dE-01", "d080"},
}};

// The order the slot read adds a slot's parameters in.
constexpr std::array<Enum_TripRole, 7> SlotReadRoles{etrCause,     etrTripTime, etrDCBusVoltage,
                                                     etrFreq,      etrTime,     etrInfo,
                                                     etrCurrent};

QString TextOf(const TInvParam* param) { return param ? param->GetASText() : QString(); }

// The entry of the parameter's menu for its actual setting; the text of the
// actual setting when the menu has none.
QString MenuText(const TInvParam* param) {
    if (!param)
        return {};
    const AR_ValStringArray& menu = param->MenuItems ? *param->MenuItems : EmptyMenu();
    const qint32 value = ParamASInt(param);
    // Both conditions count: a setting that is not valid, or a value the menu does not list, falls
    // through to the plain text.
    if (param->GetAS().Valid && ValStringIndexOf(menu, value) >= 0)
        return ValStringText(menu, value);
    return param->GetASText();
}

QString CrLf() { return QStringLiteral("\r\n"); }

} // namespace

TTripHistory::TTripHistory(TOperationContext& operation, TClock& clock, QObject* parent)
    : QObject(parent), m_op(operation), m_clock(clock) {}

TTripHistory::~TTripHistory() = default;

TDataFolders TTripHistory::Folders() const {
    return m_op.Owner() ? m_op.Owner()->DataFolders() : TDataFolders();
}

void TTripHistory::Follow(TInverterContext& inverters) {
    // The unique connections let Follow be called again for the same context without a value or
    // batch being handled twice.
    connect(&inverters, &TInverterContext::OnLineValueRead, this, &TTripHistory::CheckTripState,
            Qt::UniqueConnection);
    connect(&inverters, &TInverterContext::ReceptDispatched, this,
            &TTripHistory::NotifyCommReceptAccomplished, Qt::UniqueConnection);
}

// A path in m_filePath wins over the default one. Folder and name are joined as they are, so
// Common has to bring its own trailing separator. An empty result means there is nowhere to store.
QString TTripHistory::FilePath() const {
    if (!m_filePath.isEmpty())
        return m_filePath;
    const QString common = Folders().Common;
    if (common.isEmpty())
        return {};
    return common + DefaultFileName();
}

// --- Reading --------------------------------------------------------------------------

void TTripHistory::CheckTripState(TInverter* inverter, TInvParam* param) {
    // Values of other parameters arrive here too, so all but the inverter's own status parameter
    // are dropped first.
    if (!inverter || !param || param != inverter->Roles.InvStatus1)
        return;
    // A drive that stays in trip asks for a counter read again with each reading of its status;
    // CounterReadDone tells a repeated one from a new trip.
    if (ParamASInt(param) == TripStatusValue)
        StartTripRead(inverter, erkTripCounter);
}

// Both stages begin with this batch of counter and pointer. The counter is required for every
// class, the pointer for all but eicKT_Q9. Without them the result is null and no read starts, so
// callers must check it.
TParamCollection* TTripHistory::StartTripRead(TInverter* inverter, Enum_ReceptKind kind) {
    if (!inverter || !inverter->Roles.TripCounter)
        return nullptr;
    if (inverter->InvClass() != eicKT_Q9 && !inverter->Roles.TripPointer)
        return nullptr;
    return inverter->CreateReceptOf(kind, {inverter->Roles.TripCounter, inverter->Roles.TripPointer});
}

bool TTripHistory::ReadNew(TInverter* inverter) {
    SetStatusText(QString());
    TParamCollection* recept = StartTripRead(inverter, erkTripCounter);
    if (!recept)
        return false;
    // The flag only decides which status texts the later stages show; the read itself is the same
    // as the automatic one.
    recept->TripByUser = true;
    return true;
}

void TTripHistory::NotifyCommReceptAccomplished(TInverter* inverter, TParamCollection* recept,
                                                bool ok) {
    if (!inverter || !recept)
        return;
    if (recept->Kind == erkTripCounter)
        CounterReadDone(inverter, recept, ok);
    else if (recept->Kind == erkTripSlots)
        SlotReadDone(inverter, recept, ok);
}

void TTripHistory::CounterReadDone(TInverter* inverter, TParamCollection* recept, bool ok) {
    // A read the drive refused (an exception reply) still completes the
    // batch, but leaves no valid counter (or pointer, where it is compared):
    // that is a failed read, not "nothing new".
    const TInvParam* counterParam = inverter->Roles.TripCounter;
    const TInvParam* pointerParam = inverter->Roles.TripPointer;
    if (!counterParam || !counterParam->GetAS().Valid ||
        (inverter->InvClass() != eicKT_Q9 && pointerParam && !pointerParam->GetAS().Valid))
        ok = false;
    if (!ok) {
        if (recept->TripByUser)
            SetStatusText(GetMLText(mlNewErrorsReadedFail));
        return;
    }
    // A drive without stored trips is compared with 0 and 0, so a first counter of 3 counts as
    // changed, while 0 for both does not.
    qint32 previousCounter = 0;
    qint32 previousPointer = 0;
    if (const TTripInverterRows* rows = FindInverterRows(inverter->Name());
        rows && !rows->Trips.empty()) {
        // Trips are kept newest first, and the rows of one batch all carry that batch's counter
        // and pointer, so the front row tells what was stored last.
        previousCounter = rows->Trips.front().Counter;
        previousPointer = rows->Trips.front().Pointer;
    }
    const qint32 counter = ParamASInt(inverter->Roles.TripCounter);
    const qint32 pointer = inverter->Roles.TripPointer ? ParamASInt(inverter->Roles.TripPointer) : 0;
    // Class 31 has no pointer to compare (it may have one all the same).
    const bool changed = inverter->InvClass() == eicKT_Q9
                             ? counter != previousCounter
                             : counter != previousCounter || pointer != previousPointer;
    if (!changed) {
        if (recept->TripByUser)
            SetStatusText(GetMLText(mlNewErrorsNoErrors));
        // The drive goes onto the follow list here even after a read the user asked for;
        // FollowTrips takes it off again if its status shows no trip.
        AddInTrip(inverter);
        return;
    }
    // A slot read still queued brings the new trips: no second one.
    if (inverter->HasReceptOfKind(erkTripSlots))
        return;
    emit showRequested();
    SetStatusText(GetMLText(MLReadingError));
    TParamCollection* slotRead = StartTripRead(inverter, erkTripSlots);
    if (!slotRead)
        return;
    // The slot read fetches counter and pointer again, so the values that led to it are kept in
    // the batch; EnterNewTrips plans with these.
    slotRead->TripCounter = counter;
    slotRead->TripPointer = pointer;
    slotRead->TripPrevCounter = previousCounter;
    slotRead->TripByUser = recept->TripByUser;
    for (TInvParam* p : SummaryParams(inverter))
        inverter->AddParamToRecept(slotRead, p, 0);
    // The parameters of all slots are read, not just those of new trips; the ring plan picks the
    // new ones out afterwards. Roles the drive has no parameter for are skipped.
    for (const TTripSlot& slot : inverter->TripHistory)
        for (Enum_TripRole role : SlotReadRoles)
            if (TInvParam* p = slot[size_t(role)])
                inverter->AddParamToRecept(slotRead, p, 0);
}

void TTripHistory::SlotReadDone(TInverter* inverter, TParamCollection* recept, bool ok) {
    if (ok) {
        // Trips that were read but not stored are no success: the window
        // says why they were not stored.
        if (!EnterNewTrips(inverter, *recept))
            SetStatusText(m_fileFailure);
        else
            SetStatusText(recept->TripByUser ? GetMLText(mlNewErrorsReaded) : QString());
    } else {
        // The status still says that trips are being read, so it is cleared even when the user did
        // not ask for the read.
        SetStatusText(recept->TripByUser ? GetMLText(mlNewErrorsReadedFail) : QString());
    }
}

QList<TInvParam*> TTripHistory::SummaryParams(const TInverter* inverter) {
    QList<TInvParam*> params;
    if (!inverter)
        return params;
    for (const auto& idents : SummaryIdents)
        for (const char* ident : idents) {
            if (!ident)
                continue;
            // The search ends at the first identifier found: a drive with dC-22 is not asked for
            // d016 as well. One that has neither just gives a shorter list.
            if (TInvParam* p = inverter->Params.FindByIdentifier(QLatin1String(ident))) {
                params.append(p);
                break;
            }
        }
    return params;
}

bool TTripHistory::EnterNewTrips(TInverter* inverter, const TParamCollection& recept) {
    m_op.Services().DebugTrace(QStringLiteral("TripPointer:") +
                               QString::number(std::max<qint32>(recept.TripPointer, 0)));
    const int invClass = inverter->InvClass();
    const TTripRing ring = TTripRing::Plan(invClass, InvClassRowOf(invClass).Family,
                                           recept.TripCounter, recept.TripPrevCounter,
                                           recept.TripPointer);
    // The reference points into m_rows, so no inverter may be added to that list until the loop
    // below has ended.
    TTripInverterRows& rows = InverterRowsFor(inverter);
    QStringList details;
    for (TInvParam* p : SummaryParams(inverter))
        details << p->Desc().Ident + QLatin1Char('=') + p->GetASText() + QLatin1Char(';');
    // Rebuilt at each slot read that ended well, in the form "dC-21=x; d016=y;", so the inverter's
    // row shows the latest values.
    rows.Row.Details = details.join(QLatin1Char(' '));

    // After a failed append the later trips are not appended either: the
    // file keeps the older trips in order, and the failure is told once.
    bool stored = true;
    for (const RTripRingVisit& visit : ring.Visits) {
        if (!visit.Entered)
            continue;
        RTripVisualIssues row =
            MakeSlotRow(inverter, visit.Slot, recept.TripCounter, recept.TripPointer);
        // Each row goes to the front, so the slot visited last ends up as the newest trip.
        rows.Trips.insert(rows.Trips.begin(), row);
        if (stored)
            stored = AppendToFile(row);
        // A new trip ends the blinking of the older ones. FollowTrips marks the front row later,
        // if the drive is on the follow list and still in trip.
        ClearBlink(inverter->Name());
    }
    // Sent even when no trip was entered, since the details or the inverter's row itself may be
    // new.
    emit rowsChanged();
    return stored;
}

RTripVisualIssues TTripHistory::MakeSlotRow(TInverter* inverter, int slot, qint32 counter,
                                            qint32 pointer) const {
    RTripVisualIssues row;
    row.Kind = 0;
    row.Counter = counter;
    row.Pointer = pointer;
    // A slot number out of range gives a row with only its kind, counter and pointer, instead of
    // an access past the array.
    if (!inverter || slot < 0 || slot >= TripSlotCount)
        return row;
    // The drive's name goes into the trip's line of the history file, so
    // that the lines of several drives tell which one tripped.
    row.Name = inverter->Name();
    const TTripSlot& params = inverter->TripHistory[size_t(slot)];
    const TInvParam* first = params[etrTime];
    const TInvParam* second = params[etrTripTime];
    const QString firstText = TextOf(first);
    const QString secondText = second ? TextOf(second) : QStringLiteral("-");
    const int family = InvClassRowOf(inverter->InvClass()).Family;
    // The two time parameters swap their meaning with the family: in families 1 and 2 etrTime
    // fills the run time and etrTripTime the power-on time, elsewhere the reverse. A drive without
    // the second one shows "-" in its place.
    if (family == 1 || family == 2) {
        row.RunTime = firstText;
        row.PowerOnTime = secondText;
    } else {
        row.PowerOnTime = firstText;
        row.RunTime = secondText;
    }

    if (const TInvParam* cause = params[etrCause]) {
        row.ErrorValue = ParamASInt(cause);
        // Bits 6 and 7 of the cause: 130 gives 130 >> 6 = 2, and 200 gives 3. The mask drops
        // whatever lies above them.
        row.StatusBits = (row.ErrorValue >> 6) & 3;
        const AR_ValStringArray& menu = cause->MenuItems ? *cause->MenuItems : EmptyMenu();
        if (ValStringIndexOf(menu, row.ErrorValue) >= 0) {
            const QString text = ValStringText(menu, row.ErrorValue);
            // Only the first colon splits: "E01:a:b" gives the code "E01" and the description
            // "a:b". Without a colon the whole text is the code and the description stays empty.
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            if (colon >= 0) {
                row.ErrorCode = text.left(colon);
                row.Description = text.mid(colon + 1);
            } else {
                row.ErrorCode = text;
            }
        } else {
            // The menu does not list this value, so code and description both show the setting's
            // own text.
            row.ErrorCode = row.Description = cause->GetASText();
        }
    }
    row.Condition = MenuText(params[etrInfo]);
    row.OutputFrequency = TextOf(params[etrFreq]);
    row.Current = TextOf(params[etrCurrent]);
    row.DCVoltage = TextOf(params[etrDCBusVoltage]);
    // This is the time at which the row is made, not the time of the trip.
    row.ReadTime = m_clock.WallTime();
    return row;
}

// --- Rows -----------------------------------------------------------------------------

TTripInverterRows* TTripHistory::FindRows(const QString& name) {
    // Case is ignored, so two drives whose names differ only in case share one group of rows.
    for (TTripInverterRows& rows : m_rows)
        if (rows.Row.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &rows;
    return nullptr;
}

const TTripInverterRows* TTripHistory::FindInverterRows(const QString& name) const {
    // The cast only lets the const method share the search; FindRows itself changes nothing.
    return const_cast<TTripHistory*>(this)->FindRows(name);
}

TTripInverterRows& TTripHistory::InverterRowsFor(TInverter* inverter) {
    if (TTripInverterRows* rows = FindRows(inverter->Name()))
        return *rows;
    TTripInverterRows rows;
    rows.Row.Name = inverter->Name();
    // Kind 1 marks the row that heads a drive's trips, while the trips carry 0; CellText tells
    // them apart by it.
    rows.Row.Kind = 1;
    rows.Row.ReadTime = m_clock.WallTime();
    // Entries may move when one is inserted at the front, so a pointer from an earlier FindRows
    // must not be used after this.
    m_rows.insert(m_rows.begin(), std::move(rows));
    return m_rows.front();
}

QString TTripHistory::CellText(const RTripVisualIssues& row, int column) {
    if (row.Kind == 1)
        return {};
    // Column 0 and numbers past 8 fall to the default and give an empty text.
    switch (column) {
    case 1:
        return row.ErrorCode.isEmpty() ? QString::number(row.ErrorValue) : row.ErrorCode;
    case 2:
        return row.Description;
    case 3:
        return row.Condition;
    case 4:
        return row.OutputFrequency;
    case 5:
        return row.Current;
    case 6:
        return row.DCVoltage;
    case 7:
        return row.RunTime;
    case 8:
        return row.PowerOnTime;
    default:
        return {};
    }
}

QStringList TTripHistory::ColumnCaptions() {
    QStringList captions;
    for (quint16 id : ColumnCaptionIds)
        captions << GetMLText(id);
    return captions;
}

QString TTripHistory::InverterRowText(const RTripVisualIssues& row) {
    return row.Name + QStringLiteral("  (") + row.Details + QLatin1Char(')');
}

// --- Files ----------------------------------------------------------------------------

QString TTripHistory::IsoTime(const QDateTime& time) {
    if (!time.isValid())
        return {};
    const int offset = time.offsetFromUtc();
    const QDateTime local = time.toOffsetFromUtc(offset);
    // An offset of -12600 seconds gives 210 minutes and so "-03:30". The sign is written from
    // offset, because the minutes are made positive here.
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString TTripHistory::FileLine(const RTripVisualIssues& row) {
    // The order is the file's format: fields have no names in a line, so moving one would no
    // longer match the lines already written. Each of the 14 fields ends with a semicolon, the
    // last one too.
    const QStringList fields{
        QString::number(row.ErrorValue), QString::number(row.StatusBits), row.Name,
        IsoTime(row.ReadTime),           row.RunTime,                     row.PowerOnTime,
        row.OutputFrequency,             row.Current,                     row.DCVoltage,
        QString::number(row.Counter),    QString::number(row.Pointer),    row.ErrorCode,
        row.Description,                 row.Condition,
    };
    QString line;
    for (const QString& field : fields)
        line += field + QLatin1Char(';');
    return line + CrLf();
}

void TTripHistory::ReportFileFailure(const QString& path, const QString& reason) {
    const QString name = QDir::toNativeSeparators(path);
    // An empty text from DiskFullText means that the general message is used instead. The result
    // stays in m_fileFailure, where SlotReadDone picks it up after EnterNewTrips has returned
    // false.
    m_fileFailure = DiskFullText(name, reason);
    if (m_fileFailure.isEmpty())
        m_fileFailure = FormatMLText(MLFileWriteFail, {name}) + QStringLiteral(" (") + reason +
                        QLatin1Char(')');
    m_op.Services().ShowStatusMsg(m_fileFailure, 1, 0);
}

bool TTripHistory::AppendToFile(const RTripVisualIssues& row) {
    const QString path = FilePath();
    if (path.isEmpty()) {
        ReportFileFailure(DefaultFileName(), QStringLiteral("no data folder"));
        return false;
    }
    QString error;
    if (!AppendWholeLine(path, FileLine(row).toUtf8(), error, m_writeCall)) {
        ReportFileFailure(path, error);
        return false;
    }
    return true;
}

QString TTripHistory::CsvCell(const QString& text) {
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // Quotes inside are doubled before the outer pair is added, or the outer ones would be doubled
    // too: 5" pipe becomes "5"" pipe".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray TTripHistory::CsvBytes() const {
    QString text;
    auto addLine = [&text](const QStringList& cells) {
        for (const QString& cell : cells)
            text += CsvCell(cell) + QLatin1Char(';');
        text += CrLf();
    };
    auto cellsOf = [](const RTripVisualIssues& row) {
        QStringList cells;
        for (int c = 0; c < ColumnCount; ++c)
            cells << CellText(row, c);
        return cells;
    };
    addLine(ColumnCaptions());
    // Drives come in list order, the one added last first, each with its own row ahead of its
    // trips.
    for (const TTripInverterRows& rows : m_rows) {
        addLine(cellsOf(rows.Row));
        for (const RTripVisualIssues& trip : rows.Trips)
            addLine(cellsOf(trip));
    }
    return text.toUtf8();
}

bool TTripHistory::SaveCsv(const QString& path, QString* error) const {
    QSaveFile file(path);
    const QByteArray bytes = CsvBytes();
    // QSaveFile writes to a temporary file and puts it in place only at commit, so a failure in
    // one of these steps leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void TTripHistory::SaveAs() {
    TSettings* settings = m_op.Settings();
    QString folder;
    if (settings) {
        folder = settings->Option(TOptionKey::TripExportFolder).toString();
    } else {
        const TDataFolders folders = Folders();
        folder = folders.User.isEmpty() ? folders.App : folders.User;
    }
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString path = m_op.Services().AskSaveFileName(
        QStringLiteral("Save"), folder, QStringLiteral("csv file (excel compatible) (*.csv)"));
    if (path.isEmpty())
        return;
    // A name without an extension gets one, "trips" becoming "trips.csv"; "trips.txt" stays as
    // typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // The folder is remembered before the file is written, so it is kept even when the export
    // fails.
    if (settings)
        settings->SetOption(TOptionKey::TripExportFolder,
                            QFileInfo(path).absolutePath() + QLatin1Char('/'));
    QString error;
    if (!SaveCsv(path, &error)) {
        m_op.Services().ShowErrorBox(
            FormatMLText(MLFileWriteFail, {QDir::toNativeSeparators(path)}) + QStringLiteral(" (") +
            error + QLatin1Char(')'));
        return;
    }
    m_op.Services().ShowInfoBox(GetMLText(mlInfoTripHistExported));
}

void TTripHistory::Clear() {
    // With the rows gone, the next counter read compares with 0 and 0 again, as for a drive seen
    // for the first time.
    m_rows.clear();
    SetStatusText(QString());
    emit rowsChanged();

    // The history is deleted only once its copy is safe.
    const QString path = FilePath();
    if (path.isEmpty() || !QFile::exists(path))
        return;
    // There is one copy beside the history file, and each clearing replaces it.
    const QString backup = path + QStringLiteral(".bkp");
    QFile source(path);
    QString reason;
    if (!source.open(QIODevice::ReadOnly)) {
        reason = source.errorString();
    } else {
        const QByteArray bytes = source.readAll();
        source.close();
        QSaveFile copy(backup);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
            reason = copy.errorString();
    }
    // An empty reason stands for a committed copy. Otherwise the file stays, although the rows in
    // memory are already cleared by then.
    if (!reason.isEmpty()) {
        const QString text = QStringLiteral("The error history file \"%1\" was kept: its copy \"%2\" "
                                            "could not be written (%3)")
                                 .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(backup),
                                      reason);
        SetStatusText(text);
        m_op.Services().ShowStatusMsg(text, 1, 0);
        return;
    }
    if (!QFile::remove(path))
        ReportFileFailure(path, QStringLiteral("not deleted"));
}

// --- Status and blinking --------------------------------------------------------------

void TTripHistory::SetStatusText(const QString& text) {
    // An unchanged text sends no signal.
    if (text == m_status)
        return;
    m_status = text;
    emit statusTextChanged(text);
}

void TTripHistory::AddInTrip(TInverter* inverter) {
    // The guard has to be alive too: a new inverter may get the address of a deleted one, and the
    // old entry must not stand for it.
    for (const TInTrip& t : m_inTrip)
        if (t.Inverter == inverter && t.Guard.Alive())
            return;
    // The name is stored beside the pointer because FollowTrips needs it to clear the marks once
    // the inverter is gone.
    m_inTrip.append({inverter, inverter->CallGuard(), inverter->Name()});
}

QList<TInverter*> TTripHistory::InvertersInTrip() const {
    QList<TInverter*> list;
    for (const TInTrip& t : m_inTrip)
        if (t.Guard.Alive())
            list.append(t.Inverter);
    return list;
}

// No signal is sent from here; the callers announce the change themselves.
void TTripHistory::ClearBlink(const QString& name) {
    if (TTripInverterRows* rows = FindRows(name))
        for (RTripVisualIssues& trip : rows->Trips)
            trip.Blink = false;
}

void TTripHistory::FollowTrips() {
    if (m_inTrip.isEmpty())
        return;
    TOperationContext& op = m_op;
    if (!op.ProjectOpen()) {
        m_inTrip.clear();
        return;
    }
    bool changed = false;
    // Running from the end keeps the indexes still to come right when removeAt takes an entry out.
    for (qsizetype i = m_inTrip.size() - 1; i >= 0; --i) {
        const TInTrip t = m_inTrip.at(i);
        const bool alive = t.Guard.Alive() && op.Contains(t.Inverter);
        // The test of alive comes first, so an inverter that is gone is not touched. An entry
        // stays while its drive is not off-line and the last status read still shows the trip.
        if (alive && t.Inverter->OnLineModeValue() != eolmOffLine && t.Inverter->Roles.InvStatus1 &&
            ParamASInt(t.Inverter->Roles.InvStatus1) == TripStatusValue) {
            // Just the newest trip is marked, and a mark already set does not count as a change,
            // so a standing trip sends no signal at each pass.
            if (TTripInverterRows* rows = FindRows(t.Inverter->Name());
                rows && !rows->Trips.empty() && !rows->Trips.front().Blink) {
                rows->Trips.front().Blink = true;
                changed = true;
            }
            continue;
        }
        ClearBlink(t.Name);
        m_inTrip.removeAt(i);
        changed = true;
    }
    // The window shows the marks at once, not only at its next blink.
    if (changed)
        emit blinkChanged();
}

void TTripHistory::BlinkTick() {
    // Only the phase turns here; which trips blink is decided by FollowTrips through their Blink
    // marks.
    m_blinkPhase = !m_blinkPhase;
    emit blinkChanged();
}
