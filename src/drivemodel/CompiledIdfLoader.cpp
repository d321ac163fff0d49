/*
 * Loads an inverter definition file into an inverter: its parameters, procedures, class, region
 * and options. ParseIdfText checks the file's checksum and then either replays a cached recording
 * or parses the text. While parsing, TIdfReader turns entries into events, which are recorded and
 * applied at once; a replay applies the recorded events through the same Apply. A parameter is
 * collected over its section in the loader's scratch fields (Param, Names, HasIdentifier) and
 * completed when the next [parameter] line or the end of the text is reached. An error in one
 * entry or event is reported and the load goes on.
 */
#include "drivemodel/CompiledIdfLoader.h"

#include "common/Common.h"
#include "common/DataFileCrc.h"
#include "common/ExecFlow.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/TextPool.h"
#include "common/Translation.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "drivemodel/ParamViewSink.h"

#include <QFile>
#include <array>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

// With HeadOnlyLoad, reading stops at this [parameter] line.
constexpr int HeadOnlyStopSection = 16;

// None holds until the first section line. Entries under None or Unsupported are passed over
// without a message of their own; for an unknown section the error is raised once, at its section
// line.
enum class ESection { None, Parameter, Procedures, Inverter, InvOptions, AddonOptions, Unsupported };

struct RSectionName {
    const char* Name;
    ESection Section;
};
constexpr std::array<RSectionName, 5> SectionNames{{
    {"parameter", ESection::Parameter},
    {"procedures", ESection::Procedures},
    {"inverter", ESection::Inverter},
    {"invoptions", ESection::InvOptions},
    {"addon_param_options", ESection::AddonOptions},
}};

// The comparison is case sensitive, so a section name matches only when it arrives in lower case.
ESection SectionFromName(const QString& name) {
    for (const RSectionName& s : SectionNames)
        if (name == QLatin1String(s.Name))
            return s.Section;
    return ESection::Unsupported;
}

// An integer of a definition file: decimal, or hexadecimal after "$" (at
// most 32 bits, wrapping to negative). Blanks around it are ignored.
bool ParseIdfInt(QStringView text, qint32& value) {
    const QStringView t = text.trimmed();
    if (t.startsWith(u'$')) {
        value = 0;
        return ParseDollarHex(t, value);
    }
    // The common form, up to nine digits with an optional sign, is read
    // here; anything else by Qt's parser.
    const qsizetype sign = !t.isEmpty() && (t[0] == u'-' || t[0] == u'+') ? 1 : 0;
    // Nine digits reach at most 999999999, which fits 32 bits, so the loop needs no overflow
    // check. A ten-digit number goes to toInt, which refuses one that is too large. A lone sign
    // has no digit after it and also goes there, as does "12x", where the loop stops before the
    // end.
    if (t.size() > sign && t.size() - sign <= 9) {
        qint32 v = 0;
        qsizetype i = sign;
        while (i < t.size() && IsAsciiDigit(t[i]))
            v = v * 10 + (t[i++].unicode() - u'0');
        if (i == t.size()) {
            value = t[0] == u'-' ? -v : v;
            return true;
        }
    }
    bool ok = false;
    // On failure toInt leaves 0 in value, so callers must go by the result and not by the number.
    value = t.toInt(&ok, 10);
    return ok;
}

// The default stands in for an empty value as well as for an unreadable one: with def -1, both ""
// and "abc" give -1.
qint32 IdfInt(QStringView text, qint32 def) {
    qint32 value = 0;
    return ParseIdfInt(text, value) ? value : def;
}

bool IdfBool(QStringView text, bool def) {
    const QStringView t = text.trimmed();
    // A single digit, the usual form, is read here; anything else as before.
    if (t.size() == 1 && IsAsciiDigit(t[0]))
        return t[0] != u'0';
    return SafeStrToBool(t.toString(), def);
}

