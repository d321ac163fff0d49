/*
 * Collects helpers for text search and conversion, versions, URLs, paths, dates, line wrapping,
 * profiling, child processes and thread shutdown. Text positions handed in and out count from 1
 * while the loops inside count from 0, so an offset of one is applied at the boundary. The
 * searches share one scan that folds ASCII letters. The profiling functions work on a process-wide
 * list of slots and a replaceable clock, which has to be in place before timing starts. Running a
 * program and stopping a thread both wait in short slices and process events in between, so other
 * application code can run before they return.
 */
#include "common/CommonUtils.h"

#include "common/Common.h"
#include "common/QvError.h"
#include "common/zqWideStringList.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>

#include <array>
#include <cstdio>
#include <vector>

namespace {

// Lower-case letters move down by 32 ("a" 97 to "A" 65). Letters outside ASCII stay as they are,
// so "ä" and "Ä" differ in the searches built on this.
char16_t foldAscii(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') ? char16_t(u - 32) : u;
}

// Index (0-based) of pattern in text at or after from, ASCII letters folded.
qsizetype indexOfAscii(const QString& text, const QString& pattern, qsizetype from) {
    // An empty pattern counts as not found. ReplaceAllText relies on this, since a match of length
    // 0 would keep its loop going forever.
    if (text.isEmpty() || pattern.isEmpty())
        return -1;
    if (from < 0)
        from = 0;
    // The bound is tested before any character is read, so a pattern longer than the remaining
    // text ends the scan at once.
    for (qsizetype i = from; i + pattern.size() <= text.size(); ++i) {
        qsizetype k = 0;
        while (k < pattern.size() && foldAscii(text[i + k]) == foldAscii(pattern[k]))
            ++k;
        if (k == pattern.size())
            return i;
    }
    return -1;
}

} // namespace

// ---- Text and numbers ------------------------------------------------------

int PosTextEx(const QString& text, const QString& pattern, int start) {
    // Position 1 is index 0. A start of 0 or less becomes a negative index, which indexOfAscii
    // raises to 0.
    const qsizetype i = indexOfAscii(text, pattern, start - 1);
    return i < 0 ? -1 : static_cast<int>(i + 1);
}

// patternLength is set even when nothing is found; position is then -1.
bool FindTextFrom(const QString& text, const QString& pattern, int start, int& patternLength,
                  int& position) {
    patternLength = static_cast<int>(pattern.size());
    position = PosTextEx(text, pattern, start);
    return position >= 1;
}

// The marks are matched without regard to ASCII case. With "a[b]c", marks "[" and "]" and from 1,
// begin is 2, afterStart 3 and end 4, which gives "b". A missing start mark leaves afterStart
// untouched, whereas a missing end mark leaves it already moved behind the start mark, with result
// empty.
bool TextBetween(const QString& text, const QString& startMark, const QString& endMark, int from,
                 QString& result, int& afterStart) {
    result.clear();
    const int begin = PosTextEx(text, startMark, from);
    if (begin < 1)
        return false;
    afterStart = begin + static_cast<int>(startMark.size());
    // Without an end mark the rest of the text is the result, even if that rest is empty.
    if (endMark.isEmpty()) {
        result = text.mid(afterStart - 1);
        return true;
    }
    const int end = PosTextEx(text, endMark, afterStart);
    if (end < 1)
        return false;
    result = text.mid(afterStart - 1, end - afterStart);
    return true;
}

void ReplaceAllText(QString& text, const QString& pattern, const QString& replacement) {
    qsizetype i = indexOfAscii(text, pattern, 0);
    while (i >= 0) {
        text.replace(i, pattern.size(), replacement);
        // The search resumes behind the inserted text, so a replacement that contains the pattern
        // is not replaced again and the loop ends.
        i = indexOfAscii(text, pattern, i + replacement.size());
    }
}

// With equal sizes a match at index 0 covers the whole text, so this is equality without ASCII
// case. Two empty texts need their own test because indexOfAscii rejects an empty pattern.
bool TextInArray(const QString& text, const QStringList& array) {
    for (const QString& s : array)
        if (s.size() == text.size() && (s.isEmpty() || indexOfAscii(s, text, 0) == 0))
            return true;
    return false;
}

