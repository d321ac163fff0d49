/*
 * Plays a drive from a text dump: Load fills a memory image and the Modbus tables, and Receive
 * answers serial frames from the image. A request takes three frames in order, a SOH header, an
 * STX data frame and an ACK, with m_step, m_command, m_address and m_count carrying the state
 * between them. Reads pass through ReadData, which lays the simulated run values over the image;
 * writes go into the image and are noted in m_written, from which SaveStored extends the dump
 * file. A separate part, ExecPrivCmd with ExpectNext, compares a list of communication events with
 * an expected sequence.
 */
#include "comm/PrivInv.h"

#include "comm/SerialProtocol.h"
#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/MainServices.h"
#include "common/Settings.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Addresses that answer simulated run values instead of the image.
constexpr int FrequencyAddress = 0x408C; // 4 bytes, most significant first
constexpr int RunFlagAddress = 0x40BA;
constexpr int RunFlag2Address = 0x8E11;

// These values replace the image's bytes whenever ReadData passes their addresses, so a write to
// such an address is stored but not seen in a reply.
struct TFixedValueRow {
    int Address;
    quint8 Value;
};
constexpr TFixedValueRow FixedValues[] = {
    {0xA072, 93},
    {0xA6F9, 1},
    {0xA6FA, 4},
    {0xA6FB, 1},
};

// "$F864", "0xF864" or "63588".
bool ParseAddress(const QString& text, int& address) {
    const QString t = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        value = t.mid(1).toLongLong(&ok, 16);
    } else {
        // Base 0 follows the C notation: "0x" means hexadecimal and a plain leading 0 means octal,
        // so "010" is address 8.
        value = t.toLongLong(&ok, 0);
    }
    if (!ok || value < 0 || value >= TPrivInv::ImageSize)
        return false;
    address = int(value);
    return true;
}

QString Hex2(quint8 byte) {
    return QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString WithoutBlanks(QString text) {
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\t'));
    return text;
}

// "Coil $0010: 01" / "Reg $1203: 01F4": the address after the marker and the
// value after ": ".
void ParseModbusLine(const QString& line, const QString& marker, bool wholeValue,
                     QMap<int, TPrivInv::TModbusEntry>& table) {
    // The address is exactly four hexadecimal digits after the marker. "Reg $1203: 01 F4" gives
    // address 0x1203, the value text "01F4", Value 500 and ByteCount 2. A line without a readable
    // address or without ": " adds nothing, and a repeated address replaces the earlier entry.
    const int at = line.indexOf(marker);
    bool ok = false;
    const int address = line.mid(at + marker.size(), 4).toInt(&ok, 16);
    if (!ok)
        return;
    const int colon = line.indexOf(QLatin1String(": "), at);
    if (colon < 0)
        return;
    const QString rest = line.mid(colon + 2);
    TPrivInv::TModbusEntry entry;
    const QString value = wholeValue ? WithoutBlanks(rest) : rest.left(2);
    // A value given as "-" is still entered, with Present false, so a register listed as missing
    // differs from one that the dump does not mention.
    if (!value.startsWith(QLatin1Char('-'))) {
        entry.Value = value.toUInt(&ok, 16);
        entry.Present = ok;
        entry.ByteCount = int(value.size() / 2);
    }
    table.insert(address, entry);
}

} // namespace

QString PrivInvDumpFolder(const TSettings* settings) {
    const QString folder = settings ? settings->Text(TOptionKey::PrivInvDumpFolder) : QString();
    if (!folder.isEmpty())
        return folder;
    const QString data = GetSpecialFolder(QStandardPaths::AppDataLocation, false);
    return data.isEmpty() ? QString() : data + QStringLiteral("PrivInvDumps/");
}

void SetPrivInvDumpFolder(TSettings& settings, const QString& folder) {
    settings.SetOption(TOptionKey::PrivInvDumpFolder, folder);
}

bool PrivInvKeepsStored(const TSettings* settings) {
    return settings && settings->Flag(TOptionKey::PrivInvKeepStored);
}

