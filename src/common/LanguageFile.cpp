#include "common/LanguageFile.h"

#include "common/DataFileCrc.h"
#include "common/DataFileKeys.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/Translation.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace {

enum class TLngSection { None, Form, Hints, Messages, MLConsts };

struct TLngParser {
    TLngSection Kind = TLngSection::None;
    bool HasForm = false;
    bool CaptionSet = false;
    // The value of the last "LanguageCode=" line before the first section.
    QString LanguageCode;
};

TLngParser& parser() {
    static TLngParser p;
    return p;
}

QStringList& keptLines() {
    static QStringList lines;
    return lines;
}

// Where each section of the kept lines begins and ends, by its header line
// case-folded (the first of equal headers); made on the first look-up after
// the lines changed, since every window that is made looks up its sections.
struct TKeptSections {
    bool Made = false;
    QHash<QString, std::pair<qsizetype, qsizetype>> Ranges;
};

TKeptSections& keptSections() {
    static TKeptSections sections;
    return sections;
}

void keptLinesChanged() { keptSections() = TKeptSections{}; }

constexpr QChar kBom(0xFEFF);

// The check line is looked for in the first 101 lines.
constexpr int kCrcSearchLines = 101;
// The stored value of a check line that does not convert, and of none.
constexpr quint32 kNoCrcValue = 10;

// The lines of a file's bytes: they end at CR, LF or CR LF; a break at the
// very end starts no further line.
QList<QByteArray> splitByteLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines << bytes.mid(start, i - start);
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines << bytes.mid(start);
    return lines;
}

QByteArray joinCrLf(const QList<QByteArray>& lines) {
    QByteArray joined;
    for (const QByteArray& line : lines) {
        joined += line;
        joined += "\r\n";
    }
    return joined;
}

// The stored value: "$" and hexadecimal digits, or decimal digits.
quint32 storedCrcValue(const QByteArray& value) {
    bool ok = false;
    quint32 result = value.startsWith('$') ? value.mid(1).toUInt(&ok, 16) : value.toUInt(&ok, 10);
    return ok ? result : kNoCrcValue;
}

// Where the check line is, and where a new one goes.
struct TLngCrcLayout {
    QList<QByteArray> Lines;
    qsizetype CrcLine = -1;
    qsizetype InsertAt = -1;
    quint32 Stored = kNoCrcValue;
};

// The key of a "key=value" line in small letters, and its value; an empty
// key for a line without "=".
QByteArray lineKey(QByteArrayView line, QByteArray* value) {
    line = line.trimmed();
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return {};
    if (value)
        *value = line.sliced(eq + 1).trimmed().toByteArray();
    return line.first(eq).trimmed().toByteArray().toLower();
}

TLngCrcLayout readLayout(const QByteArray& bytes) {
    TLngCrcLayout layout;
    layout.Lines = splitByteLines(bytes);
    const qsizetype last = qMin<qsizetype>(layout.Lines.size(), kCrcSearchLines);
    for (qsizetype i = 0; i < last; ++i) {
        QByteArray value;
        const QByteArray key = lineKey(layout.Lines[i], &value);
        if (key.isEmpty())
            continue;
        if (key == "crc") {
            layout.CrcLine = i;
            layout.InsertAt = i;
            layout.Stored = storedCrcValue(value);
            break;
        }
        if (key == "languagecode" ||
            (key.startsWith("\xEF\xBB\xBF") && key.size() > 14 && key.mid(3, 12) == "languagecode"))
            layout.InsertAt = i + 1;
    }
    return layout;
}

// The check line's value and the value the file's text gives: the lines
// (as splitByteLines cuts them) each ended by CR LF, without the check line.
// One pass over the bytes, for the check that every start makes.
struct TLngCrcCheck {
    quint32 Stored = kNoCrcValue;
    quint16 Computed = 0;
};

TLngCrcCheck computeCrc(const QByteArray& bytes) {
    TLngCrcCheck check;
    quint16 sum = DataFileKeys::kCrc16SeedLng;
    quint32 position = 0;
    const auto add = [&](QByteArrayView text) {
        for (const char c : text)
            Crc16Step(quint8(c), sum, position++);
    };
    const char* data = bytes.constData();
    const qsizetype n = bytes.size();
    bool found = false;
    qsizetype lineNo = 0;
    for (qsizetype start = 0; start < n;) {
        qsizetype end = start;
        while (end < n && data[end] != '\r' && data[end] != '\n')
            ++end;
        const QByteArrayView line(data + start, end - start);
        QByteArray value;
        if (!found && lineNo < kCrcSearchLines && line.contains('=') && lineKey(line, &value) == "crc") {
            found = true;
            check.Stored = storedCrcValue(value);
        } else {
            add(line);
            add("\r\n");
        }
        ++lineNo;
        start = end + 1;
        if (end < n && data[end] == '\r' && start < n && data[start] == '\n')
            ++start;
    }
    check.Computed = sum;
    return check;
}

// Where write mode says what it did: the caller's report, else a box of the
// caller's services.
struct TLngSay {
    QString* Report = nullptr;
    TMainServices* Boxes = nullptr;
};

