#pragma once

// The parameters of one inverter, ordered by register address and size and
// found by identifier through 31 hash buckets. The same class serves as a
// request batch ("recept"): in recept mode it keeps the adding order.
//
// A collection never owns its parameters. The inverter owns them (as
// TOwnedParams) and outlives every collection that refers to them; a batch
// refers to parameters of its inverter.

#include "common/ExecFlow.h"
#include "common/PtrHashIndex.h"
#include "drivemodel/ReceptKind.h"
#include "common/MainServices.h"

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TInvParam;

// How parameters are owned: by their inverter, which frees them.
using TOwnedParams = std::vector<std::unique_ptr<TInvParam>>;

// Per-parameter bookkeeping of a request batch; one entry per parameter, at
// the parameter's index.
struct TParams_ReceptSpecific_Data {
    bool IsAuxiliary = false;       // added only for another parameter's read script
    bool VerifyReadPending = false; // a verification read-back is outstanding
    bool NeedsRewrite = false;      // takes part in the current re-write cycle
    qint32 Attempts = 0;            // failed verifications so far
};

// Group letter (upper case) of a code-shaped identifier of 3 or 4 characters
// (a letter, then a digit); the null character otherwise.
QChar GroupLetterOf(const QString& ident);
// The number after the group letter for the same shapes; -1 otherwise or when
// the rest is no integer (A01 gives 1, A1 gives -1, A00x gives -1).
int GroupNumberOf(const QString& ident);
// The two-letter prefix of a five-character code such as dA-54 or AA101;
// empty otherwise.
QString CodePrefixOf(const QString& ident);
// Hash bucket 0..29 of an identifier: 0 below two characters, else
// (u(c1) + u(c2)) mod 29 + 1 with lower-case letters folded onto upper case.
int IdentBucket(const QString& ident);

inline constexpr int IdentBucketCount = 31;

class TParamCollection {
public:
    TParamCollection() = default;
    ~TParamCollection() = default;
    TParamCollection(const TParamCollection&) = delete;
    TParamCollection& operator=(const TParamCollection&) = delete;

    // The parameters, by address and size (adding order in recept mode).
    // Non-owning.
    QList<TInvParam*> Params;
    // Identifier hash buckets 0..30; bucket 30 stays empty. Non-owning.
    std::array<QList<TInvParam*>, IdentBucketCount> Buckets;
    // True for a request batch.
    bool ReceptMode = false;
    // Batch data per parameter, at the parameter's index (request batches).
    std::vector<std::unique_ptr<TParams_ReceptSpecific_Data>> ReceptData;

    // Adds a parameter; answers its index, or -1 when another parameter with
    // the same identifier is present (outside recept mode).
    int Add(TInvParam* param);
    // Exact, case-insensitive look-up through the hash bucket.
    TInvParam* FindByIdentifier(const QString& ident) const;
    // Linear look-up by identifier or by group letter and number (A01 finds A001).
    TInvParam* FindByIdentOrCode(const QString& ident) const;
    bool TryFindByIdentOrCode(const QString& ident, TInvParam*& param) const;
    int IndexOf(const TInvParam* param) const;
    int Count() const { return int(Params.size()); }
    TInvParam* GetItem(int index) const { return Params.at(index); }
    // Clears `list` and fills it with the variation parameters in order.
    void CollectVariationParams(QList<TInvParam*>& list) const;
    // The batch data at the parameter's index; nullptr when absent.
    TParams_ReceptSpecific_Data* ReceptDataOf(const TInvParam* param) const;

    // Empties the parameter list and the buckets (not the batch data).
    void Clear();

    // Parameters whose default holds a float a script assigned. Such a float
    // lives for one script run: each run clears the marks of these (and only
    // these), instead of walking every parameter.
    QList<TInvParam*> FloatDefaults;

