#pragma once

// A drive simulated from a recorded dump file, for developers: it answers the
// serial operator-panel protocol from a memory image, so the program can be
// exercised without hardware. The communication driver hands it each frame it
// would send and reads the answer back as if it came from the port; the
// qv-drivesim tool puts the same object on a pseudo-terminal.
//
// Dump files are text, one item per line:
//   "... Adr: $F864"        the address of the following data line (any
//                           integer notation: 1234, $4D2, 0x4D2)
//   "0102A0FF..."           hexadecimal byte pairs stored from that address
//   "Coil $0010: 01"        a Modbus coil (value in hex, "-" when missing)
//   "Reg $1203: 01 F4"      a Modbus register (blanks removed, hex; "-" missing)
//   "<VexoDump>" ... "</VexoDump>"   the lines of a sequence-program dump
// Only a serial memory dump ("Adr:" lines) answers requests.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

class TMainServices;
class TSettings;

// The folder simulation dumps are looked up in: the store's option
// "PrivInv/DumpFolder", else (or without a store) the "PrivInvDumps" folder
// of the user's data folder.
QString PrivInvDumpFolder(const TSettings* settings);
void SetPrivInvDumpFolder(TSettings& settings, const QString& folder);
// Whether the simulated drives of the store keep what is stored into them in
// their dump files (option "PrivInv/KeepStored"; off: a restart forgets).
bool PrivInvKeepsStored(const TSettings* settings);
// The file names of the dump folder's dumps of one family (Modbus register
// dumps, else serial memory dumps), sorted by name.
QStringList ListPrivInvDumps(bool modbus, const QString& dumpFolder);

class TPrivInv {
public:
    // Memory image: one byte per 16-bit address, plus one.
    static constexpr int ImageSize = 0x10001;

    enum TDumpKind { dkNone = 0, dkSerialMemory = 1, dkModbus = 2 };

    struct TModbusEntry {
        bool Present = false;
        int ByteCount = 0;
        quint32 Value = 0;
    };

    // Receives the log lines, each starting with "privInv: ".
    using TMemo = std::function<void(const QString&)>;

    // Reads the dump fileName from dumpFolder (each part of the name matched
    // without case when no exact match exists). A dump that cannot be read
    // leaves the drive without a dump (it answers nothing); LoadError() says why.
    // `services` show the analysis boxes and must outlive the drive.
    TPrivInv(TMainServices& services, const QString& fileName, TMemo memo,
             const QString& dumpFolder);

    TDumpKind DumpKind() const { return m_dumpKind; }
    QString LoadError() const { return m_loadError; }
    QString FilePath() const { return m_filePath; }

    // As a drive keeps its EEPROM over a power cycle: with `keep`, every
    // store command (0Fh) writes the memory image back into the dump file,
    // the recorded lines with their current bytes and the bytes written
    // outside them as lines of their own, so that the next drive made from
    // the file answers what was stored. Off at first.
    void SetKeepStored(bool keep) { m_keepStored = keep; }
    // Writes the image into the dump file now (atomically); false (with
    // LoadError() saying why) when the file cannot be written.
    bool SaveStored();

    // One frame from the driver; prepares the reply.
    void Receive(const QByteArray& frame);
    // The reply waiting. Reading does not consume it: it is handed out again
    // after every frame until a frame produces a new one.
    int ReplyCount() const { return int(m_reply.size()); }
    QByteArray ReadReply() const { return m_reply; }

    // The protocol step: 0 idle, 1 header received, 2 data frame received.
    int Step() const { return m_step; }
    quint8 ImageByte(int address) const;
    // Stores bytes into the memory image (the drive's own changes, such as
    // a new trip in its trip memory).
    void WriteImage(int address, const QByteArray& bytes);
    // While the drive is in trip its motor stands, the run flag the program
    // reads as the drive status answers TripStatusCode, and a run key is
    // ignored; the stop key resets the trip.
    static constexpr quint8 TripStatusCode = 10;
    // The motor runs (as after the run key) or stands; a drive in trip does
    // not start.
    void SetRunning(bool running);
    bool Running() const { return m_runFlag != 0; }
    void SetTripped(bool tripped);
    bool Tripped() const { return m_tripped; }
    // A run or stop key that reaches the drive (command 23h, or the remote
    // operator's keys): the stop key stops the motor and resets a trip; a
    // run key (0001h of the recorded drive, or the panel's RUN key) starts
    // the motor unless the drive is in trip.
    void DriveKey(quint16 key);
    const QMap<int, TModbusEntry>& Coils() const { return m_coils; }
    const QMap<int, TModbusEntry>& Registers() const { return m_registers; }
    const QStringList& VexoDumpLines() const { return m_vexoLines; }

    // A developer command of a batch script (privmodecmd): the recording and
    // analysis of the communication events the drive saw.
    //   "EventSeq_StartRec"                       empties the recorded events
    //   "...RelevantEventAnalysis_Start..."       lists them and starts the analysis
    //   "...RelevantEventAnalysis_NextExpected(CiCommCmdModRegRead, A003)..."
    //   "...RelevantEventAnalysis_NextExpected(some text)..."   ("_end_": nothing more)
    //   "...RelevantEventAnalysis_Summarize..."   logs and shows the outcome
    // Anything else is shown as an unknown command. Boxes go through the
    // main-window services, with the caption "PrivInv".
    void ExecPrivCmd(const QString& text);
    // One event the drive saw: a command code with its register address, or
    // a free text (Command 0).
    struct TCommEvent {
        int Command = 0;
        int Address = 0;
        QString Text;
        bool operator==(const TCommEvent&) const = default;
    };

private:
    void ExpectNext(const QString& argument);
    static QString Describe(const TCommEvent& event);
    void Load(const QString& text);
    void Log(const QString& text) const;
    QByteArray ReadData(int address, int count) const;
    bool Recorded(int address) const;

    TMainServices& m_services;
    TMemo m_memo;
    QString m_filePath;
    QString m_loadError;
    TDumpKind m_dumpKind = dkNone;
    std::vector<quint8> m_image;
    QMap<int, TModbusEntry> m_coils;
    QMap<int, TModbusEntry> m_registers;
    QStringList m_vexoLines;
    // The dump's lines as read (for writing it back), the data lines among
    // them (line index, first address, byte count), the bytes written since
    // (first address, count) and the line end of the file.
    struct TDataLine {
        int Line = 0;
        int Address = 0;
        int Count = 0;
    };
    QStringList m_lines;
    std::vector<TDataLine> m_dataLines;
    std::vector<std::pair<int, int>> m_written;
    QString m_lineEnd = QStringLiteral("\r\n");
    bool m_keepStored = false;

    int m_step = 0;
    quint8 m_command = 0;
    int m_count = 0;
    int m_address = 0;
    int m_replyLength = 0;
    quint16 m_key = 0;
    QByteArray m_reply;

    // Simulated run values.
    quint32 m_frequency = 0;
    quint8 m_runFlag = 0;
    quint8 m_runFlag2 = 0;
    bool m_tripped = false;

    // The relevant-event analysis. Nothing in the program records events,
    // so the list stays as the last "EventSeq_StartRec" left it: empty.
    QList<TCommEvent> m_events;
    int m_nextExpected = 0;
    bool m_analysisOk = true;
    QString m_analysisFailure;
};