void say(const TLngSay& to, const QString& text, bool error) {
    if (to.Report)
        *to.Report = text;
    else if (to.Boxes && error)
        to.Boxes->ShowErrorBox(text);
    else if (to.Boxes)
        to.Boxes->ShowInfoBox(text);
}

// Writes the check line; the old file stays whenever this fails.
void writeCrcLine(const QString& fileName, TLngCrcLayout& layout, quint16 crc,
                  const TLngSay& report) {
    if (layout.CrcLine < 0 && (layout.InsertAt < 0 || layout.InsertAt >= layout.Lines.size())) {
        say(report,
            fileName + QStringLiteral(": no place for the check line (it goes after a "
                                      "\"LanguageCode=\" line that is not the last line)"),
            true);
        return;
    }
    const QString backup = fileName + QStringLiteral(".bkp");
    QFile::remove(backup);
    if (!QFile::copy(fileName, backup)) {
        say(report, QStringLiteral("Could not make the copy %1; %2 is left as it was").arg(backup, fileName),
            true);
        return;
    }
    const QByteArray line = "CRC=$" + QByteArray::number(crc, 16).toUpper().rightJustified(4, '0');
    layout.Lines.insert(layout.InsertAt, line);
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(joinCrLf(layout.Lines)) < 0 || !out.commit()) {
        say(report,
            QStringLiteral("Could not write %1 (%2); it is left as it was").arg(fileName, out.errorString()),
            true);
        return;
    }
    say(report, FormatMLText(mlLngValidationSuccess, {fileName}), false);
}

} // namespace

// --- Texts ---------------------------------------------------------------------

void SplitLngLine(const QString& line, QString& key, QString& value, bool startup) {
    const QString trimmed = line.trimmed();
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq < 0) {
        key.clear();
        value.clear();
        return;
    }
    key = trimmed.left(eq);
    value = trimmed.mid(eq + 1);
    if (startup && value.size() > 2 && value.startsWith(QLatin1Char('"')) &&
        value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
}

QString LngTextToLines(const QString& text) {
    if (!text.contains(QLatin1Char('|')))
        return text;
    QString result = text;
    return result.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
}

QString LinesToLngText(const QString& text) {
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            result += c;
            continue;
        }
        if (i + 1 < n && (text[i + 1] == QLatin1Char('\r') || text[i + 1] == QLatin1Char('\n')))
            ++i;
        if (i + 1 < n)
            result += QLatin1Char('|');
    }
    return result;
}

bool NextLngListItem(const QString& text, int& index, QString& item) {
    qsizetype start = 0;
    for (int k = 0; k < index; ++k) {
        const qsizetype bar = text.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            return false;
        start = bar + 1;
    }
    const qsizetype bar = text.indexOf(QLatin1Char('|'), start);
    if (bar < 0)
        return false;
    item = text.mid(start, bar - start);
    ++index;
    return true;
}

void SetMLConstByName(const QString& name, const QString& text) {
    // A language file names hundreds of texts: each is found in a table of
    // the case-folded names, made on the first use, instead of being compared
    // with every name. Where two names differ in case only, the lower id is
    // the one named.
    static const QHash<QString, quint16> ids = [] {
        QHash<QString, quint16> table;
        table.reserve(MLConstCount);
        // From the last id down, so that the lower of two ids stays.
        for (int id = MLConstHigh(); id >= 0; --id)
            table.insert(MLConstName(quint16(id)).toCaseFolded(), quint16(id));
        return table;
    }();
    const auto found = ids.constFind(name.toCaseFolded());
    if (found != ids.cend())
        SetMLText(*found, QString(text).replace(QLatin1Char('|'), QStringLiteral("\r\n")));
}

// --- Loading ---------------------------------------------------------------------

const QStringList& KeptLngLines() { return keptLines(); }

void SetKeptLngLines(const QStringList& lines) {
    keptLines() = lines;
    keptLinesChanged();
}

QStringList KeptLngSection(const QString& section) {
    const QStringList& lines = keptLines();
    TKeptSections& sections = keptSections();
    if (!sections.Made) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].startsWith(QLatin1Char('[')))
                continue;
            qsizetype end = i + 1;
            while (end < lines.size() && !lines[end].startsWith(QLatin1Char('[')))
                ++end;
            const QString header = lines[i].toCaseFolded();
            if (!sections.Ranges.contains(header))
                sections.Ranges.insert(header, {i + 1, end});
        }
        sections.Made = true;
    }
    const auto found = sections.Ranges.constFind((QLatin1Char('[') + section + QLatin1Char(']')).toCaseFolded());
    if (found == sections.Ranges.cend())
        return {};
    return lines.mid(found->first, found->second - found->first);
}

void ResetLngParser() { parser() = TLngParser{}; }

