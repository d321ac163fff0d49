#include "drivemodel/ParamCollection.h"

#include "drivemodel/InvParam.h"

#include <algorithm>


namespace {

bool IsAsciiIdent(QStringView ident) {
    for (QChar c : ident)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Two identifiers equal without regard to case. Plain ASCII ones (those of
// every definition file) are compared here, a character at a time; any other
// character leaves the comparison to Qt's case folding.
bool SameIdent(QStringView a, QStringView b) {
    if (a.size() == b.size()) {
        for (qsizetype i = 0; i < a.size(); ++i) {
            const char16_t x = a[i].unicode();
            const char16_t y = b[i].unicode();
            if (x == y)
                continue;
            if (x >= 0x80 || y >= 0x80)
                return a.compare(b, Qt::CaseInsensitive) == 0;
            if (FoldAscii(x) != FoldAscii(y))
                return false;
        }
        return true;
    }
    if (IsAsciiIdent(a) && IsAsciiIdent(b))
        return false;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Rank of a first character by the low five bits of its code, in the group
// order d F A B C H P U E G I J K ... Z; the values 0 and 27..31 rank as
// themselves.
constexpr std::array<quint8, 32> GroupRank = [] {
    std::array<quint8, 32> r{};
    for (int i = 0; i < 32; ++i)
        r[i] = quint8(i);
    const char order[] = "DFABCHPUEGIJKLMNOQRSTVWXYZ";
    for (int i = 0; order[i]; ++i)
        r[order[i] & 31] = quint8(i + 1);
    return r;
}();

constexpr int LongIdentLength = 8;

// QStringView::compare without case, with the common all-ASCII part done
// here: ASCII letters fold to lower case as they do there, and from the first
// other character on the rest is compared by Qt, so the sign is the same.
int CompareNoCase(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a[i].unicode();
        char16_t cb = b[i].unicode();
        if (ca >= 0x80 || cb >= 0x80)
            return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive);
        ca = FoldAscii(ca);
        cb = FoldAscii(cb);
        if (ca != cb)
            return int(ca) - int(cb);
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

TParamLookupStats& ParamLookupStats() {
    static TParamLookupStats stats;
    return stats;
}

size_t TParamCollection::TIdentKey::HashKey(QStringView ident) {
    constexpr quint64 Low63 = (quint64(1) << 63) - 1;
    // An ASCII identifier of up to eight characters (nearly all of them)
    // packs into 60 bits: its length and its characters in lower case. The
    // packed key is mixed by steps that each map distinct values to distinct
    // values within 63 bits, and marked with the top bit: such a hash tells
    // the identifier itself (ExactHash), and a look-up need not read the
    // parameter's identifier to confirm it.
    if (ident.size() <= 8) {
        quint64 packed = quint64(ident.size());
        int shift = 4;
        bool ascii = true;
        for (QChar c : ident) {
            const char16_t folded = FoldAscii(c.unicode());
            ascii = ascii && folded < 0x80;
            packed |= quint64(folded & 0x7F) << shift;
            shift += 7;
        }
        if (ascii) {
            quint64 u = packed ^ (packed >> 31);
            u = (u * 0x9E3779B97F4A7C15ull) & Low63;
            u ^= u >> 29;
            return size_t(u | ~Low63);
        }
    }
    // Others: FNV-1a over the identifier with ASCII letters in lower case,
    // top bit clear.
    size_t h = 1469598103934665603ull;
    for (QChar c : ident) {
        h ^= FoldAscii(c.unicode());
        h *= 1099511628211ull;
    }
    return size_t((h ^ (h >> 29)) & Low63);
}

size_t TParamCollection::TIdentKey::HashItem(const TInvParam* param) {
    return HashKey(param->Desc().Ident);
}

bool TParamCollection::TIdentKey::Equal(const TInvParam* param, QStringView ident) {
    const QString& own = param->Desc().Ident;
    if (own.size() != ident.size())
        return false;
    for (qsizetype i = 0; i < ident.size(); ++i)
        if (FoldAscii(own[i].unicode()) != FoldAscii(ident[i].unicode()))
            return false;
    return true;
}

int TParamCollection::Add(TInvParam* param) {
    if (!param)
        return -1;
    const QString& ident = param->Desc().Ident;
    const int bucket = IdentBucket(ident);
    bool indexed = false;
    if (!ReceptMode && !ident.isEmpty()) {
        // Identifiers are unique here, so a parameter already added is the
        // one its identifier finds.
        if (m_otherIdents == 0 && IsAsciiIdent(ident)) {
            // Only the index can hold it: one look-up finds it or takes
            // this parameter in.
            TParamLookupStats& stats = ParamLookupStats();
            ++stats.BasicCalls;
            if (TInvParam* present = m_identIndex.FindOrInsert(param, QStringView(ident))) {
                ++stats.BasicVisited;
                return present == param ? IndexOf(param) : -1;
            }
            indexed = true;
        } else if (TInvParam* present = FindByIdentifier(ident)) {
            return present == param ? IndexOf(param) : -1;
        }
    } else {
        // A parameter already added sits in the bucket of its identifier.
        if (Buckets[bucket].contains(param))
            return IndexOf(param);
        if (ReceptMode) {
            Buckets[bucket].append(param);
            Params.append(param);
            return int(Params.size()) - 1;
        }
        ++ParamLookupStats().BasicCalls; // an empty identifier finds nothing
    }
    Buckets[bucket].append(param);
    if (!indexed && !ident.isEmpty()) {
        if (IsAsciiIdent(ident))
            m_identIndex.Insert(param);
        else
            ++m_otherIdents;
    }
    // Before the first parameter with a greater address, or with the same
    // address and a greater size; parameters with equal address and size keep
    // their adding order. The list is in that order, so the place is found
    // from the end (a definition file lists most parameters by address).
    int at = int(Params.size());
    while (at > 0) {
        const TInvParam* p = Params[at - 1];
        if (param->Desc().IdfAddress < p->Desc().IdfAddress ||
            (param->Desc().IdfAddress == p->Desc().IdfAddress &&
             param->Desc().Size < p->Desc().Size))
            --at;
        else
            break;
    }
    Params.insert(at, param);
    return at;
}

TInvParam* TParamCollection::FindByIdentifier(const QString& ident) const {
    TParamLookupStats& stats = ParamLookupStats();
    ++stats.BasicCalls;
    if (ident.isEmpty())
        return nullptr;
    if (!ReceptMode && IsAsciiIdent(ident)) {
        if (TInvParam* p = m_identIndex.Find(QStringView(ident))) {
            ++stats.BasicVisited;
            return p;
        }
        // Only an identifier with other characters could still match.
        if (m_otherIdents == 0)
            return nullptr;
    }
    for (TInvParam* p : Buckets[IdentBucket(ident)]) {
        ++stats.BasicVisited;
        if (SameIdent(p->Desc().Ident, ident))
            return p;
    }
    return nullptr;
}

void TParamCollection::Clear() {
    Params.clear();
    FloatDefaults.clear();
    for (auto& bucket : Buckets)
        bucket.clear();
    m_identIndex.Clear();
    m_otherIdents = 0;
}

TInvParam* TParamCollection::FindByIdentOrCode(const QString& ident) const {
    TParamLookupStats& stats = ParamLookupStats();
    ++stats.ExCalls;
    if (ident.isEmpty())
        return nullptr;
    const QChar letter = GroupLetterOf(ident);
    const int number = GroupNumberOf(ident);
    // The code is compared first: it is in the parameter itself, while its
    // identifier is one step further away.
    // Two ASCII identifiers of different lengths never match (SameIdent):
    // the sought one is looked at once, and only the others of its length,
    // or with other characters, are compared.
    const bool ascii = IsAsciiIdent(ident);
    const qsizetype length = ident.size();
    quint64 visited = 0;
    TInvParam* found = nullptr;
    for (TInvParam* p : Params) {
        ++visited;
        if (p->GroupLetter != '\0' && QChar::fromLatin1(p->GroupLetter) == letter &&
            p->GroupNumber == number) {
            found = p;
            break;
        }
        const QString& other = p->Desc().Ident;
        if (ascii && length > 0) {
            if (other.size() != length) {
                if (IsAsciiIdent(other))
                    continue;
            } else {
                // SameIdent stops at a first character that differs in ASCII.
                const char16_t x = other[0].unicode();
                if (x < 0x80 && FoldAscii(x) != FoldAscii(ident[0].unicode()))
                    continue;
            }
        }
        if (SameIdent(other, ident)) {
            found = p;
            break;
        }
    }
    stats.ExVisited += visited;
    return found;
}

bool TParamCollection::TryFindByIdentOrCode(const QString& ident, TInvParam*& param) const {
    param = FindByIdentOrCode(ident);
    return param != nullptr;
}

int TParamCollection::IndexOf(const TInvParam* param) const {
    return int(Params.indexOf(const_cast<TInvParam*>(param)));
}

void TParamCollection::CollectVariationParams(QList<TInvParam*>& list) const {
    list.clear();
    for (TInvParam* p : Params)
        if (p->Desc().IsVariation)
            list.append(p);
}

TParams_ReceptSpecific_Data* TParamCollection::ReceptDataOf(const TInvParam* param) const {
    const int i = IndexOf(param);
    if (i < 0 || i >= int(ReceptData.size()))
        return nullptr;
    return ReceptData[size_t(i)].get();
}

int CompareParamsForSort(const TInvParam* a, const TInvParam* b, bool alphabetic) {
    const QStringView ia = a ? QStringView(a->Desc().Ident) : QStringView();
    const QStringView ib = b ? QStringView(b->Desc().Ident) : QStringView();
    // Empty identifiers sort first and equal to each other, so the order stays
    // a strict weak ordering.
    if (ia.isEmpty() || ib.isEmpty())
        return int(!ia.isEmpty()) - int(!ib.isEmpty());
    const bool longA = ia.size() >= LongIdentLength;
    const bool longB = ib.size() >= LongIdentLength;
    if (longA != longB)
        return longA ? 1 : -1;
    if (longA)
        return CompareNoCase(ia, ib);
    auto rank = [alphabetic](QChar c) {
        const int low5 = c.unicode() & 31;
        return alphabetic ? low5 : int(GroupRank[low5]);
    };
    const int ra = rank(ia[0]);
    const int rb = rank(ib[0]);
    if (ra != rb)
        return ra - rb;
    if (ia.size() != ib.size())
        return int(ia.size() - ib.size());
    return CompareNoCase(ia, ib);
}

RParamSortKey ParamSortKeyOf(const TInvParam* param, bool alphabetic) {
    // From the top: a bit for a non-empty identifier, a bit for a long one;
    // for a short one the rank of its first character (5 bits), its length
    // (3 bits) and, below ParamSortKeyShift, its characters folded as
    // CompareNoCase folds them, 7 bits each (exact for ASCII only).
    static_assert(LongIdentLength <= 8 && 7 * (LongIdentLength - 1) <= ParamSortKeyShift);
    const QStringView ident = param ? QStringView(param->Desc().Ident) : QStringView();
    RParamSortKey key;
    if (ident.isEmpty()) {
        key.Exact = true; // all empty identifiers are equal
        return key;
    }
    key.Key = quint64(1) << 63;
    if (ident.size() >= LongIdentLength) {
        key.Key |= quint64(1) << 62;
        return key;
    }
    const int low5 = ident[0].unicode() & 31;
    const quint64 rank = alphabetic ? quint64(low5) : quint64(GroupRank[low5]);
    key.Key |= rank << (ParamSortKeyShift + 8) | quint64(ident.size()) << (ParamSortKeyShift + 5);
    quint64 chars = 0;
    bool ascii = true;
    for (qsizetype i = 0; i < ident.size(); ++i) {
        const char16_t c = ident[i].unicode();
        ascii = ascii && c < 0x80;
        chars |= quint64(FoldAscii(c) & 0x7F) << (7 * (LongIdentLength - 2 - i));
    }
    if (ascii)
        key.Key |= chars;
    key.Exact = ascii;
    return key;
}

QString ParamIdentOrDash(const TInvParam* param) {
    return param ? param->Desc().Ident : QStringLiteral("-");
}

void AddParamOnce(TInvParam* param, QList<TInvParam*>& list) {
    if (param && !list.contains(param))
        list.append(param);
}
