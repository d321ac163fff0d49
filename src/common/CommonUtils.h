#pragma once

// General-purpose routines: text search and replacement, number and version
// parsing, path and URL splitting, dates, console commands with output
// capture, tick countdowns, profiling accumulators and the orderly stop of a
// worker thread. Text positions are 1-based, as the callers count them; -1 or
// a false answer means "not found".

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStandardPaths>

#include <functional>

class QAbstractItemModel;
class QIODevice;
class QModelIndex;
class QThread;
class TzqWideStringList;

// ---- Text and numbers ------------------------------------------------------

// Position (1-based) of pattern in text at or after start, ASCII letters
// compared without case; -1 when absent or when text or pattern is empty.
int PosTextEx(const QString& text, const QString& pattern, int start);
// PosTextEx; found when the position is 1 or more.
bool FindTextFrom(const QString& text, const QString& pattern, int start, int& patternLength,
                  int& position);
// The text between startMark (found at or after from) and the next endMark;
// with an empty endMark the rest of the text. afterStart is the position just
// behind the start mark. False (result empty) when a mark is missing.
bool TextBetween(const QString& text, const QString& startMark, const QString& endMark, int from,
                 QString& result, int& afterStart);
// Replaces every occurrence of pattern (without case); the search goes on
// behind each inserted replacement.
void ReplaceAllText(QString& text, const QString& pattern, const QString& replacement);
// Equal to one of the texts, without case.
bool TextInArray(const QString& text, const QStringList& array);
// Number of consecutive hexadecimal digits from start; 0 beyond the text.
int CountHexDigits(const QString& text, int start);
// Position of the first decimal digit at or after start.
bool FindFirstDigit(const QString& text, int start, int& position);
// Every character outside 0-9, A-Z, a-z becomes "_".
QString ReplaceNonAlnum(const QString& text);
// A text as a window shows it: each line break of the message table ("\n\r",
// "\r\n", "\n" or "\r") becomes one "\n".
QString NormalizeLineBreaks(const QString& text);
// Pads with blanks to width (in front when rightAligned, else behind).
QString PadToWidth(int width, bool rightAligned, const QString& text);
// Converts a decimal number written with "." or "," (every occurrence of the
// other separator becomes the locale's); raises EQvError when it does not
// convert.
double StrToFloatAnySep(const QString& text);
// "label number;"
QString LabeledIntStr(const QString& label, qint32 number);
// prefix + two upper-case hexadecimal digits per byte, each followed by a
// blank when separate is set.
QString BytesToHex(const QString& prefix, const quint8* bytes, int count, bool separate);
// Fills buffer (zeroed first) from pairs of hexadecimal characters; a pair
// that does not convert gives 0, an odd last character is paired with "0".
void HexToBytes(const QString& text, quint8* buffer, int bufferSize);
// Without case; when either text is empty: length of b minus length of a.
int CompareAnsiText(const QString& a, const QString& b);
// The same; only a-z are folded to A-Z, other characters compare by code.
int CompareWideText(const QString& a, const QString& b);
// A read-ahead buffer over a device: drops the bytes before pos (adding them
// to devicePos, the device offset of buf[0], and setting pos to 0), then
// appends up to chunk bytes read straight into the buffer's storage. False
// when the device gave no byte (its end, or an error).
bool RefillReadBuffer(QIODevice& device, QByteArray& buf, qsizetype& pos, qint64& devicePos,
                      qsizetype chunk);
// now - start of two wrapping 32-bit tick counts, signed (ElapsedTicks).
qint32 TickDiff(quint32 now, quint32 start);
// Counts counter down by step; true (and counter 0) when it runs out. A
// counter of 0 or below is left alone and gives false.
bool CountdownStep(qint32& counter, qint32 step);

// ---- Versions and URLs -----------------------------------------------------

// 1 when a is newer, -1 when older, 0 when equal; up to five "."-separated
// parts, a part that is not a number counts as 0.
int CompareVersionStr(const QString& a, const QString& b);
// Splits scheme://host/path. The scheme is lower-cased; a text without a
// scheme is taken from the start as host. False when no host was taken,
// when a ":" is not followed by "//", or when the host holds a port.
bool SplitUrl(const QString& url, QString& scheme, QString& host, QString& path);

// ---- Paths, files and the system -------------------------------------------