void ProcessLngLine(const QString& rawLine, TLngFormTarget* forms) {
    QString line = rawLine.trimmed();
    // A byte-order mark read as text belongs to no key.
    while (line.startsWith(kBom))
        line = line.mid(1).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1String("//")))
        return;
    TLngParser& p = parser();
    if (line.startsWith(QLatin1Char('['))) {
        const QString name = line.size() >= 2 ? line.mid(1, line.size() - 2) : QString();
        p.CaptionSet = false;
        p.HasForm = false;
        if (name.compare(QLatin1String("messages"), Qt::CaseInsensitive) == 0)
            p.Kind = TLngSection::Messages;
        else if (name.compare(QLatin1String("hints"), Qt::CaseInsensitive) == 0)
            p.Kind = TLngSection::Hints;
        else if (name.compare(QLatin1String("mlconsts"), Qt::CaseInsensitive) == 0)
            p.Kind = TLngSection::MLConsts;
        else {
            p.Kind = TLngSection::Form;
            p.HasForm = forms && !name.isEmpty() && forms->SelectForm(name);
        }
        return;
    }
    // Lines nothing is applied to are not taken apart (a load without
    // windows passes every window's lines).
    if (p.Kind == TLngSection::Messages || (p.Kind == TLngSection::Form && !p.HasForm) ||
        (p.Kind == TLngSection::Hints && !forms))
        return;
    QString key;
    QString value;
    SplitLngLine(line, key, value, true);
    switch (p.Kind) {
    case TLngSection::None:
        if (key.compare(QLatin1String("LanguageCode"), Qt::CaseInsensitive) == 0)
            p.LanguageCode = value;
        break;
    case TLngSection::Form:
        if (!p.HasForm || key.isEmpty())
            break;
        if (!p.CaptionSet && key.compare(QLatin1String("formcaption"), Qt::CaseInsensitive) == 0) {
            forms->SetFormCaption(value);
            p.CaptionSet = true;
        } else {
            forms->SetComponentText(key, value);
        }
        break;
    case TLngSection::Hints:
        if (forms && !key.isEmpty())
            forms->ApplyLngHint(key, value);
        break;
    case TLngSection::Messages:
        break;
    case TLngSection::MLConsts:
        if (!key.isEmpty())
            SetMLConstByName(key, value);
        break;
    }
}

bool LoadLanguageFile(const QString& fileName, TLngFormTarget* forms, QString* languageCode) {
    if (languageCode)
        languageCode->clear();
    if (!QFileInfo(fileName).isFile())
        return false;
    keptLines().clear();
    keptLinesChanged();
    ResetLngParser();
    try {
        TIniLikeFileEngine engine;
        if (engine.LoadFromFile(fileName)) {
            QString line;
            while (engine.ReadLine(line))
                keptLines() << line;
        }
        engine.Close();
        keptLinesChanged();
        for (const QString& kept : std::as_const(keptLines()))
            ProcessLngLine(kept, forms);
    } catch (...) {
        // What was applied before the fault stays applied.
    }
    if (languageCode)
        *languageCode = parser().LanguageCode;
    ResetLngParser();
    return true;
}

// --- Check line ------------------------------------------------------------------------

quint16 LngFileCrc(const QByteArray& bytes) { return computeCrc(bytes).Computed; }

namespace {

bool checkLngFileCrc(const QString& fileName, bool write, const TLngSay& report) {
    if (!QFileInfo(fileName).isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQvError(QStringLiteral("Could not open file ") + fileName + QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
    const QByteArray bytes = file.readAll();
    file.close();
    const TLngCrcCheck check = computeCrc(bytes);
    const bool valid = check.Computed == check.Stored;
    if (!write)
        return valid;
    TLngCrcLayout layout = readLayout(bytes);
    if (layout.CrcLine >= 0)
        layout.Lines.removeAt(layout.CrcLine);
    writeCrcLine(fileName, layout, check.Computed, report);
    return valid;
}

} // namespace

bool CheckLngFileCrc(const QString& fileName, bool write, QString* report) {
    return checkLngFileCrc(fileName, write, TLngSay{report, nullptr});
}

bool CheckLngFileCrc(const QString& fileName, bool write, TMainServices& boxes) {
    return checkLngFileCrc(fileName, write, TLngSay{nullptr, &boxes});
}

// --- Start-up choice -----------------------------------------------------------------

TLngStartupChoice ChooseStartupLanguageFile(const QString& entry, const QString& folder,
                                            const QString& defaultName,
                                            const QString& nativeName, bool bypass) {
    TLngStartupChoice choice;
    QString name = entry.isEmpty() ? defaultName : entry;
    if (name == nativeName)
        return choice;
    if (!QFileInfo(folder + name).isFile())
        name = defaultName;
    choice.FileName = folder + name;
    try {
        choice.CrcFailed = !CheckLngFileCrc(choice.FileName, false);
    } catch (const EQvError&) {
        choice.CrcFailed = true;
    }
    const bool isDefault = QFileInfo(name).completeBaseName().compare(
                               QFileInfo(defaultName).completeBaseName(), Qt::CaseInsensitive) == 0;
    if (choice.CrcFailed && !bypass && !isDefault) {
        choice.ErrorText = QStringLiteral("Invalid or corrupted language file ") + choice.FileName +
                           QStringLiteral(" , please reinstall Quorvel. If problem persists contact "
                                          "your dealer");
        return choice;
    }
    choice.Load = QFileInfo(choice.FileName).isFile();
    return choice;
}