    // --- Request batch state (recept mode only) ------------------------------
    // When the batch was opened: the monotonic milliseconds that completion
    // compares with each parameter's ReadMs, the wall time for traces, and the
    // driver's task counter that write completion compares with.
    qint64 StartMs = 0;
    QDateTime StartTime;
    quint64 StartStamp = 0;
    quint8 Kind = erkNone; // Enum_ReceptKind
    qint32 KindArg = 0;    // run/stop: 1 run forward, 2 run reverse, 4 stop
    qint32 ReceptId = 0;   // unique in the process
    bool IsWrite = false;  // fixed at creation
    TKeptFlow ReceptFlow;  // the flow that started the batch, if any
    qint32 CheckCount = 0; // completion checks so far
    // Completion callbacks; always run later from the deferred-call queue.
    // OnDone without argument; OnFinished with CallbackArg whatever the
    // outcome; OnSuccess with CallbackArg only after success. A callback is
    // dropped when CallbackGuard's object has gone.
    std::function<void()> OnDone;
    std::function<void(quintptr)> OnFinished;
    std::function<void(quintptr)> OnSuccess;
    quintptr CallbackArg = 0;
    TCallGuard CallbackGuard;
    // Write verification (0 none, 1 requested, 2 done, 3 read-back due,
    // 4 reading back, 5 re-writing) and the start of its current cycle.
    quint8 VerifyState = 0;
    qint64 VerifyMs = 0;
    quint64 VerifyStamp = 0;
    qint32 RewriteCount = 0;
    // Trip history only: the counter and pointer a counter read found, the
    // counter of the inverter's newest trip row before it, and whether the
    // user started the read (the slot read carries them on).
    qint32 TripCounter = 0;
    qint32 TripPointer = 0;
    qint32 TripPrevCounter = 0;
    bool TripByUser = false;
    QString TripPointerText;
    // A queued continuation still holds the dispatched batch: it frees it.
    bool KeepAlive = false;
    // What queued calls holding this batch watch.
    TCallGuard CallGuard() const { return m_guardToken ? TCallGuard(m_guardToken) : TCallGuard(); }
    void MakeGuardToken() { m_guardToken = std::make_shared<int>(0); }

private:
    std::shared_ptr<int> m_guardToken;

    // Exact look-ups outside recept mode go through an index by identifier
    // without case. It holds the parameters whose identifiers are plain
    // ASCII (those of every definition file); while there are others, a
    // look-up the index cannot answer searches the bucket as well.
    struct TIdentKey {
        static size_t HashKey(QStringView ident);
        static size_t HashItem(const TInvParam* param);
        static bool Equal(const TInvParam* param, QStringView ident);
        // A hash with the top bit set is that of one identifier only.
        static bool ExactHash(size_t hash) { return (hash >> 63) != 0; }
    };
    TPtrHashIndex<TInvParam, TIdentKey> m_identIndex;
    int m_otherIdents = 0; // parameters with non-ASCII identifiers, outside recept mode
};

// Look-up statistics that only the developer diagnostics read: calls and
// parameters compared, for the look-up by identifier (basic, also the one
// that adding a parameter makes) and the one by identifier or code (ex).
struct TParamLookupStats {
    quint64 BasicCalls = 0;
    quint64 BasicVisited = 0;
    quint64 ExCalls = 0;
    quint64 ExVisited = 0;
};
TParamLookupStats& ParamLookupStats();

// Sort order used by views, templates and reports: negative, zero or positive.
// Without `alphabetic` the first letters follow the group order d, F, A, B,
// C, H, P, U, E, G, I...; long identifiers (8 characters and more) come last.
int CompareParamsForSort(const TInvParam* a, const TInvParam* b, bool alphabetic);
// A number to sort by in the order of CompareParamsForSort: of two keys that
// differ in their upper part (Key >> ParamSortKeyShift) the smaller sorts
// first; with equal upper parts, two keys marked Exact compare as their
// parameters do, and otherwise CompareParamsForSort decides.
struct RParamSortKey {
    quint64 Key = 0;
    bool Exact = false;
};
constexpr int ParamSortKeyShift = 49;
RParamSortKey ParamSortKeyOf(const TInvParam* param, bool alphabetic);
// The identifier, "-" for nullptr.
QString ParamIdentOrDash(const TInvParam* param);
// Appends a non-null parameter unless the list holds it already.
void AddParamOnce(TInvParam* param, QList<TInvParam*>& list);