// Appends "/" unless the path is empty or already ends with a separator.
QString AddTrailingBackslash(const QString& path);
// The text after the last "." of the name, lower-cased; empty without a dot.
QString ExtractExtLower(const QString& name);
// What follows the last "/" or "\" of a trimmed path or URL; one separator at
// the very end is skipped. Empty when there is no separator.
QString ExtractLastPathElement(const QString& path);
// The system's temporary folder, ending with "/".
QString GetTempDir();
// A standard folder ending with "/", created when create is set; empty when
// the system has none.
QString GetSpecialFolder(QStandardPaths::StandardLocation folder, bool create);
// Creates every missing folder of path (absolute, or relative to the current
// folder). The last element is taken for a file name unless the path ends
// with "/". False for an empty path and when a folder cannot be created (no
// permission, a file in the way).
bool CreateDirectoryPath(const QString& path);
// Writes text and a line end to standard output.
void ConsoleWriteLn(const QString& text);
// True when a running process's executable name equals one of the names
// (without case). Errors give false.
bool IsAnyProcessRunning(const QStringList& executableNames);

// ---- Dates -------------------------------------------------------------------

// A calendar date and time split into its fields, as the drive-service and
// update dates are stored.
struct TSystemTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Milliseconds = 0;
};
// The local date text, ", " and the time text (only the time text without
// withDate); "?" when the fields are no valid date and time.
QString SystemTimeToStr(const TSystemTime& time, bool withDate);
// -1, 0 or 1, field by field from the year to the milliseconds.
int CompareSystemTime(const TSystemTime& a, const TSystemTime& b);
// "MM/DD/YYYY" into the date fields of time; false for any other text.
bool ParseMonthDayYear(const QString& text, TSystemTime& time);

// ---- Wrapping text -----------------------------------------------------------

// Width of a text in the caller's units (a font, a canvas).
using TTextMeasure = std::function<double(const QString&)>;

// The next piece of text (from position, 1-based) that fits maxWidth; breaks
// after a blank, ",", "-", "." or ":" when it can, else before the character
// that overflows. The character at position always belongs to the piece.
// position moves behind the piece. False when only blanks are left.
bool GetWrappedLine(const QString& text, const TTextMeasure& measure, double maxWidth,
                    int& position, QString& piece);
// The next piece from position (1-based) that fits maxWidth, broken after a
// character of breakChars (compared by the low 8 bits of its code) or, when
// none fits, inside a word. Always advances position when it answers true.
bool GetWrappedWideLine(int& position, const QString& text, const TTextMeasure& measure,
                        double maxWidth, const QByteArray& breakChars, QString& piece,
                        double& pieceWidth);

// ---- Profiling accumulators --------------------------------------------------
// Counts are nanoseconds of a monotonic counter (replaceable for tests).

using TAkumCounter = qint64 (*)();
void SetAkumCounter(TAkumCounter counter);

void AkumStart(qint32 key);
// The total of the key's accumulator; 0 for a key never started.
qint64 AkumStop(qint32 key);
// "Accuviz; " and " Id<key>=<total/1000>; " per accumulator in creation order,
// preceded by "NOK!" when its starts and stops do not balance.
QString AkumReport();

// ---- Console commands --------------------------------------------------------

// ExecAndCapture's answer for a command that could not be started.
constexpr int kExecNotStarted = -1;
// Its answer for a command that overran its time and was killed.
constexpr int kExecStillActive = 259;
// Its answer for a command that ended by a crash or a signal.
constexpr int kExecCrashed = -2;
// Largest number of output bytes captured.
constexpr qsizetype kExecCaptureLimit = 1048576;

// Runs program with arguments (never through a shell) in workingFolder (empty:
// the current one) with no input, keeping events flowing while it waits.
// Standard output and standard error are captured (up to kExecCaptureLimit
// bytes, the rest is read and dropped) and split into output (trimmed, empty
// lines kept) when one is given. Answers the exit code, kExecNotStarted when
// the program cannot be started (output untouched), kExecCrashed when it
// crashed, or kExecStillActive when it did not end within timeoutMs and was
// killed (what it wrote until then is captured).
int ExecAndCapture(const QString& program, const QStringList& arguments,
                   const QString& workingFolder, TzqWideStringList* output,
                   int timeoutMs = 30200);

// ExecAndCapture for callers that must not see an error of any kind.
int ExecAndCaptureNoRedirect(const QString& program, const QStringList& arguments,
                             const QString& workingFolder, TzqWideStringList* output,
                             int timeoutMs = 30200) noexcept;

// ---- Worker threads ----------------------------------------------------------

// Stops a worker thread in order: asks it to end (interruption request and
// quit of its event loop), then waits in 50 ms steps, keeping events flowing,
// until it has finished or timeoutMs is used up. Nothing happens when go is
// false. Problems are reported through report (the caller shows them):
// a thread that never started, one that did not stop in time (it is left
// running; a thread cannot be killed safely). Answers whether the thread
// has stopped.
bool ShutDownSubsystem(QThread* thread, const QString& name, bool started, bool go,
                       int timeoutMs, const std::function<void(const QString&)>& report);

// ---- Tree nodes --------------------------------------------------------------

// Whether node is a node of model.
bool NodeInTreeView(const QModelIndex& node, const QAbstractItemModel* model);