// Counts the unbroken run of hexadecimal digits that begins at start; "x1Fg" from 2 gives 2. A
// start below 1 is read as 1, one beyond the text gives 0.
int CountHexDigits(const QString& text, int start) {
    int count = 0;
    for (qsizetype i = qMax(start, 1) - 1; i < text.size() && HexDigitValue(text[i]) >= 0; ++i)
        ++count;
    return count;
}

// position keeps its old value when there is no digit, so callers must look at the answer first.
bool FindFirstDigit(const QString& text, int start, int& position) {
    for (qsizetype i = qMax(start, 1) - 1; i < text.size(); ++i)
        if (IsAsciiDigit(text[i])) {
            position = static_cast<int>(i + 1);
            return true;
        }
    return false;
}

// Works character by character, so the length stays the same. Letters outside ASCII also become
// "_".
QString ReplaceNonAlnum(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                          (u >= u'a' && u <= u'z');
        if (!keep)
            c = u'_';
    }
    return out;
}

// A text that already fills the width is returned whole, not cut.
QString PadToWidth(int width, bool rightAligned, const QString& text) {
    if (text.size() >= width)
        return text;
    return rightAligned ? text.rightJustified(width, u' ') : text.leftJustified(width, u' ');
}

// Brings both separators to the locale's own before converting: "1.5" becomes "1,5" under a comma
// locale. A text with both kinds, such as "1.234,5", ends up with two decimal separators and is
// refused by LocaleToDouble with EQvError.
double StrToFloatAnySep(const QString& text) {
    const QString sep = QLocale().decimalPoint();
    QString t = text;
    if (sep == QStringLiteral("."))
        t.replace(u',', u'.');
    else
        t.replace(QStringLiteral("."), sep);
    return LocaleToDouble(t);
}

QString LabeledIntStr(const QString& label, qint32 number) {
    return QStringLiteral("%1 %2;").arg(label).arg(number);
}

// With separate set, a blank follows the last byte too: 0A and FF give "0A FF ". The prefix keeps
// its case, as only the digits are made upper case.
QString BytesToHex(const QString& prefix, const quint8* bytes, int count, bool separate) {
    QString out = prefix;
    for (int i = 0; i < count; ++i) {
        out += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        if (separate)
            out += u' ';
    }
    return out;
}

// Digits are taken strictly in pairs, without skipping blanks: "1F2" gives 1F 02. A pair with any
// other character gives 0 and the reading goes on. Buffer bytes beyond the text are 0, and text
// beyond the buffer is ignored.
void HexToBytes(const QString& text, quint8* buffer, int bufferSize) {
    std::fill(buffer, buffer + qMax(bufferSize, 0), quint8(0));
    int n = 0;
    for (qsizetype i = 0; i < text.size() && n < bufferSize; i += 2, ++n) {
        const int hi = HexDigitValue(text[i]);
        if (i + 1 >= text.size()) {
            buffer[n] = quint8(qMax(hi, 0)); // a lone last digit reads as 0x
            break;
        }
        const int lo = HexDigitValue(text[i + 1]);
        buffer[n] = (hi < 0 || lo < 0) ? 0 : quint8(hi * 16 + lo);
    }
}

// When one text is empty the difference of lengths is taken as b minus a, so an empty text is
// ordered behind a filled one; two empty texts are equal.
int CompareAnsiText(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return static_cast<int>(b.size() - a.size());
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Orders by the first differing UTF-16 unit after ASCII folding, and by length when one text
// begins with the other. The size of the result carries no meaning beyond its sign. Empty texts
// are ordered as in CompareAnsiText.
int CompareWideText(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return static_cast<int>(b.size() - a.size());
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(foldAscii(a[i])) - int(foldAscii(b[i]));
        if (d != 0)
            return d;
    }
    return static_cast<int>(a.size() - b.size());
}

// Drops the pos bytes already consumed, advances devicePos by the same number so that it keeps
// matching the first byte of buf, and appends up to chunk new bytes. With pos 10 in a buffer of
// 12, two bytes remain, devicePos grows by 10 and pos is 0. Indexes into buf taken before the call
// are no longer valid.
bool RefillReadBuffer(QIODevice& device, QByteArray& buf, qsizetype& pos, qint64& devicePos,
                      qsizetype chunk) {
    if (pos > 0) {
        buf.remove(0, pos);
        devicePos += pos;
        pos = 0;
    }
    const qsizetype old = buf.size();
    buf.resize(old + chunk);
    const qint64 got = device.read(buf.data() + old, chunk);
    // Trims the buffer to what arrived. A failed read answers -1, which must count as 0 here or
    // unread bytes would be cut off.
    buf.resize(old + qMax<qint64>(got, 0));
    return got > 0;
}