// A copy with storage of its own. The engine reads every entry into the same
// two strings, and one still shared when the next entry is read would cost
// that entry a new buffer; the copy is also no larger than the text.
QString Own(const QString& text) {
    // A null text stays null instead of becoming an empty one; AppendScript relies on that
    // difference.
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

// Repeated keys grow into one comma-separated text: "a" and then "b" give "a,b". While the list is
// still empty no comma is added, so an empty first value leaves no trace.
void AppendJoined(QString& list, const QString& text) {
    if (!list.isEmpty())
        list += u',';
    list += text;
}

// The language text picked from a name key's joined lines, copied (or from
// `pool`, for texts that recur); null when the section had no such key.
QString PickNameText(const QString& joined, bool given, const QString& languageCode,
                     TTextPool* pool = nullptr) {
    // The flag, not the text, tells whether the key occurred, because a key given with an empty
    // value also leaves the joined text empty.
    if (!given)
        return QString();
    const QStringView picked = PickLangTextView(joined, languageCode);
    return pool ? pool->Get(picked) : picked.toString();
}

// Empties a string and keeps its storage for the next section.
void MakeEmpty(QString& text) {
    text.truncate(0);
}

QString FileNameOnly(const QString& path) {
    // Both kinds of slash count as separators, whatever the platform. When neither occurs, the
    // position is -1 and the whole path is returned.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')),
                                     path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The lines after a "{" value up to the line that closes the block, each
// followed by one blank, into `text` (emptied first; its storage is reused
// from block to block). What stands on the closing line besides its "}" is
// script text too.
void ReadScriptBlock(TIniLikeFileEngine& engine, QString& text, QString& line) {
    MakeEmpty(text);
    // The first "}" on a line closes the block, so a script cannot hold braces of its own. The
    // lines "a" and "b }" give "a b " with a trailing blank. When the text ends before a "}", what
    // was read so far is kept as the block.
    while (engine.ReadLine(line)) {
        const qsizetype close = line.indexOf(u'}');
        if (close >= 0) {
            const QString rest = (line.left(close) + u' ' + line.mid(close + 1)).trimmed();
            if (!rest.isEmpty()) {
                text += rest;
                text += u' ';
            }
            break;
        }
        text += line;
        text += u' ';
    }
}

// A script key's value: a "{" reads a block, any other value is appended
// after a blank.
void AppendScript(TIniLikeFileEngine& engine, QString& script, const QString& value,
                  QString& block, QString& line) {
    // Repeated script keys add up: the values "a" and then "b" give " a b", with a blank in front.
    // A block already ends in a blank and is joined on directly. An empty block changes nothing,
    // so a script that was null stays null.
    if (QStringView(value).trimmed() == u"{") {
        ReadScriptBlock(engine, block, line);
        if (block.isEmpty())
            return;
        if (script.isNull())
            script = Own(block);
        else
            script += block;
    } else {
        script += u' ';
        script += value;
    }
}

// The keys of a [parameter] section.
enum class EParamKey {
    Identifier,
    Name,
    Description,
    Function,
    Kpxfunction,
    Kpxdescriptor,
    Kpxdescriptorpid,
    Defaultvalue,
    Rangelow,
    Rangehigh,
    Rangewithaddonval,
    Rangelowwithzero,
    Decimalplaces,
    Displayeddecimalplaces,
    Address,
    Modbuscoil,
    Size,
    Signedint,
    Secondaddress,
    Seconddecimalplaces,
    Secondsize,
    Writedelayms,
    Waitrxms,
    Displaykind,
    Accesstype,
    Unit,
    Valuestrings,
    Valuestringsalt1,
    Readas,
    Changeas,
    Changeus,
    Writeus,
    Writeas,
    Changeableinvvariation,
    Changeableinvvariationwopreselection,
    Changeableinvvariationwriteableviaparam,
    Rte,
    Ioarea,
    Actionprocess,
    Inverterproperty,
    Visible,
    Repeatwritetrigger,
    Rangehighonversion,
    Addressonversions,
    Valuestringdeactivatedonversions,
};

struct RParamKeyName {
    const char* Name;
    EParamKey Key;
};
// A new key needs an enumerator, a row here, a larger array size and a case in ReadParamKey. Names
// must be in lower case and at least three characters long, because ParamKeyFromName refuses
// shorter ones. If the new name shares a hash with another, the build stops and the factors in
// ParamKeyHash have to be chosen anew.
constexpr std::array<RParamKeyName, 45> ParamKeyNames{{
    {"identifier", EParamKey::Identifier},
    {"name", EParamKey::Name},
    {"description", EParamKey::Description},
    {"function", EParamKey::Function},
    {"kpxfunction", EParamKey::Kpxfunction},
    {"kpxdescriptor", EParamKey::Kpxdescriptor},
    {"kpxdescriptorpid", EParamKey::Kpxdescriptorpid},
    {"defaultvalue", EParamKey::Defaultvalue},
    {"rangelow", EParamKey::Rangelow},
    {"rangehigh", EParamKey::Rangehigh},
    {"rangewithaddonval", EParamKey::Rangewithaddonval},
    {"rangelowwithzero", EParamKey::Rangelowwithzero},
    {"decimalplaces", EParamKey::Decimalplaces},
    {"displayeddecimalplaces", EParamKey::Displayeddecimalplaces},
    {"address", EParamKey::Address},
    {"modbuscoil", EParamKey::Modbuscoil},
    {"size", EParamKey::Size},
    {"signedint", EParamKey::Signedint},
    {"secondaddress", EParamKey::Secondaddress},
    {"seconddecimalplaces", EParamKey::Seconddecimalplaces},
    {"secondsize", EParamKey::Secondsize},
    {"writedelayms", EParamKey::Writedelayms},
    {"waitrxms", EParamKey::Waitrxms},
    {"displaykind", EParamKey::Displaykind},
    {"accesstype", EParamKey::Accesstype},
    {"unit", EParamKey::Unit},
    {"valuestrings", EParamKey::Valuestrings},
    {"valuestringsalt1", EParamKey::Valuestringsalt1},
    {"readas", EParamKey::Readas},
    {"changeas", EParamKey::Changeas},
    {"changeus", EParamKey::Changeus},
    {"writeus", EParamKey::Writeus},
    {"writeas", EParamKey::Writeas},
    {"changeableinvvariation", EParamKey::Changeableinvvariation},
    {"changeableinvvariationwopreselection", EParamKey::Changeableinvvariationwopreselection},
    {"changeableinvvariationwriteableviaparam", EParamKey::Changeableinvvariationwriteableviaparam},
    {"rte", EParamKey::Rte},
    {"ioarea", EParamKey::Ioarea},
    {"actionprocess", EParamKey::Actionprocess},
    {"inverterproperty", EParamKey::Inverterproperty},
    {"visible", EParamKey::Visible},
    {"repeatwritetrigger", EParamKey::Repeatwritetrigger},
    {"rangehighonversion", EParamKey::Rangehighonversion},
    {"addressonversions", EParamKey::Addressonversions},
    {"valuestringdeactivatedonversions", EParamKey::Valuestringdeactivatedonversions},
}};

// A hash of a key name that no two names share (checked when compiling):
// its length and first, second-last and last characters.
constexpr size_t ParamKeyHash(size_t length, char16_t first, char16_t secondLast, char16_t last) {
    // The mask keeps the result within 0..255, the index range of ParamKeyTable. For "rte" the sum
    // is 3 + 114 + 116 * 46 + 101 * 7 = 6160, which the mask turns into 16.
    return (length + first + secondLast * 46u + last * 7u) & 255u;
}

// Written out as a loop so that the tables below can be computed at compile time.
constexpr size_t NameLength(const char* name) {
    size_t n = 0;
    while (name[n])
        ++n;
    return n;
}

// The longest name in the table has 39 characters. This is the row width of ParamKeyWideNames; the
// rows are filled up with zeros.
constexpr size_t MaxParamKeyLength = 40;

// The names as UTF-16, for comparing with a key in one go.
constexpr std::array<std::array<char16_t, MaxParamKeyLength>, ParamKeyNames.size()>
    ParamKeyWideNames = [] {
        std::array<std::array<char16_t, MaxParamKeyLength>, ParamKeyNames.size()> t{};
        for (size_t k = 0; k < ParamKeyNames.size(); ++k) {
            // A throw reached while a constant is being computed is a compile error, so an
            // overlong name stops the build and never raises anything at run time.
            if (NameLength(ParamKeyNames[k].Name) > MaxParamKeyLength)
                throw "a key name is too long";
            for (size_t i = 0; ParamKeyNames[k].Name[i]; ++i)
                t[k][i] = char16_t(uchar(ParamKeyNames[k].Name[i]));
        }
        return t;
    }();

// Kept beside the wide names because their rows carry no length, and the zeros behind a name would
// otherwise have to be searched for.
constexpr std::array<quint8, ParamKeyNames.size()> ParamKeyLengths = [] {
    std::array<quint8, ParamKeyNames.size()> t{};
    for (size_t k = 0; k < ParamKeyNames.size(); ++k)
        t[k] = quint8(NameLength(ParamKeyNames[k].Name));
    return t;
}();

// The index into ParamKeyNames by hash, -1 for no name.
constexpr std::array<qint8, 256> ParamKeyTable = [] {
    // A qint8 holds the indexes 0 to 44 of the present table and could go up to 127; -1 marks a
    // free slot.
    std::array<qint8, 256> t{};
    for (qint8& i : t)
        i = -1;
    for (size_t k = 0; k < ParamKeyNames.size(); ++k) {
        const char* name = ParamKeyNames[k].Name;
        const size_t n = NameLength(name);
        const size_t h = ParamKeyHash(n, uchar(name[0]), uchar(name[n - 2]), uchar(name[n - 1]));
        if (t[h] >= 0)
            throw "two key names share a hash";
        t[h] = qint8(k);
    }
    return t;
}();

// The key of a lower-case key name; false for a name that is no key.
bool ParamKeyFromName(QStringView name, EParamKey& key) {
    const qsizetype n = name.size();
    // The hash reads the characters at n - 2 and n - 1, so an empty or one-character name must be
    // turned away before it.
    if (n < 3)
        return false;
    const char16_t* d = name.utf16();
    const int k = ParamKeyTable[ParamKeyHash(size_t(n), d[0], d[n - 2], d[n - 1])];
    if (k < 0)
        return false;
    // The hash only picks a candidate, since an unknown name can fall on a used slot. The length
    // is compared first, which also keeps the character comparison within the table row.
    if (ParamKeyLengths[size_t(k)] != n
        || !SameUtf16(d, ParamKeyWideNames[size_t(k)].data(), size_t(n)))
        return false;
    key = ParamKeyNames[size_t(k)].Key;
    return true;
}

// Reads a definition file as events and applies each to the inverter (see
// IdfCache.h); or applies the events of an earlier read of the same file.
// The value keys of a section as one inverter reads them.
struct TIdfValueCells {
    // The same texts can give different values from one inverter to the next, because
    // ParseIdfValue goes by the inverter's DecimalFlag. The four results are therefore gathered
    // here first and compared with the shared descriptor before anything is written to it.
    RInverterValue Default, RangeLow, RangeHigh, RangeAddOn;

    bool SameAs(const RInvParamDescriptor& d) const {
        return Default.SameAs(d.IdfDefault) && RangeLow.SameAs(d.IdfRangeLow) &&
               RangeHigh.SameAs(d.IdfRangeHigh) && RangeAddOn.SameAs(d.RangeAddOnValue);
    }
    // Writes the same four fields that SameAs compares. A value added to one of the two must be
    // added to the other, or inverters with different values would share a descriptor.
    void StoreIn(RInvParamDescriptor& d) const {
        d.IdfDefault = Default;
        d.IdfRangeLow = RangeLow;
        d.IdfRangeHigh = RangeHigh;
        d.RangeAddOnValue = RangeAddOn;
    }
};

// Works in two stages: the Read methods turn text into events, and Apply carries them out on the
// inverter. A replay runs the second stage alone. Whatever a Read method does to the inverter or
// the loader directly is therefore lost on a cached load unless the recording carries it, as it
// does for NeedsOpCodeMenu.
class TIdfReader {
public:
    // Dereferences the loader's inverter, so that must be set; ParseIdfText checks it before it
    // builds a reader.
    TIdfReader(TCompiledIdfLoader& loader, TIdfRecording& recording)
        : m_loader(loader), m_inv(*loader.Inverter), m_rec(recording) {}

    // Reads the engine's text; true when it held at least one entry.
    bool ReadAll(TIniLikeFileEngine& engine);
    // Applies the events of an earlier read.
    void Replay(const TIdfRecording& recording);

private:
    // --- from the text to events
    void StartIdfParam();
    void FinishIdfParam();
    void ReadParamKey(const QString& key, const QString& value);
    void ReadInverterKey(const QString& key, const QString& value);
    void ReadInvOptionsKey(const QString& key, const QString& value);
    void ReadAddonOptionsKey(const QString& key, const QString& value);
    void ReadProcedure(const QString& key, const QString& value);
    void ParseRangeHighOnVersion(TIdfParamRecord& param, const QString& value);
    void ParseAddressOnVersions(TIdfParamRecord& param, const QString& value);
    void ParseValueStringDeactivatedOnVersions(TIdfParamRecord& param, const QString& value);
    void ReportUnknownKey(const QString& key);
    void ReportError(const QString& text);
    // Records the event and applies it.
    void Emit(TIdfEvent::EKind kind, const QString& text = {}, qint64 number = 0,
              const QString& text2 = {});
    // A progress event for a position within the text of the size given.
    void EmitProgress(qint64 position, qint64 size);

    // --- from events to the inverter
    // One event; an error it raises costs only itself.
    void Apply(const TIdfEvent& event, const TIdfRecording& recording);
    void ApplyParam(const TIdfParamRecord& record);
    void ParseParamAvailableOnlyOnVersions(const QString& value);
    void ParseValues(const RInvParamDescriptor& param, const TIdfValueTexts& values,
                     TIdfValueCells& cells);
    void ParseIdfValue(const RInvParamDescriptor& param, const char* key,
                       const std::optional<QString>& text, bool cutComment, RInverterValue& target);
    void CheckScripts(const TInvParam& param);
    void AddToViews(TInvParam* param);

    TCompiledIdfLoader& m_loader;
    TIniLikeFileEngine* m_engine = nullptr;
    TIdfLoadTarget& m_inv;
    TIdfRecording& m_rec;
    ESection m_section = ESection::None;
    // Counted only under HeadOnlyLoad; otherwise it stays 0.
    int m_paramSections = 0;
    qint64 m_progressShown = 0; // the position of the last progress event
    // Units, values and menu texts recur from parameter to parameter.
    TTextPool m_pool;
    // A script block and its lines, reused from block to block.
    QString m_block;
    QString m_line;
    // Null texts bypass the pool, so that a null value stays null.
    QString Pooled(const QString& text) { return text.isNull() ? QString() : m_pool.Get(text); }
};

void TIdfReader::Emit(TIdfEvent::EKind kind, const QString& text, qint64 number,
                      const QString& text2) {
    TIdfEvent event;
    event.Kind = kind;
    event.Text = text;
    event.Text2 = text2;
    event.Number = number;
    // The event is stored before it is applied, so one that fails is in the recording too and
    // fails again, with its message, on a replay. For the same reason Apply reports its errors
    // directly: emitted as events, they would show up twice when replayed.
    m_rec.Events.push_back(std::move(event));
    Apply(m_rec.Events.back(), m_rec);
}

// The percentage is an integer division. With a size of 1000 and 100 shown last, position 129
// gives 29 * 100 / 1000 = 2 and is dropped, while 130 gives 3 and is emitted. The end position
// passes even when the step is small.
void TIdfReader::EmitProgress(qint64 position, qint64 size) {
    // The bar shows a position only when it is more than two percent past the
    // one shown last (the services' UpdateProgress); positions it would not
    // show are not recorded.
    if (position <= m_progressShown || size <= 0
        || ((position - m_progressShown) * 100 / size <= 2 && position < size))
        return;
    m_progressShown = position;
    Emit(TIdfEvent::Progress, {}, position);
}

void TIdfReader::ReportError(const QString& text) {
    Emit(TIdfEvent::Error, text);
}

bool TIdfReader::ReadAll(TIniLikeFileEngine& engine) {
    m_engine = &engine;
    // Progress positions are handed on as qint32, so the size is capped at the largest one;
    // positions are capped to this size further down.
    const qint64 size = std::min<qint64>(engine.GetSize(), INT32_MAX);
    m_rec.TextSize = size;
    bool anyEntry = false;
    QString key;
    QString value;
    bool isSection = false;
    while (engine.ReadEntry(key, value, isSection)) {
        anyEntry = true;
        // The try stands inside the loop, so an entry that raises an error does not end the
        // reading.
        try {
            if (isSection) {
                m_section = SectionFromName(key);
                if (m_section == ESection::Parameter) {
                    // The previous parameter has to be finished before StartIdfParam empties the
                    // scratch texts it still needs.
                    FinishIdfParam();
                    // The sixteenth section line ends a head-only read after the fifteenth section
                    // has been finished. No new parameter is started, so the call of
                    // FinishIdfParam after the loop finds none and does nothing.
                    if (m_inv.HeadOnlyLoad && ++m_paramSections >= HeadOnlyStopSection)
                        break;
                    StartIdfParam();
                } else if (m_section == ESection::Unsupported) {
                    ReportError(FormatMLText(MLSectionIdentNotSupp, {key}));
                }
            } else {
                switch (m_section) {
                case ESection::Parameter: ReadParamKey(key, value); break;
                case ESection::Procedures: ReadProcedure(key, value); break;
                case ESection::Inverter: ReadInverterKey(key, value); break;
                case ESection::InvOptions: ReadInvOptionsKey(key, value); break;
                case ESection::AddonOptions: ReadAddonOptionsKey(key, value); break;
                case ESection::None:
                case ESection::Unsupported: break;
                }
            }
        } catch (const EQvError& e) {
            // One bad entry costs only itself.
            ReportError(e.message());
        }
        // The bar moves in steps of a few percent: a section line is step
        // enough.
        if (isSection)
            EmitProgress(std::min<qint64>(engine.GetPosition(), size), size);
    }
    // Sent without the step filter of EmitProgress, so the full size is reported however small the
    // last step was, and also after a head-only read that stopped early.
    Emit(TIdfEvent::Progress, {}, size);
    FinishIdfParam();
    m_rec.AnyEntry = anyEntry;
    // Taken after the last FinishIdfParam, because that call may still set the flag.
    m_rec.NeedsOpCodeMenu = m_loader.NeedsOpCodeMenu;
    m_engine = nullptr;
    return anyEntry;
}

// The order of the events matters: the values of a parameter depend on the inverter's Caps, and
// the script check on its class, as they stand when the parameter is applied.
void TIdfReader::Replay(const TIdfRecording& recording) {
    for (const TIdfEvent& event : recording.Events)
        Apply(event, recording);
    m_loader.NeedsOpCodeMenu = recording.NeedsOpCodeMenu;
}

void TIdfReader::Apply(const TIdfEvent& event, const TIdfRecording& recording) {
    // Each event has its own try, so a failing one is reported and the next is still applied, both
    // while reading and in a replay.
    try {
        switch (event.Kind) {
        case TIdfEvent::Error:
            m_loader.Report.AddError(event.Text);
            break;
        case TIdfEvent::Class:
            m_inv.SetInvClass(InvClassFromName(event.Text.trimmed()));
            break;
        case TIdfEvent::Region:
            m_inv.SetRegion(InvRegionFromName(event.Text.trimmed()), NewFlow(eecInvStuff));
            break;
        case TIdfEvent::StopIndicator:
            m_inv.StatusShowsStop = event.Number != 0;
            break;
        case TIdfEvent::Availability:
            // The rule is kept as text and decoded here, because it has to be matched against the
            // parameters of the inverter being loaded.
            ParseParamAvailableOnlyOnVersions(event.Text);
            break;
        case TIdfEvent::Procedure:
            m_inv.Procedures.append(TIdfProcedure{event.Text, event.Text2});
            break;
        case TIdfEvent::Param:
            // The event carries an index into the list of the recording passed in. m_rec would be
            // the wrong one in a replay, where it is an empty recording.
            ApplyParam(*recording.Params[size_t(event.Number)]);
            break;
        case TIdfEvent::Progress:
            // Auxiliary inverters load without moving the progress bar; ParseIdfText and
            // TLoadScope make the same exception.
            if (!m_inv.Auxiliary)
                m_inv.Services().UpdateProgress(0, &m_inv, 0, qint32(recording.TextSize),
                                                qint32(event.Number));
            break;
        }
    } catch (const EQvError& e) {
        m_loader.Report.AddError(e.message());
    }
}

void TIdfReader::StartIdfParam() {
    // The texts are collected in the same strings section after section.
    TIdfNames& names = m_loader.Names;
    MakeEmpty(names.Name);
    MakeEmpty(names.Description);
    MakeEmpty(names.Function);
    MakeEmpty(names.ValueStrings);
    MakeEmpty(names.ValueStringsAlt1);
    // These flags must be reset together with the texts. One left set would make PickNameText
    // treat the next section as having a key it does not have, or repeat the value-string error
    // for it.
    names.HasName = false;
    names.HasDescription = false;
    names.HasFunction = false;
    names.ValueStringsError = false;
    names.ValueStringsAlt1Error = false;
    m_loader.Decimals = 0;
    m_loader.HasIdentifier = false;
    // A new record for each section, since FinishIdfParam hands the finished one over to the
    // recording.
    m_loader.Param = std::make_unique<TIdfParamRecord>();
}

void TIdfReader::ReportUnknownKey(const QString& key) {
    ReportError(FormatMLText(MLPropIdentNotSupp, {key}));
}

void TIdfReader::ReadParamKey(const QString& key, const QString& value) {
    if (!m_loader.Param)
        return;
    TIdfParamRecord& record = *m_loader.Param;
    RInvParamDescriptor& p = *record.Descriptor;
    TIdfNames& names = m_loader.Names;
    TIdfValueTexts& values = record.Values;

    EParamKey paramKey{};
    if (!ParamKeyFromName(key, paramKey)) {
        // A key of more than two characters that begins with "//" is a comment.
        if (!(key.size() > 2 && key.startsWith(QLatin1String("//"))))
            ReportUnknownKey(key);
        return;
    }
    // What a repeated key does depends on the key. A plain one such as size replaces the earlier
    // value. Names, value strings, scripts, repeatwritetrigger and
    // valuestringdeactivatedonversions add to it. A second rangehighonversion or addressonversions
    // is reported and the first one stays.
    switch (paramKey) {
    case EParamKey::Identifier:
        p.Ident = Own(value);
        m_loader.HasIdentifier = true;
        break;
    case EParamKey::Name:
        AppendJoined(names.Name, value);
        names.HasName = true;
        break;
    case EParamKey::Description:
        AppendJoined(names.Description, value);
        names.HasDescription = true;
        break;
    case EParamKey::Function:
        AppendJoined(names.Function, value);
        names.HasFunction = true;
        break;
    case EParamKey::Kpxfunction:
        p.KpxFunction = Pooled(value);
        break;
    case EParamKey::Kpxdescriptor:
        p.KpxDescriptor = Pooled(value);
        break;
    case EParamKey::Kpxdescriptorpid:
        p.KpxDescriptorPid = Pooled(value);
        break;
    case EParamKey::Defaultvalue:
        // Kept as text for now: decimalplaces, on which the number can depend, may stand further
        // down in the section, and another inverter may read the same text differently.
        // ParseValues decodes it when the parameter is applied.
        values.Default = Pooled(value);
        break;
    case EParamKey::Rangelow:
        values.RangeLow = Pooled(value);
        break;
    case EParamKey::Rangehigh:
        values.RangeHigh = Pooled(value);
        break;
    case EParamKey::Rangewithaddonval:
        values.RangeAddOn = Pooled(value);
        break;
    case EParamKey::Rangelowwithzero:
        // A true value has the same effect as rangewithaddonval=0. Of the two keys the later one
        // wins, but a false value here leaves an earlier add-on value alone.
        if (IdfBool(value, false))
            values.RangeAddOn = QStringLiteral("0");
        break;
    case EParamKey::Decimalplaces:
        p.DecimalPlaces = IdfInt(value, 0);
        m_loader.Decimals = p.DecimalPlaces;
        break;
    case EParamKey::Displayeddecimalplaces:
        p.DisplayedDecimalPlaces = IdfInt(value, -1);
        break;
    case EParamKey::Address:
        // -1 stands for no address, also when the value cannot be read; FinishIdfParam then does
        // not ask for a size.
        p.IdfAddress = IdfInt(value, -1);
        break;
    case EParamKey::Modbuscoil:
        p.ModbusCoil = IdfInt(value, -1);
        break;
    case EParamKey::Size:
        p.Size = IdfInt(value, 0);
        break;
    case EParamKey::Signedint:
        p.SignedInt = IdfBool(value, false);
        break;
    case EParamKey::Secondaddress:
        p.SecondAddress = IdfInt(value, -1);
        break;
    case EParamKey::Seconddecimalplaces:
        p.SecondDecimalPlaces = IdfInt(value, 0);
        break;
    case EParamKey::Secondsize:
        p.SecondSize = IdfInt(value, 0);
        break;
    case EParamKey::Writedelayms:
        p.WriteDelayMs = IdfInt(value, 0);
        break;
    case EParamKey::Waitrxms:
        p.WaitRxMs = IdfInt(value, 0);
        break;
    case EParamKey::Displaykind:
        p.DisplayKind = DisplayKindFromName(QStringView(value).trimmed());
        break;
    case EParamKey::Accesstype:
        p.AccessType = AccessTypeFromName(QStringView(value).trimmed());
        break;
    case EParamKey::Unit:
        p.Unit = Pooled(value);
        break;
    case EParamKey::Valuestrings:
        // Here the comma goes in front of the first piece as well: "a" and "b" give ",a,b".
        // ParseValStrings receives the text in this form, unlike the name texts, which start
        // without a comma.
        names.ValueStrings += u',';
        names.ValueStrings += value;
        break;
    case EParamKey::Valuestringsalt1:
        names.ValueStringsAlt1 += u',';
        names.ValueStringsAlt1 += value;
        break;
    case EParamKey::Readas:
        // For a "{" value this reads on in the engine up to the closing line, so the lines of the
        // block do not come back to ReadAll as entries.
        AppendScript(*m_engine, p.ReadAS, value, m_block, m_line);
        break;
    case EParamKey::Changeas:
        AppendScript(*m_engine, p.ChangeAS, value, m_block, m_line);
        break;
    case EParamKey::Changeus:
        AppendScript(*m_engine, p.ChangeUS, value, m_block, m_line);
        break;
    case EParamKey::Writeus:
        AppendScript(*m_engine, p.WriteUS, value, m_block, m_line);
        break;
    case EParamKey::Writeas:
        // Only the text on the key's own line is taken; repeated keys are joined with a blank in
        // front of each piece.
        p.WriteAS += u' ';
        p.WriteAS += value;
        break;
    case EParamKey::Changeableinvvariation:
        p.IsVariation = IdfBool(value, false);
        break;
    case EParamKey::Changeableinvvariationwopreselection:
        // This key and the next can only switch the flag on, while changeableinvvariation sets it
        // either way. If that one follows with a false value, the flag ends up off.
        if (IdfBool(value, false))
            p.IsVariation = true;
        break;
    case EParamKey::Changeableinvvariationwriteableviaparam:
        if (!value.isEmpty()) {
            p.IsVariation = true;
            p.WriteableViaParam = Pooled(value);
        }
        break;
    case EParamKey::Rte:
        p.Rte = IdfBool(value, false);
        break;
    case EParamKey::Ioarea:
        // The fallback here is true, as it is for visible; the other yes/no keys of this section
        // fall back to false.
        p.IoArea = IdfBool(value, true);
        break;
    case EParamKey::Actionprocess:
        p.ActionProcess = IdfBool(value, false);
        break;
    case EParamKey::Inverterproperty:
        p.InverterProperty = IdfBool(value, false);
        break;
    case EParamKey::Visible:
        p.Visible = IdfBool(value, true);
        break;
    case EParamKey::Repeatwritetrigger:
        for (const QStringView item : QStringView(value).split(u',')) {
            const QStringView ident = item.trimmed();
            // Blank items are left out, so "A, ,B" adds A and B.
            if (!ident.isEmpty())
                p.RepeatWriteTrigger.append(ident.toString());
        }
        break;
    case EParamKey::Rangehighonversion:
        ParseRangeHighOnVersion(record, value);
        break;
    case EParamKey::Addressonversions:
        ParseAddressOnVersions(record, value);
        break;
    case EParamKey::Valuestringdeactivatedonversions:
        ParseValueStringDeactivatedOnVersions(record, value);
        break;
    }
}

void TIdfReader::ReadInverterKey(const QString& key, const QString& value) {
    // Other keys of this section are ignored without a message, unlike in the option sections. The
    // value is copied because the event outlives the engine's string, which is reused for the next
    // entry.
    if (key == QLatin1String("class"))
        Emit(TIdfEvent::Class, Own(value));
    else if (key == QLatin1String("region"))
        Emit(TIdfEvent::Region, Own(value));
}

void TIdfReader::ReadInvOptionsKey(const QString& key, const QString& value) {
    // The yes or no travels in the event's number as 1 or 0; Apply takes a number other than 0 as
    // yes.
    if (key == QLatin1String("stopindicatorinv_status1"))
        Emit(TIdfEvent::StopIndicator, {}, IdfBool(value, false) ? 1 : 0);
    else
        ReportUnknownKey(key);
}

void TIdfReader::ReadAddonOptionsKey(const QString& key, const QString& value) {
    if (key == QLatin1String("paramavailableonlyonversions"))
        Emit(TIdfEvent::Availability, Own(value));
    else
        ReportUnknownKey(key);
}

void TIdfReader::ReadProcedure(const QString& key, const QString& value) {
    QString text;
    if (QStringView(value).trimmed() == u"{") {
        ReadScriptBlock(*m_engine, m_block, m_line);
        if (!m_block.isEmpty())
            text = Own(m_block);
    } else {
        text = Own(value);
    }
    // A procedure with an empty body is still recorded, with a null text. Its name is put in lower
    // case, so lookups have to use that form.
    Emit(TIdfEvent::Procedure, key.toLower(), 0, text);
}

// ---- Version rules --------------------------------------------------------------

const QString VersionNotDecoded = QStringLiteral("Version dependency not decoded: ");
const QString AddressNotDecoded = QStringLiteral("Address dependency not decoded: ");
const QString ValstringNotDecoded = QStringLiteral("Valstring dependency not decoded: ");

// Splits a version rule as ParseVersionRule does; the value stays a view
// into the text.
bool SplitVersionRule(QStringView text, QStringView& value, TIntervalListV& versions) {
    // The first ":[" must stand at position 1 to 5: the text after is not
    // searched.
    const qsizetype mark = text.first(qMin<qsizetype>(text.size(), 7)).indexOf(u":[");
    // The seven characters searched are just enough for a ":[" at positions 5 and 6. The value
    // part thus has one to five characters: "abcde:[" passes this test and "abcdef:[" does not.
    if (mark < 1 || mark > 5)
        return false;
    const qsizetype close = text.indexOf(u']', mark + 2);
    if (close < 0)
        return false;
    TIntervalListV list;
    // The brackets are passed along with the list. In "50:[x]" the mark is at 2 and the close at
    // 5, so three characters from position 3 are taken, "[x]", and the value is "50". Text behind
    // the "]" is ignored.
    if (!list.Parse(text.mid(mark + 1, close - mark)))
        return false;
    // The results are written only now, after the list has been parsed, so a rejected rule leaves
    // the caller's variables as they were.
    value = text.left(mark);
    versions = std::move(list);
    return true;
}

// A rule whose value part is an integer; false when it is not one.
bool ParseIntRule(QStringView text, TInvversionCase& rule) {
    QStringView value;
    TIntervalListV versions;
    // The value goes through ParseIdfInt, so a hexadecimal one such as "$1F" is accepted. When it
    // fails, rule.Value may already be overwritten; the callers then drop the whole rule.
    if (!SplitVersionRule(text, value, versions) || !ParseIdfInt(value, rule.Value))
        return false;
    rule.Versions = std::move(versions);
    return true;
}

void TIdfReader::ParseRangeHighOnVersion(TIdfParamRecord& param, const QString& value) {
    TInvversionCase rule;
    // A parameter holds one such rule. A second is reported with the same message as an unreadable
    // one, and the first stays in force.
    if (param.Descriptor->RangeHighOnVersion || !ParseIntRule(value, rule)) {
        ReportError(VersionNotDecoded + Quoted(value));
        return;
    }
    param.Descriptor->RangeHighOnVersion = std::move(rule);
}

void TIdfReader::ParseAddressOnVersions(TIdfParamRecord& param, const QString& value) {
    TInvversionCase rule;
    if (param.Descriptor->AddressOnVersions || !ParseIntRule(value, rule)) {
        ReportError(AddressNotDecoded + Quoted(value));
        return;
    }
    param.Descriptor->AddressOnVersions = std::move(rule);
}

void TIdfReader::ParseValueStringDeactivatedOnVersions(TIdfParamRecord& param,
                                                       const QString& value) {
    TInvversionCase rule;
    if (!ParseIntRule(value, rule)) {
        ReportError(ValstringNotDecoded + Quoted(value));
        return;
    }
    // Here several rules are allowed, and they are kept in the order of the file.
    param.Descriptor->ValueStringDeactivatedOnVersions.append(std::move(rule));
}

void TIdfReader::ParseParamAvailableOnlyOnVersions(const QString& value) {
    QString ident;
    TIntervalListV versions;
    TInvParam* param = nullptr;
    // The parameter must already be among the inverter's parameters when this event is applied;
    // the rule is not kept for one that is added afterwards.
    if (ParseVersionRule(value, ident, versions))
        param = m_inv.Params.FindByIdentOrCode(ident);
    // An unreadable rule, an unknown identifier and a parameter that already has a rule all end in
    // the same message; in the last case the earlier rule stays.
    if (!param || param->AvailableOnVersions) {
        m_loader.Report.AddError(VersionNotDecoded + Quoted(value));
        return;
    }
    param->AvailableOnVersions = versions;
}

// ---- Completing a parameter -----------------------------------------------------

void TIdfReader::ParseIdfValue(const RInvParamDescriptor& param, const char* key,
                               const std::optional<QString>& text, bool cutComment,
                               RInverterValue& target) {
    // Cleared first, so an absent or blank text leaves a target without a value and not one with
    // stale content.
    target.Clear();
    if (!text)
        return;
    QStringView view(*text);
    // Cuts a remark behind the value: "0 // none" is read as "0".
    if (cutComment) {
        const qsizetype comment = view.indexOf(QLatin1String("//"));
        if (comment >= 0)
            view.truncate(comment);
    }
    view = view.trimmed();
    if (view.isEmpty())
        return; // given without a value: no value, as if absent
    // With DecimalFlag the text is read as a magnified integer, where the magnification follows
    // from the parameter's decimal places; on failure the target stays cleared. Without the flag
    // StrToInvValue decides.
    if (m_inv.Caps().DecimalFlag) {
        bool ok = false;
        const qint32 value =
            MagnifiedStrToInt(view, DecimalsToMagnification(param.DecimalPlaces), ok);
        if (ok) {
            target.Valid = true;
            target.Changed = true;
            target.Value = value;
        }
    } else {
        StrToInvValue(view, false, target);
    }
    // An absent or blank value has returned above, so the message concerns only text that was
    // there and could not be decoded.
    if (!target.Valid)
        m_loader.Report.AddError(QStringLiteral("Parameter %1: %2 not decoded: %3")
                                     .arg(param.Ident, QLatin1String(key), Quoted(*text)));
}

void TIdfReader::ParseValues(const RInvParamDescriptor& param, const TIdfValueTexts& v,
                             TIdfValueCells& cells) {
    // The key names serve the error message only. Comments are cut from rangelow alone; in the
    // other three a "//" stays part of the text to decode.
    ParseIdfValue(param, "defaultvalue", v.Default, false, cells.Default);
    ParseIdfValue(param, "rangelow", v.RangeLow, true, cells.RangeLow);
    ParseIdfValue(param, "rangehigh", v.RangeHigh, false, cells.RangeHigh);
    ParseIdfValue(param, "rangewithaddonval", v.RangeAddOn, false, cells.RangeAddOn);
}

// Scripts put together by AppendScript can begin with a blank, or hold nothing else, so blanks
// alone do not count as a script.
bool HasScript(const QString& script) { return !script.trimmed().isEmpty(); }

void TIdfReader::CheckScripts(const TInvParam& p) {
    bool unallowed = false;
    // On an ordinary parameter a changeas script is reported, and a writeas script if the
    // parameter is visible. On an inverter property it is writeas, changeus or writeus, and also
    // changeas unless the property is IDENT_Label. This only shows a message; the parameter stays
    // loaded with its scripts.
    if (!p.Desc().InverterProperty) {
        unallowed =
            HasScript(p.Desc().ChangeAS) || (p.Desc().Visible && HasScript(p.Desc().WriteAS));
    } else {
        const bool isLabel =
            p.Desc().Ident.compare(QLatin1String("IDENT_Label"), Qt::CaseInsensitive) == 0;
        unallowed = HasScript(p.Desc().WriteAS) || HasScript(p.Desc().ChangeUS) ||
                    HasScript(p.Desc().WriteUS) || (!isLabel && HasScript(p.Desc().ChangeAS));
    }
    if (unallowed)
        m_inv.Services().ShowStatusMsg(QStringLiteral("Inverter ") +
                                           InvClassName(m_inv.InvClass()) +
                                           QStringLiteral(", param ") + Quoted(p.Desc().Ident) +
                                           QStringLiteral(" contains unallowed scripts"),
                                       1);
}

// A property goes into both views where they exist, also for an auxiliary inverter. An ordinary
// parameter goes only into the master view, and only if it is regular and the inverter is not
// auxiliary. The remaining parameters appear in no view.
void TIdfReader::AddToViews(TInvParam* param) {
    if (param->Desc().InverterProperty) {
        // The master view holds properties hidden.
        if (m_inv.MasterView)
            m_inv.MasterView->AddHiddenParam(param);
        if (m_inv.PropertyView)
            m_inv.PropertyView->AddLoadedParam(param);
    } else if (param->IsRegularParam() && !m_inv.Auxiliary && m_inv.MasterView) {
        m_inv.MasterView->AddLoadedParam(param);
    }
}

void TIdfReader::FinishIdfParam() {
    // Taking the record out leaves the loader without one, so a further call before the next
    // StartIdfParam does nothing.
    std::unique_ptr<TIdfParamRecord> record = std::move(m_loader.Param);
    if (!record || !m_loader.HasIdentifier)
        return; // a section without identifier leaves no parameter
    RInvParamDescriptor& p = *record->Descriptor;
    TIdfNames& names = m_loader.Names;

    // A parameter of this display kind asks for the opcode menu instead, and its valuestrings are
    // not parsed. The alternative strings below are parsed in either case.
    if (p.DisplayKind == edkHexdecToOPCode)
        m_loader.NeedsOpCodeMenu = true;
    else
        ParseValStrings(p.ValueStrings, names.ValueStrings, names.ValueStringsError,
                        m_inv.LanguageCode, &m_pool);
    ParseValStrings(p.ValueStringsAlt1, names.ValueStringsAlt1, names.ValueStringsAlt1Error,
                    m_inv.LanguageCode, &m_pool);
    // One message covers both lists, even when both have errors.
    if (names.ValueStringsError || names.ValueStringsAlt1Error)
        ReportError(FormatMLText(MLValueStringsError, {p.Ident}));

    p.Name = PickNameText(names.Name, names.HasName, m_inv.LanguageCode);
    p.Description = PickNameText(names.Description, names.HasDescription, m_inv.LanguageCode);
    p.Function = PickNameText(names.Function, names.HasFunction, m_inv.LanguageCode,
                              &m_pool); // the group

    // Only noted here and announced in ApplyParam, so the message also appears when the parameter
    // comes from a recording.
    record->SizeNotInitialized = p.IdfAddress != -1 && p.Size == 0;

    // A KPX function and its descriptor count only as a pair. If just one of them is given, both
    // are dropped, so from here on either both are filled or both are empty.
    if (p.KpxFunction.isEmpty() != p.KpxDescriptor.isEmpty()) {
        p.KpxFunction.clear();
        p.KpxDescriptor.clear();
    }
    p.HasKpx = !p.KpxFunction.isEmpty() && !p.KpxDescriptor.isEmpty();

    // The record must be in the list before the event goes out, because Emit applies it at once
    // and Apply looks it up by the index, which is the new size minus one.
    m_rec.Params.push_back(std::move(record));
    Emit(TIdfEvent::Param, {}, qint64(m_rec.Params.size()) - 1);
}

void TIdfReader::ApplyParam(const TIdfParamRecord& record) {
    const RInvParamDescriptor& read = *record.Descriptor;
    // The value keys are read with the section's final decimal places.
    TIdfValueCells cells;
    ParseValues(read, record.Values, cells);

    if (record.SizeNotInitialized)
        m_inv.Services().ShowStatusMsg(QStringLiteral("IDF ") + m_loader.FileName +
                                           QStringLiteral(", param ") + Quoted(read.Ident) +
                                           QStringLiteral(" - Size not initialized!?"),
                                       1);

    // A second definition of an identifier is left out whole.
    if (m_inv.Params.FindByIdentifier(read.Ident)) {
        m_loader.Report.AddError(QStringLiteral("Parameter %1 is defined twice; the second "
                                                "definition is skipped")
                                     .arg(Quoted(read.Ident)));
        return;
    }
    auto owned = std::make_unique<TInvParam>(&m_inv);
    TInvParam& p = *owned;
    // The first inverter to apply the record writes its values into the shared descriptor. A later
    // one that reads the same values shares that descriptor, while one that reads them
    // differently, for instance through another DecimalFlag, gets a copy of its own. The shared
    // descriptor therefore must not be changed for the sake of one inverter.
    if (!record.ValuesSet || cells.SameAs(read)) {
        // Read alike by every inverter of the model: one definition for all.
        cells.StoreIn(*record.Descriptor);
        record.ValuesSet = true;
        p.ShareDesc(record.Descriptor);
    } else {
        RInvParamDescriptor own = read;
        cells.StoreIn(own);
        p.SetDesc(own);
    }
    // Called after the descriptor has been set, whether shared or own, and before the inverter,
    // its list and its views get to see the parameter.
    p.InitRuntime();
    // The inverter takes over ownership here. From now on the returned pointer is used, since the
    // local owner has been moved from.
    TInvParam* param = m_inv.AdoptParam(std::move(owned));
    m_inv.Params.Add(param);
    AddToViews(param);

    if (InvClassRowOf(m_inv.InvClass()).CheckScripts)
        CheckScripts(*param);
}

// A file's size and time of its last change, straight from the file system
// (no time-zone conversion, to the nanosecond); Size -1 when the file cannot
// be examined.
struct TFileStamp {
    // With these defaults two files that cannot be examined compare as equal, so a caller must
    // also look at Size before it takes equality as proof of an unchanged file.
    qint64 Size = -1;
    qint64 ModifiedNs = 0;
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

TFileStamp FileStampOf(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {};
    // Seconds and nanoseconds are merged into one count, so two changes within the same second can
    // still be told apart where the file system records them.
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Marks the master view as loading and the progress as the inverter's while
// a load runs, and ends both however the load ends.
class TLoadScope {
public:
    explicit TLoadScope(TIdfLoadTarget& inverter) : m_inv(inverter) {
        if (m_inv.MasterView)
            m_inv.MasterView->BeginBulkAdd();
    }
    // Runs on every return from ParseIdfText, the early failures included, so the master view does
    // not stay in its bulk state and the bar does not stay up.
    ~TLoadScope() {
        if (!m_inv.Auxiliary)
            m_inv.Services().EndProgress(&m_inv);
        if (m_inv.MasterView)
            m_inv.MasterView->EndBulkAdd();
    }
    // A copy would end the progress and the bulk state a second time, so copying is ruled out.
    TLoadScope(const TLoadScope&) = delete;
    TLoadScope& operator=(const TLoadScope&) = delete;

private:
    TIdfLoadTarget& m_inv;
};

} // namespace

TCompiledIdfLoader::TCompiledIdfLoader(TIdfLoadTarget* inverter, const QString& fileName,
                                       TTroubleReport& report)
    : FileName(fileName), Inverter(inverter), Report(report) {}

TCompiledIdfLoader::~TCompiledIdfLoader() = default;

bool ParseIdfText(TCompiledIdfLoader& loader, const QString& fileName) {
    // Checked before anything else, since the load scope and the services need the inverter. The
    // function answers true only when at least one entry was read, from the text or from a
    // recording; a missing inverter, a rejected checksum and a file that does not open give false.
    if (!loader.Inverter)
        return false;
    TIdfLoadTarget& inv = *loader.Inverter;
    TTroubleReport& report = loader.Report;
    TMainServices& services = inv.Services();
    TLoadScope scope(inv);

    // The file's state before it is read: a read is kept for later loads
    // only when the file did not change while it was read (an enciphered
    // part is read from the file once more).
    const TFileStamp before = FileStampOf(fileName);

    // A check line that cannot be read counts as failed.
    bool passed = false;
    bool readable = true;
    QByteArray bytes;
    try {
        // These bytes serve the checksum, the cache lookup and the parser, so all three see the
        // same state of the file.
        bytes = ReadFileBytes(fileName);
        passed = CheckIdfCrcBytes(bytes);
    } catch (const EQvError&) {
        readable = false;
        const QString text = FormatMLText(MLUnableOpenIDF, {fileName});
        services.ShowStatusMsg(text);
        report.AddError(text);
    }
    if (!passed) {
        // An unreadable file has already been reported above and gets no checksum message on top.
        if (readable) {
            report.AddError(FormatMLText(MLIDFCRCFailed, {fileName}));
            if (inv.IgnoreIdfCrc && !inv.Auxiliary) {
                report.AddLine(QStringLiteral(
                    "...but, while idf validation ignore mode is ON, loading will continue..."));
                // With the ignore mode on, a failed checksum shall not mark the load as failed, so
                // the flag that AddError raised is taken back. For an auxiliary inverter the flag
                // stays up, although its load continues as well.
                report.HasErrors = false;
            }
        }
        if (!inv.IgnoreIdfCrc)
            return false;
    }

    // The language belongs to the key because a recording holds the name texts already picked for
    // one language. HeadOnlyLoad belongs to it because such a recording ends after at most fifteen
    // parameter sections and must not serve a full load.
    const TIdfCacheKey key{fileName, inv.LanguageCode, inv.HeadOnlyLoad};
    const bool cacheable = readable && !bytes.isEmpty();
    if (cacheable) {
        if (const auto recording = IdfCache().Find(key, bytes)) {
            report.AddLine(FormatMLText(MLLoadingIDF, {FileNameOnly(fileName)}));
            if (!inv.Auxiliary)
                services.UpdateProgress(0, &inv, 0, qint32(recording->TextSize), 0);
            inv.IdfFileName = fileName;
            // The inverter's file name, shared model data and scripts are set up before any event
            // is applied, in the same way as on the parsing path below. A change to one of the two
            // paths usually has to be made in the other too.
            inv.ModelShared = recording->Shared;
            inv.Scripts.reset();
            // The constructor asks for a recording to write to, but a replay emits no events, so
            // this one stays empty and is dropped.
            TIdfRecording unused;
            TIdfReader(loader, unused).Replay(*recording);
            return recording->AnyEntry;
        }
    }

    TIniLikeFileEngine engine;
    // The second way, from the file itself, is taken only when the bytes could not be read or
    // checked but the ignore mode let the load continue.
    if (!(readable ? engine.LoadFromBytes(bytes, fileName) : engine.LoadFromFile(fileName))) {
        if (!engine.LastError().isEmpty())
            report.AddError(engine.LastError());
        report.AddError(FormatMLText(MLUnableOpenIDF, {fileName}));
        return false;
    }
    report.AddLine(FormatMLText(MLLoadingIDF, {FileNameOnly(fileName)}));
    if (!inv.Auxiliary)
        services.UpdateProgress(0, &inv, 0, qint32(std::min<qint64>(engine.GetSize(), INT32_MAX)),
                                0);
    inv.IdfFileName = fileName;

    // Shared ownership lets the cache keep the recording for later loads.
    auto recording = std::make_shared<TIdfRecording>();
    inv.ModelShared = recording->Shared;
    inv.Scripts.reset();
    const bool anyEntry = TIdfReader(loader, *recording).ReadAll(engine);
    engine.Close();
    const TFileStamp after = FileStampOf(fileName);
    // Equal stamps alone are not enough, since two failed ones are equal too. The size must also
    // match the bytes read, which are never empty here, so a size of -1 cannot pass.
    if (cacheable && after == before && after.Size == bytes.size())
        IdfCache().Store(key, bytes, std::move(recording));
    return anyEntry;
}

// Replaces two known file names by the name of the definition file that serves them. Case is
// ignored and the folder in front of the name is kept; a path with another name is left as it is.
void ResolveIdfAlias(QString& fileName) {
    static const std::array<QLatin1String, 2> aliases{QLatin1String("Veltrona MV52_EU_USB.idf"),
                                                      QLatin1String("Veltrona MV52_2.idf")};
    const QString name = FileNameOnly(fileName);
    for (const QLatin1String& alias : aliases) {
        if (name.compare(alias, Qt::CaseInsensitive) == 0) {
            fileName = fileName.left(fileName.size() - name.size())
                       + QStringLiteral("Veltrona MV52_EU.idf");
            return;
        }
    }
}

// The form for callers that need the value as a string of its own. The view points into text, so
// it is copied before returning; when the rule is rejected, value and versions are not touched.
bool ParseVersionRule(const QString& text, QString& value, TIntervalListV& versions) {
    QStringView valueView;
    if (!SplitVersionRule(text, valueView, versions))
        return false;
    value = valueView.toString();
    return true;
}
