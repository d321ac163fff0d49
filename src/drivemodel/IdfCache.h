#pragma once

// What reading a definition file yields, kept per file so that the next
// inverter of the same model is built without reading the text again.
//
// Reading a file is split in two: the text is turned into a list of events
// (a parameter completed, the class or region given, a procedure, a problem
// found in the text, the progress reached), and each event is then applied to
// the inverter (the parameter created, checked against those present and
// added to the collection and the views, the class set...). A first load
// records the events while it applies them; a later load of the same file
// content applies the recorded events to its own inverter, so everything
// that depends on the inverter is still decided afresh. The recorded texts
// and menus are shared (implicitly) by every inverter built from them.

#include "drivemodel/CompiledScript.h"
#include "drivemodel/InvParam.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The value keys of a section, kept as text until the section is complete;
// they are read with the decimal places and the class in force when the
// parameter is added.
struct TIdfValueTexts {
    std::optional<QString> Default;
    std::optional<QString> RangeLow;
    std::optional<QString> RangeHigh;
    std::optional<QString> RangeAddOn;
};

// A [parameter] section as read from the text: its definition with the
// language texts picked and the menus built, and what is left for adding it.
struct TIdfParamRecord {
    // Shared with the parameters made from the record. Its value cells are
    // those read by the first inverter; an inverter that reads them otherwise
    // (another class) gets a copy of its own.
    std::shared_ptr<RInvParamDescriptor> Descriptor = std::make_shared<RInvParamDescriptor>();
    mutable bool ValuesSet = false;
    TIdfValueTexts Values;
    // An address without a size: a status and log line when it is added.
    bool SizeNotInitialized = false;
};

// One event of a read.
struct TIdfEvent {
    enum EKind : quint8 {
        Error,         // Text: a trouble-report error
        Class,         // Text: the [inverter] class value
        Region,        // Text: the [inverter] region value
        StopIndicator, // Number: [invoptions] stopindicatorinv_status1
        Availability,  // Text: a paramavailableonlyonversions rule
        Procedure,     // Text: name (lower case), Text2: script
        Param,         // Number: index of the parameter record
        Progress,      // Number: position reached in the text
    };
    EKind Kind = Error;
    QString Text;
    QString Text2;
    qint64 Number = 0;
};

// The script dependencies of a model's parameters as the analysis found
// them, by position of the parameters in the inverter's collection.
struct TIdfLinkRecord {
    QStringList Idents;          // the collection's identifiers, in order
    std::vector<bool> Analysed;  // each parameter's DependenciesAnalysed
    struct TParamLists {
        int Param = 0;
        // The analysis lists of TParamLinks, in the order of AnalysisLists.
        std::array<std::vector<int>, 8> Lists;
    };
    std::vector<TParamLists> Params; // only parameters with a list that is not empty

    // The members of TParamLinks the analysis fills.
    static constexpr std::array<QList<TInvParam*> TParamLinks::*, 8> AnalysisLists{
        &TParamLinks::MySelfIncludedInToScripts,
        &TParamLinks::MySelfIncludedInToChangeUSScripts,
        &TParamLinks::MyScriptIncludesFollowingParameters,
        &TParamLinks::MyScriptChangesFollowingParameters,
        &TParamLinks::MyScriptAssignmentsDependOfFollowingParameters,
        &TParamLinks::MyScriptReadASAssignmentsDependOfFollowingParameters,
        &TParamLinks::MyRangeAssignedWithFollowingParams,
        &TParamLinks::MyUSAssignedWithFollowingParams,
    };
};

// What the inverters of one model share beyond the read: the compiled
// scripts and the dependency analysis, made by the first inverter that links
// its parameters and from then on only read (by that inverter and every
// later one of the model).
struct TIdfModelShared {
    std::shared_ptr<const TModelScripts> Scripts;
    // Only an analysis that ran without a message is kept.
    std::shared_ptr<const TIdfLinkRecord> Links;
};

struct TIdfRecording {
    std::shared_ptr<TIdfModelShared> Shared = std::make_shared<TIdfModelShared>();
    std::vector<TIdfEvent> Events;
    // Each record is made once and never moved.
    std::vector<std::unique_ptr<TIdfParamRecord>> Params;
    qint64 TextSize = 0;         // size of the text for the progress
    bool AnyEntry = false;       // the text held at least one entry
    bool NeedsOpCodeMenu = false;
};

// What a recording depends on besides the file's content.
struct TIdfCacheKey {
    QString FileName;
    QString LanguageCode; // picks the language texts and menus
    bool HeadOnly = false;
};

// The recordings of the definition files loaded last; a recording is used
// only for a file whose bytes are those it was made from.
class TIdfCache {
public:
    // At most this many files are kept; the one used longest ago goes first.
    static constexpr int MaxFiles = 8;

    // The recording for the key, made from exactly these bytes; nullptr
    // when there is none.
    std::shared_ptr<const TIdfRecording> Find(const TIdfCacheKey& key, const QByteArray& bytes);
    void Store(const TIdfCacheKey& key, const QByteArray& bytes,
               std::shared_ptr<const TIdfRecording> recording);
    void Clear();
    int Count() const { return int(m_entries.size()); }

private:
    struct TEntry {
        TIdfCacheKey Key;
        QByteArray Bytes;
        std::shared_ptr<const TIdfRecording> Recording;
    };
    std::vector<TEntry> m_entries; // most recently used last
};

// The program's one cache of definition-file reads.
TIdfCache& IdfCache();