// As a signed number, a start slightly later than now gives a small negative value instead of a
// huge one.
qint32 TickDiff(quint32 now, quint32 start) { return static_cast<qint32>(ElapsedTicks(now, start)); }

// Answers true just for the step that reaches the end. Counter 3 with step 2 goes to 1 (false),
// then to 0 (true), and further calls answer false, so an action tied to the result runs once per
// countdown.
bool CountdownStep(qint32& counter, qint32 step) {
    if (counter <= 0)
        return false;
    counter -= step;
    if (counter < 1) {
        counter = 0;
        return true;
    }
    return false;
}

// ---- Versions and URLs -----------------------------------------------------

int CompareVersionStr(const QString& a, const QString& b) {
    // Missing parts and parts that are not numbers count as 0, and parts after the fifth are
    // ignored. So "1.2" equals "1.2.0", and "1.10" is above "1.9" because parts compare as
    // numbers.
    auto parts = [](const QString& v) {
        std::array<qint64, 5> p{};
        const QStringList items = v.split(u'.');
        for (int i = 0; i < 5 && i < items.size(); ++i) {
            bool ok = false;
            const qint64 n = items[i].toLongLong(&ok);
            p[size_t(i)] = ok ? n : 0;
        }
        return p;
    };
    const auto pa = parts(a);
    const auto pb = parts(b);
    for (size_t i = 0; i < pa.size(); ++i)
        if (pa[i] != pb[i])
            return pa[i] > pb[i] ? 1 : -1;
    return 0;
}

bool SplitUrl(const QString& url, QString& scheme, QString& host, QString& path) {
    scheme.clear();
    host.clear();
    path.clear();
    qsizetype hostStart = 0;
    const qsizetype colon = url.indexOf(u':');
    if (colon >= 0) {
        // The first colon must belong to "://". A text such as "host:80/a" therefore fails here
        // with all three outputs empty.
        if (url.mid(colon + 1, 2) != QStringLiteral("//"))
            return false;
        scheme = url.left(colon).toLower();
        hostStart = colon + 3;
    }
    qsizetype slash = url.indexOf(u'/', hostStart);
    if (slash < 0)
        slash = url.size();
    host = url.mid(hostStart, slash - hostStart);
    path = url.mid(slash);
    if (host.contains(u':'))
        host.clear();
    return !host.isEmpty();
}

// ---- Paths, files and the system -------------------------------------------

QString AddTrailingBackslash(const QString& path) {
    // Either kind of separator at the end is accepted, but the one added is "/". An empty path
    // stays empty, so it does not turn into the root folder.
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(u'\\'))
        return path;
    return path + u'/';
}