TPrivInv::TPrivInv(TMainServices& services, const QString& fileName, TMemo memo,
                   const QString& dumpFolder)
    : m_services(services), m_memo(std::move(memo)), m_image(ImageSize, 0) {
    // Both early returns below leave m_dumpKind at dkNone, which is what makes Receive ignore
    // every frame.
    m_filePath = FindFileIgnoringCase(dumpFolder, fileName);
    if (m_filePath.isEmpty()) {
        m_loadError = QStringLiteral("Dump file \"%1\" not found in \"%2\"").arg(fileName, dumpFolder);
        return;
    }
    QString text;
    QString error;
    if (!ReadFileAsUTF16(m_filePath, text, &error)) {
        m_loadError = QStringLiteral("Dump file \"%1\" cannot be read%2")
                          .arg(m_filePath, error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        return;
    }
    Load(text);
}

void TPrivInv::Load(const QString& text) {
    // The two-character line end comes first in the pattern; otherwise "\r\n" would be split twice
    // and give an extra empty line.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    m_lines = lines;
    if (!text.contains(QLatin1String("\r\n")) && text.contains(QLatin1Char('\n')))
        m_lineEnd = QStringLiteral("\n");
    int lineIndex = -1;
    bool addressSet = false;
    int address = 0;
    bool inVexo = false;
    for (const QString& line : lines) {
        // Counted before any of the branches can continue, so that lineIndex stays the index into
        // m_lines, which SaveStored uses to replace data lines.
        ++lineIndex;
        if (inVexo) {
            if (line.contains(QLatin1String("</VexoDump>")))
                inVexo = false;
            else
                m_vexoLines << WithoutBlanks(line);
            continue;
        }
        if (line.contains(QLatin1String("<VexoDump>"))) {
            inVexo = true;
            continue;
        }
        const int adr = line.indexOf(QLatin1String("Adr:"));
        if (adr >= 0) {
            m_dumpKind = dkSerialMemory;
            // An address that cannot be parsed clears addressSet, so the data lines after it are
            // skipped instead of landing at the previous address.
            addressSet = ParseAddress(line.mid(adr + 4), address);
            continue;
        }
        if (line.contains(QLatin1String("Coil $"))) {
            m_dumpKind = dkModbus;
            ParseModbusLine(line, QStringLiteral("Coil $"), false, m_coils);
            continue;
        }
        if (line.contains(QLatin1String("Reg $"))) {
            m_dumpKind = dkModbus;
            ParseModbusLine(line, QStringLiteral("Reg $"), true, m_registers);
            continue;
        }
        if (addressSet) {
            // An empty line gives (0 + 1) / 2 = 0 pairs and is passed over. An odd number of
            // digits is rounded up, so five digits count as three bytes.
            const QString data = line.trimmed();
            // Only as many bytes as the line holds, never past the image's end.
            const int pairs = int((data.size() + 1) / 2);
            const int count = std::min(pairs, ImageSize - address);
            if (count > 0) {
                HexToBytes(data, m_image.data() + address, count);
                m_dataLines.push_back({lineIndex, address, count});
            }
        }
    }
}

// The memo may be empty, as in ListPrivInvDumps, and the text is then dropped.
void TPrivInv::Log(const QString& text) const {
    if (m_memo)
        m_memo(QStringLiteral("privInv: ") + text);
}

// Bytes outside the image are dropped one by one. These writes are not entered in m_written, so
// SaveStored keeps them only where a dump line or a write from Receive covers the address.
void TPrivInv::WriteImage(int address, const QByteArray& bytes) {
    for (int i = 0; i < bytes.size(); ++i)
        if (address + i >= 0 && address + i < ImageSize)
            m_image[size_t(address + i)] = quint8(bytes.at(i));
}

// Stopping here leaves a trip in place, unlike the stop key in DriveKey. The three run values are
// set together because ReadData reports them at separate addresses.
void TPrivInv::SetRunning(bool running) {
    if (running && m_tripped)
        return;
    m_frequency = running ? 2345 : 0;
    m_runFlag = running ? 1 : 0;
    m_runFlag2 = running ? 1 : 0;
}

// Clearing the trip does not start the motor again: the run values stay 0 until SetRunning or a
// run key sets them.
void TPrivInv::SetTripped(bool tripped) {
    m_tripped = tripped;
    if (tripped) {
        m_frequency = 0;
        m_runFlag = 0;
        m_runFlag2 = 0;
    }
}

void TPrivInv::DriveKey(quint16 key) {
    if (key == SerialKey::Stop) {
        // The stop key also resets a trip.
        m_frequency = 0;
        m_runFlag = 0;
        m_runFlag2 = 0;
        if (m_tripped)
            Log(QStringLiteral("trip reset"));
        m_tripped = false;
    } else if (m_tripped) {
        // A drive in trip does not start.
    } else if (key == 0x0001 || key == SerialKey::Run) {
        // Key 0001h of the recorded drive, or the panel's RUN key that the
        // program's run command sends: the motor runs.
        m_frequency = 2345;
        m_runFlag = 1;
        m_runFlag2 = 1;
    }
}

bool TPrivInv::Recorded(int address) const {
    return std::any_of(m_dataLines.begin(), m_dataLines.end(), [address](const TDataLine& d) {
        return address >= d.Address && address < d.Address + d.Count;
    });
}

// Refuses without touching LoadError() when there is no dump file or the dump is not a serial
// memory dump.
bool TPrivInv::SaveStored() {
    if (m_filePath.isEmpty() || m_dumpKind != dkSerialMemory)
        return false;
    // Written bytes that no recorded line holds get lines of their own, one
    // per run of such bytes.
    for (const auto& [first, count] : m_written) {
        int a = first;
        while (a < first + count) {
            if (Recorded(a)) {
                ++a;
                continue;
            }
            // Cuts the written range at recorded bytes. If 0x1000 to 0x1003 were written and only
            // 0x1001 is recorded, the runs are 0x1000 with one byte and 0x1002 with two. Each run
            // joins m_dataLines at once, so a later range that overlaps it finds those bytes
            // recorded and does not list them twice.
            int end = a;
            while (end < first + count && !Recorded(end))
                ++end;
            // Before the empty line that a final line end leaves.
            const qsizetype at = !m_lines.isEmpty() && m_lines.last().isEmpty() ? m_lines.size() - 1 : m_lines.size();
            // Load searches for "Adr:" and reads the number after "$" as hexadecimal, so this
            // wording must stay in step with it.
            m_lines.insert(at, QStringLiteral("Stored Adr: $") +
                                   QString::number(a, 16).toUpper().rightJustified(4, QLatin1Char('0')));
            m_lines.insert(at + 1, QString());
            m_dataLines.push_back({int(at + 1), a, end - a});
            a = end;
        }
    }
    // Cleared even if the file cannot be written below: the runs are already in m_dataLines, so a
    // later save still includes them.
    m_written.clear();
    // Every data line is written anew from the image, not just the changed ones, which also
    // normalizes it to upper-case digits without surrounding blanks.
    for (const TDataLine& d : m_dataLines)
        m_lines[d.Line] =
            QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(m_image.data()) + d.Address, d.Count)
                                    .toHex()
                                    .toUpper());
    QString error;
    if (!SaveFileAtomically(m_filePath, m_lines.join(m_lineEnd).toUtf8(), error)) {
        // The load error text also serves for failed saves; Receive logs it from here.
        m_loadError = QStringLiteral("Dump file \"%1\" cannot be written%2")
                          .arg(m_filePath, error.isEmpty() ? QString() : QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

// Returning 0 outside the image lets ReadData run past the last address without a check of its
// own.
quint8 TPrivInv::ImageByte(int address) const {
    return address >= 0 && address < ImageSize ? m_image[size_t(address)] : 0;
}

// Builds exactly count bytes, taking simulated values before image bytes. The frequency is
// produced as a unit: 2345 is 0x0929 and reads as 00 00 09 29, and a read that ends inside it gets
// only the leading bytes. A read that starts behind its first address gets the image's bytes
// instead.
QByteArray TPrivInv::ReadData(int address, int count) const {
    QByteArray data;
    int a = address;
    while (data.size() < count) {
        if (a == FrequencyAddress) {
            for (int shift = 24; shift >= 0 && data.size() < count; shift -= 8)
                data.append(char((m_frequency >> shift) & 0xFF));
            a += 4;
            continue;
        }
        quint8 value = ImageByte(a);
        if (a == RunFlagAddress)
            value = m_tripped ? TripStatusCode : m_runFlag;
        else if (a == RunFlag2Address)
            value = m_runFlag2;
        // Looked up last, so a fixed value wins over the image and the run flags.
        for (const TFixedValueRow& row : FixedValues) {
            if (row.Address == a)
                value = row.Value;
        }
        data.append(char(value));
        ++a;
    }
    return data;
}

// A frame that comes at the wrong step returns early and leaves the earlier reply in m_reply,
// where ReadReply hands it out again.
void TPrivInv::Receive(const QByteArray& frame) {
    if (m_dumpKind != dkSerialMemory || frame.isEmpty())
        return;
    // Bytes past the frame's end read as 0.
    const auto at = [&frame](int i) -> quint8 { return i < frame.size() ? quint8(frame.at(i)) : 0; };

    const quint8 first = at(0);
    // A header is accepted at any step and starts the exchange over, so a broken-off request
    // cannot block the next one. The command is only checked when the data frame arrives.
    if (first == SerialCtrl::SOH) {
        m_step = 1;
        m_command = at(1);
        m_reply = QByteArray(1, char(SerialCtrl::ACK));
    } else if (first == SerialCtrl::STX) {
        const bool known =
            m_command == 0x01 || m_command == 0x05 || m_command == 0x0F || m_command == 0x23;
        if (m_step != 1 || !known)
            return;
        m_step = 2;
        m_count = at(1);
        // The address comes low byte first, so 64 F8 means 0xF864, while the key code below comes
        // high byte first, so 00 01 means 0x0001.
        m_address = at(2) | (at(3) << 8);
        // Only the read command 05h returns data; for the others the announced length is 0 and
        // m_count is the size of what was sent.
        m_replyLength = m_command == 0x05 ? m_count : 0;
        m_key = quint16((at(4) << 8) | at(5));
        // The acknowledgement is six bytes: ACK, 0, the reply length low byte first, and two
        // zeros. A read of 16 bytes announces 10 00 as its length.
        m_reply.clear();
        m_reply.append(char(SerialCtrl::ACK)).append(char(0x00));
        m_reply.append(char(LoByteOf(quint32(m_replyLength)))).append(char(HiByteOf(quint32(m_replyLength))));
        m_reply.append(char(0x00)).append(char(0x00));
        // A write that would pass address 0xFFFF is left out as a whole, though it is acknowledged
        // like the others: 16 bytes at 0xFFF0 just fit. Unlike reads and keys, which wait for the
        // ACK, the bytes are stored here already.
        if (m_command == 0x01 && m_address + m_count <= 0x10000) {
            for (int i = 0; i < m_count; ++i)
                m_image[size_t(m_address + i)] = at(4 + i);
            if (m_count > 0)
                m_written.emplace_back(m_address, m_count);
        }
    } else if (first == SerialCtrl::ACK) {
        if (m_step != 2)
            return;
        // Back to idle before the command runs, so a repeated ACK neither saves nor presses the
        // key a second time and just finds the same reply waiting.
        m_step = 0;
        QByteArray data;
        switch (m_command) {
        case 0x05:
            data = ReadData(m_address, m_replyLength);
            break;
        case 0x01:
            break;
        case 0x0F:
            // A failed save is only logged; the program still gets the normal reply to its store
            // command.
            if (m_keepStored && !SaveStored())
                Log(m_loadError);
            break;
        case 0x23:
            DriveKey(m_key);
            break;
        default:
            Log(QStringLiteral("Unknown CMD $") + Hex2(m_command));
            return;
        }
        m_reply.clear();
        m_reply.append(char(SerialCtrl::STX)).append(data);
        // The check byte covers the data alone, not the STX. Without data the reply is STX
        // followed by 0.
        m_reply.append(char(data.isEmpty() ? 0 : XorBcc(reinterpret_cast<const quint8*>(data.constData()),
                                                         int(data.size()))));
    } else {
        Log(QStringLiteral("Request unknown ($") + Hex2(first) + QLatin1Char(')'));
    }
}

// Reads and parses every file in the folder on each call. A file that cannot be read or holds no
// dump lines has kind dkNone and so appears in neither list.
QStringList ListPrivInvDumps(bool modbus, const QString& dumpFolder) {
    QStringList names;
    if (dumpFolder.isEmpty())
        return names;
    const TPrivInv::TDumpKind wanted = modbus ? TPrivInv::dkModbus : TPrivInv::dkSerialMemory;
    const QStringList files = QDir(dumpFolder).entryList(QDir::Files, QDir::Name);
    // The dumps are only loaded to learn their kind: nothing is shown.
    TMainServices quiet;
    for (const QString& name : files) {
        const TPrivInv dump(quiet, name, {}, dumpFolder);
        if (dump.DumpKind() == wanted)
            names << name;
    }
    return names;
}

// --- Developer commands -------------------------------------------------------------

namespace {

// Pairs a name used in the batch scripts with the number that TCommEvent holds, either a command
// code or a register address.
struct TEventName {
    const char* Name;
    int Code;
};
constexpr TEventName EventCommands[] = {
    {"CiCommCmdModRegRead", 3},         {"CiCommCmdModCoilRead", 1},
    {"CiCommCmdModRegWriteSingle", 6},  {"CiCommCmdModRegWriteMulti", 16},
    {"CiCommCmdVexoWriteStart", 64},
};
constexpr TEventName EventParams[] = {
    {"A003", 0x1203}, {"A004", 0x1204}, {"A025", 0x1220},
    {"A017", 0x1213}, {"MODBUS_STORE", 0x0900}, {"B031", 0x1320},
};

// Names are compared exactly, including case. The tables hold only positive codes, so -1 cannot be
// mistaken for an entry.
int CodeOf(const TEventName* begin, const TEventName* end, const QString& name) {
    for (const TEventName* row = begin; row != end; ++row)
        if (name == QLatin1String(row->Name))
            return row->Code;
    return -1;
}

} // namespace

// Command 0 marks a free-text event. Otherwise command 3 at 0x1203 becomes "3 $1203".
QString TPrivInv::Describe(const TCommEvent& event) {
    if (event.Command == 0)
        return event.Text;
    return QString::number(event.Command) + QStringLiteral(" $") +
           QString::number(event.Address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Only "EventSeq_StartRec" must be the whole text; the analysis commands are recognized anywhere
// in it. Start has to come before the expectations, since it resets the position and the outcome
// that they go on from.
void TPrivInv::ExecPrivCmd(const QString& text) {
    if (text == QLatin1String("EventSeq_StartRec")) {
        m_events.clear();
    } else if (text.contains(QLatin1String("RelevantEventAnalysis_Start"))) {
        Log(QStringLiteral("CommEvents_Trace:"));
        for (int i = 0; i < m_events.size(); ++i)
            Log(QStringLiteral("Evnt[") + QString::number(i) + QStringLiteral("] CommCmd: ") +
                Describe(m_events[i]));
        m_nextExpected = 0;
        m_analysisOk = true;
        m_analysisFailure.clear();
    } else if (text.contains(QLatin1String("RelevantEventAnalysis_Summarize"))) {
        if (m_analysisOk) {
            Log(QStringLiteral("CommEvents Analysis Ok!"));
            m_services.MsgBox(QStringLiteral("Analysis Ok"), QStringLiteral("PrivInv"),
                              MB_OK | MB_ICONINFORMATION);
        } else {
            Log(QStringLiteral("CommEvents Analysis ****FAIL**** (") + m_analysisFailure +
                QLatin1Char(')'));
            m_services.MsgBox(QStringLiteral("Analysis Fail!"), QStringLiteral("PrivInv"),
                              MB_OK | MB_ICONERROR);
        }
    } else if (text.contains(QLatin1String("RelevantEventAnalysis_NextExpected")) &&
               text.indexOf(QLatin1Char('(')) >= 0 &&
               text.indexOf(QLatin1Char(')')) > text.indexOf(QLatin1Char('('))) {
        // Takes the text between the first "(" and the ")" after it, for example
        // "CiCommCmdModRegRead, A003".
        const int open = int(text.indexOf(QLatin1Char('(')));
        ExpectNext(text.mid(open + 1, text.indexOf(QLatin1Char(')'), open) - open - 1));
    } else {
        m_services.MsgBox(QStringLiteral("Unknown PrivCmd:\"") + text + QLatin1Char('"'),
                          QStringLiteral("PrivInv"), MB_OK | MB_ICONERROR);
    }
}

// Looks for one expected event from m_nextExpected on and moves that position past it, so the
// order of the calls is the expected order of events. With the events 3 $1203, 3 $0005 and 6
// $1204, expecting "CiCommCmdModRegRead, A003" moves the position to 1; expecting
// "CiCommCmdModRegWriteSingle, A004" then skips the read of $0005 and moves it to 3.
void TPrivInv::ExpectNext(const QString& argument) {
    TCommEvent expected;
    const QStringList parts = argument.split(QLatin1Char(','));
    // Exactly one comma makes a command with a register; with none, or with more, the whole
    // argument is a free text.
    if (parts.size() == 2) {
        const QString command = parts[0].trimmed();
        const QString param = parts[1].trimmed();
        expected.Command = CodeOf(std::begin(EventCommands), std::end(EventCommands), command);
        expected.Address = CodeOf(std::begin(EventParams), std::end(EventParams), param);
        if (expected.Command < 0 || expected.Address < 0) {
            // A name the analysis does not know can never be seen.
            Log(QStringLiteral("CommEvent expected: ") + argument.trimmed());
            if (m_analysisOk) {
                m_analysisOk = false;
                m_analysisFailure = QStringLiteral("CommEvents, expected unknown event ") +
                                    argument.trimmed();
            }
            // The position stays where it is, so the next expectation still searches the same
            // events.
            return;
        }
    } else {
        expected.Text = argument.trimmed();
    }
    const bool toEnd = expected.Command == 0 && expected.Text == QLatin1String("_end_");
    Log(QStringLiteral("CommEvent expected: ") + Describe(expected));
    // Reads of registers or coils that the table does not name are noise.
    auto ignorable = [](const TCommEvent& e) {
        // Codes 1 and 3 are the two read commands of EventCommands; a write or a free-text event
        // is never skipped.
        if (e.Command != 1 && e.Command != 3)
            return false;
        for (const TEventName& row : EventParams)
            if (row.Code == e.Address)
                return false;
        return true;
    };
    const int from = m_nextExpected;
    for (int i = from; i < m_events.size(); ++i) {
        const TCommEvent& seen = m_events[i];
        if (!toEnd && seen == expected) {
            m_nextExpected = i + 1;
            return;
        }
        // The comparison above comes first, and only then is an event that did not match
        // considered as noise.
        if (ignorable(seen))
            continue;
        // Only the first failure is kept, because later ones may merely follow from it.
        if (m_analysisOk) {
            m_analysisOk = false;
            m_analysisFailure = QStringLiteral("CommEvents, expected ") + Describe(expected) +
                                QStringLiteral(" at ") + QString::number(i) +
                                QStringLiteral(", found ") + Describe(seen);
        }
        // Uses up the remaining events, so that later expectations do not match behind the point
        // of failure.
        m_nextExpected = int(m_events.size());
        return;
    }
    m_nextExpected = int(m_events.size());
    // Reaching this point means that nothing but noise was left, which is what "_end_" asks for
    // and a failure for any other expectation.
    if (!toEnd && m_analysisOk) {
        m_analysisOk = false;
        m_analysisFailure = QStringLiteral("CommEvents, expected ") + Describe(expected) +
                            QStringLiteral(" from ") + QString::number(from) +
                            QStringLiteral(", found none");
    }
}