QString ExtractExtLower(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// One trailing separator is ignored, so "/a/b/" gives "b". A text without any other separator
// gives an empty result, not the text itself.
QString ExtractLastPathElement(const QString& path) {
    QString t = path.trimmed();
    if (t.endsWith(u'/') || t.endsWith(u'\\'))
        t.chop(1);
    const qsizetype sep = qMax(t.lastIndexOf(u'/'), t.lastIndexOf(u'\\'));
    return sep < 0 ? QString() : t.mid(sep + 1);
}

QString GetTempDir() { return AddTrailingBackslash(QDir::tempPath()); }

QString GetSpecialFolder(QStandardPaths::StandardLocation folder, bool create) {
    const QString path = QStandardPaths::writableLocation(folder);
    if (path.isEmpty())
        return QString();
    if (create)
        QDir().mkpath(path);
    return AddTrailingBackslash(path);
}

// Creates the folder part only: what follows the last "/" is taken as a file name. To create "a/b"
// itself the path must be "a/b/".
bool CreateDirectoryPath(const QString& path) {
    if (path.isEmpty())
        return false;
    const qsizetype lastSep = path.lastIndexOf(u'/');
    if (lastSep < 0)
        return true; // a bare file name: no folder to create
    const QString folder = lastSep == 0 ? QStringLiteral("/") : path.left(lastSep);
    if (QFileInfo(folder).isDir())
        return true;
    // The folder is looked up again after mkpath, so the answer reflects what is on disk.
    return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

void ConsoleWriteLn(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Flushed line by line, so that a reader on a pipe sees the text at once instead of when the
    // buffer fills.
    std::fflush(stdout);
}

// Walks the numeric folders of /proc, each of which stands for a process. Names are compared whole
// and without case. A process may vanish during the walk; its entry then yields no name and is
// skipped.
bool IsAnyProcessRunning(const QStringList& executableNames) {
    try {
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            bool isPid = false;
            it.fileName().toLongLong(&isPid);
            if (!isPid)
                continue;
            // The link to the executable can be unreadable, for example for another user's
            // process, or absent for a kernel thread; the name in comm is used then.
            QString name = QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget();
            if (!name.isEmpty()) {
                name = QFileInfo(name).fileName();
            } else {
                QFile comm(it.filePath() + QStringLiteral("/comm"));
                if (!comm.open(QIODevice::ReadOnly))
                    continue;
                name = QString::fromUtf8(comm.readAll()).trimmed();
            }
            for (const QString& wanted : executableNames)
                if (QString::compare(name, wanted, Qt::CaseInsensitive) == 0)
                    return true;
        }
    } catch (...) {
    }
    return false;
}

// ---- Dates -------------------------------------------------------------------

QString SystemTimeToStr(const TSystemTime& time, bool withDate) {
    const QDate date(time.Year, time.Month, time.Day);
    const QTime clock(time.Hour, time.Minute, time.Second, time.Milliseconds);
    // The date is checked only when it is to be shown, so a time with an unset date still formats
    // if withDate is false.
    if (!clock.isValid() || (withDate && !date.isValid()))
        return QStringLiteral("?");
    return withDate ? LocalDateText(date) + QStringLiteral(", ") + LocalTimeText(clock)
                    : LocalTimeText(clock);
}

int CompareSystemTime(const TSystemTime& a, const TSystemTime& b) {
    // Fields run from the most to the least significant, so the first difference decides the
    // order.
    const int fa[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Milliseconds};
    const int fb[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Milliseconds};
    for (int i = 0; i < 7; ++i)
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

// Accepts exactly the shape "MM/DD/YYYY" with leading zeros. It checks digits, not calendar
// ranges, and leaves the time-of-day fields alone. The three fields are written only after all
// have been read, so a refused text leaves time unchanged.
bool ParseMonthDayYear(const QString& text, TSystemTime& time) {
    if (text.size() != 10 || text[2] != u'/' || text[5] != u'/')
        return false;
    auto number = [&](qsizetype from, qsizetype n, int& out) {
        int v = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            if (!IsAsciiDigit(text[i]))
                return false;
            v = v * 10 + (text[i].unicode() - u'0');
        }
        out = v;
        return true;
    };
    int month = 0, day = 0, year = 0;
    if (!number(0, 2, month) || !number(3, 2, day) || !number(6, 4, year))
        return false;
    time.Month = month;
    time.Day = day;
    time.Year = year;
    return true;
}

// ---- Wrapping text -----------------------------------------------------------

bool GetWrappedLine(const QString& text, const TTextMeasure& measure, double maxWidth,
                    int& position, QString& piece) {
    if (position < 1)
        position = 1;
    const qsizetype start = position - 1;
    if (start >= text.size())
        return false;
    qsizetype lastMark = -1;
    // Starts at the second character, so a piece holds at least one character and position
    // advances however narrow maxWidth is. With one unit per character and width 4, "ab cd"
    // overflows at "d"; the last mark is the blank, so piece is "ab " and position 4.
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        if (measure(text.mid(start, i - start + 1)) > maxWidth) {
            const qsizetype end = lastMark >= 0 ? lastMark + 1 : i; // exclusive
            piece = text.mid(start, end - start);
            position = static_cast<int>(end + 1);
            return true;
        }
        const QChar c = text[i];
        if (c == u' ' || c == u',' || c == u'-' || c == u'.' || c == u':')
            lastMark = i;
    }
    const QString rest = text.mid(start);
    // A rest made up of blanks alone produces no line; piece and position then stay as they were.
    for (QChar c : rest)
        if (c != u' ') {
            piece = rest;
            position = static_cast<int>(text.size() + 1);
            return true;
        }
    return false;
}

bool GetWrappedWideLine(int& position, const QString& text, const TTextMeasure& measure,
                        double maxWidth, const QByteArray& breakChars, QString& piece,
                        double& pieceWidth) {
    auto isBreak = [&](QChar c) { return breakChars.contains(char(c.unicode() & 0xFF)); };
    const qsizetype start = qMax(position, 1) - 1;
    const qsizetype last = text.size() - 1;
    qsizetype fittingBreak = -1;
    double fittingWidth = 0;
    qsizetype end = -1; // inclusive end of the chosen piece
    double width = 0;
    // Measures only at break characters and at the end of the text. With one unit per character,
    // width 6 and a blank as break, "ab cd ef" fits up to index 2 and index 5 but not to 7, so
    // piece is "ab cd " and position becomes 7.
    for (qsizetype i = start; i <= last && end < 0; ++i) {
        if (!isBreak(text[i]) && i != last)
            continue;
        const double w = measure(text.mid(start, i - start + 1));
        if (w <= maxWidth) {
            fittingBreak = i;
            fittingWidth = w;
            if (i == last) {
                end = i;
                width = w;
            }
        } else if (fittingBreak >= 0) {
            end = fittingBreak;
            width = fittingWidth;
        } else {
            // No break fits: cut the word before the first character that overflows.
            end = i;
            // end and width start out as the whole word and stay so if even its first character is
            // too wide. The piece is thus never empty and the caller's loop moves on.
            width = w;
            for (qsizetype k = start; k <= i; ++k) {
                const double pw = measure(text.mid(start, k - start + 1));
                if (pw > maxWidth) {
                    if (k > start) {
                        end = k - 1;
                        width = measure(text.mid(start, k - start));
                    }
                    break;
                }
            }
        }
    }
    if (end < 0)
        return false;
    piece = text.mid(start, end - start + 1);
    pieceWidth = width;
    // end is an inclusive index from 0: one step goes behind the piece, the other converts to
    // counting from 1.
    position = static_cast<int>(end + 2);
    return true;
}

// ---- Profiling accumulators --------------------------------------------------

namespace {

// Accumulated time of one key. Start holds the latest start, Total the sum in the clock's units,
// and Balance the starts minus the stops.
struct TAkumTimeSlot {
    qint32 Key = 0;
    qint64 Start = 0;
    qint64 Total = 0;
    qint32 Balance = 0;
};

qint64 monotonicNs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed();
}

// Kept in a function so that it is set up on first use, whatever the order in which static objects
// elsewhere are initialized.
TAkumCounter& akumCounter() {
    static TAkumCounter counter = &monotonicNs;
    return counter;
}

std::vector<TAkumTimeSlot>& akumSlots() {
    static std::vector<TAkumTimeSlot> accumulators;
    return accumulators;
}

// The pointer goes into the vector and is valid only until a new key is added, so it must not be
// kept between calls.
TAkumTimeSlot* findSlot(qint32 key) {
    for (TAkumTimeSlot& s : akumSlots())
        if (s.Key == key)
            return &s;
    return nullptr;
}

} // namespace

// Null restores the built-in clock. Changing the clock between a start and its stop would subtract
// readings of two different clocks.
void SetAkumCounter(TAkumCounter counter) { akumCounter() = counter ? counter : &monotonicNs; }

void AkumStart(qint32 key) {
    TAkumTimeSlot* slot = findSlot(key);
    if (!slot) {
        akumSlots().push_back(TAkumTimeSlot{key, 0, 0, 0});
        slot = &akumSlots().back();
    }
    ++slot->Balance;
    // The clock is read last, so the search for the slot is not counted in the measured time.
    slot->Start = akumCounter()();
}

qint64 AkumStop(qint32 key) {
    TAkumTimeSlot* slot = findSlot(key);
    if (!slot)
        return 0;
    slot->Total += akumCounter()() - slot->Start;
    --slot->Balance;
    return slot->Total;
}

QString AkumReport() {
    QString out = QStringLiteral("Accuviz; ");
    for (const TAkumTimeSlot& s : akumSlots()) {
        if (s.Balance != 0)
            out += QStringLiteral("NOK!");
        // With the built-in nanosecond clock the division shows microseconds: a total of 2500000
        // is printed as 2500. A non-zero balance marks a key still running or with unmatched
        // calls.
        out += QStringLiteral(" Id%1=%2; ").arg(s.Key).arg(s.Total / 1000);
    }
    return out;
}

// ---- Console commands --------------------------------------------------------

int ExecAndCapture(const QString& program, const QStringList& arguments,
                   const QString& workingFolder, TzqWideStringList* output, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A program that asks for input gets end of file instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return kExecNotStarted;

    QByteArray captured;
    // Output beyond the limit is still read and then discarded, so it does not pile up inside
    // QProcess.
    auto drain = [&] {
        const QByteArray chunk = process.readAll();
        const qsizetype room = kExecCaptureLimit - captured.size();
        if (room > 0)
            captured.append(chunk.constData(), qMin(room, chunk.size()));
    };
    QElapsedTimer elapsed;
    elapsed.start();
    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        // Returns early when the program ends. The time limit is checked after each wait, so the
        // program can overrun it by about one slice.
        process.waitForFinished(200);
        drain();
        QCoreApplication::processEvents();
        if (process.state() != QProcess::NotRunning && elapsed.elapsed() >= timeoutMs) {
            timedOut = true;
            process.kill();
            // Waits for the killed process to end, so that its last output can be drained and
            // QProcess is not destroyed while it runs.
            process.waitForFinished(-1);
            break;
        }
    }
    drain();
    if (output)
        output->AddText(DecodeTextBytes(captured), true, false);
    // Must come before the crash test, because a killed process also reports CrashExit.
    if (timedOut)
        return kExecStillActive;
    if (process.exitStatus() == QProcess::CrashExit)
        return kExecCrashed;
    return process.exitCode();
}

// Passes everything on to ExecAndCapture, so output is captured here as well. An exception also
// answers kExecNotStarted, even if it arose after the program had started.
int ExecAndCaptureNoRedirect(const QString& program, const QStringList& arguments,
                             const QString& workingFolder, TzqWideStringList* output,
                             int timeoutMs) noexcept {
    try {
        return ExecAndCapture(program, arguments, workingFolder, output, timeoutMs);
    } catch (...) {
        return kExecNotStarted;
    }
}

// ---- Worker threads ----------------------------------------------------------

bool ShutDownSubsystem(QThread* thread, const QString& name, bool started, bool go,
                       int timeoutMs, const std::function<void(const QString&)>& report) {
    if (!thread)
        return true;
    // Without go nothing is stopped; the call just tells whether the thread has ended.
    if (!go)
        return !thread->isRunning();
    const QString quoted = u'"' + name + u'"';
    try {
        if (!started)
            report(QStringLiteral("Subsys %1 was never started correctly").arg(quoted));
        // The interruption request reaches a run loop that polls for it, quit reaches a thread
        // with an event loop. Both are only requests; the thread is not terminated by force.
        thread->requestInterruption();
        thread->quit();
        for (int left = timeoutMs; left > 0; left -= 50) {
            if (thread->wait(50))
                return true;
            // Lets calls queued by the worker for this thread be handled, which it may be waiting
            // for before it can end. Only the 50 ms slices count toward timeoutMs, not the time
            // spent here.
            QCoreApplication::processEvents();
        }
        if (thread->wait(0))
            return true;
        if (!name.isEmpty())
            report(QStringLiteral("Subsystem %1 failed to shut down properly").arg(quoted));
    } catch (...) {
        report(QStringLiteral("Exception while shuting down subsystem %1").arg(quoted));
    }
    // Asked afresh, since the thread may have ended after the last wait.
    return !thread->isRunning();
}

// ---- Tree nodes --------------------------------------------------------------

bool NodeInTreeView(const QModelIndex& node, const QAbstractItemModel* model) {
    return node.isValid() && model && node.model() == model;
}

QString NormalizeLineBreaks(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            out += c;
            continue;
        }
        // Either order of the two characters counts as one break, and so does a single one. The
        // same character twice is two breaks, so empty lines survive: CR LF CR LF gives two line
        // feeds.
        const QChar pair = c == QLatin1Char('\n') ? QLatin1Char('\r') : QLatin1Char('\n');
        if (i + 1 < text.size() && text[i + 1] == pair)
            ++i;
        out += QLatin1Char('\n');
    }
    return out;
}
