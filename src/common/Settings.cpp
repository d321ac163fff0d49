#include "common/Settings.h"
#include "common/RegularFile.h"


#include <QCoreApplication>
#include <QDebug>
#include <QLockFile>
#include <QMetaMethod>
#include <QSettings>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <functional>

bool IsNumericSetting(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

namespace {

constexpr int MaxArrayElements = 250;

bool IsArray(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<TSettingArray>();
}

bool IsText(const QVariant& v) {
    return v.metaType().id() == QMetaType::QString;
}

// An integer as stored: a number, or a text holding a decimal number.
std::optional<qint32> ReadInteger(const QVariant& v) {
    if (IsNumericSetting(v))
        return v.toInt();
    if (IsText(v)) {
        bool ok = false;
        const qint32 n = v.toString().toInt(&ok, 10);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// The entry is stored as bytes: its control is a list of column ids, or it
// is an array entry.
bool StoredAsArray(const RSettingDescriptor& e, const QVariant& kindSource) {
    return e.StoredAsArray || IsArray(kindSource);
}

// The stored value of an entry, read in the form its default gives.
std::optional<QVariant> ReadStored(const QSettings& store, const QString& name,
                                   const RSettingDescriptor& e) {
    if (!store.contains(name))
        return std::nullopt;
    const QVariant raw = store.value(name);
    if (StoredAsArray(e, e.Default)) {
        if (raw.metaType().id() != QMetaType::QByteArray)
            return std::nullopt;
        const auto values = TSettings::BytesToArray(raw.toByteArray());
        if (!values)
            return std::nullopt;
        return QVariant::fromValue(*values);
    }
    // An id entry reads a text only for a text default, a control entry for
    // any default that is not a number.
    const bool readText = e.Id > 0 ? IsText(e.Default) : !IsNumericSetting(e.Default);
    if (readText) {
        if (!IsText(raw))
            return std::nullopt;
        return raw.toString();
    }
    const auto n = ReadInteger(raw);
    if (!n)
        return std::nullopt;
    return QVariant(*n);
}

// Whether the store holds the value as writing it would leave it: the same
// value, or, read back from the file, the text the file gives it there.
bool HoldsValue(const QSettings& store, const QString& name, const QVariant& value) {
    if (!store.contains(name))
        return false;
    const QVariant held = store.value(name);
    if (held.metaType() == value.metaType())
        return held == value;
    if (!IsText(held))
        return false;
    if (value.metaType().id() == QMetaType::Bool)
        return held.toString() == (value.toBool() ? QLatin1String("true") : QLatin1String("false"));
    return IsNumericSetting(value) && held.toString() == value.toString();
}

// Writes the value unless the store holds it already: any write has the
// whole file rewritten (and synced to disk) when the store syncs. Answers
// whether it wrote.
bool PutStored(QSettings& store, const QString& name, const QVariant& value) {
    if (HoldsValue(store, name, value))
        return false;
    store.setValue(name, value);
    return true;
}

// Writes the entry's current value in the form the value's kind gives;
// answers whether the store held another value.
bool WriteStored(QSettings& store, const QString& name, const RSettingDescriptor& e) {
    if (StoredAsArray(e, e.Value))
        return PutStored(store, name, TSettings::ArrayToBytes(e.Value.value<TSettingArray>()));
    if (e.Id > 0 ? IsText(e.Value) : !IsNumericSetting(e.Value))
        return PutStored(store, name, e.Value.toString());
    return PutStored(store, name, e.Value.toInt());
}

// The value an entry takes when set to `value`: an integer outside the
// entry's range is clamped to it.
QVariant InRange(const RSettingDescriptor& e, const QVariant& value) {
    if (!e.Range || !IsNumericSetting(value) || value.metaType().id() == QMetaType::Bool)
        return value;
    return QVariant(e.Range->Clamp(value.toInt()));
}

QString IdName(qint32 id) {
    return QStringLiteral("SettID%1").arg(id);
}

const QString kEntryGroup = QStringLiteral("Settings");
const QString kMachineSection = QStringLiteral("settings");

QString StoredName(const ROptionRow& row) {
    return row.StoredName ? QString::fromLatin1(row.StoredName) : QString();
}

// The name an entry row is stored under in group "Settings".
QString EntryName(const ROptionRow& row) {
    return row.Id > 0 ? IdName(row.Id) : QString::fromLatin1(row.Control);
}

template <size_t N>
QVariant ArrayValue(const std::array<qint32, N>& values) {
    return QVariant::fromValue(TSettingArray(values.begin(), values.end()));
}

constexpr auto kReportColumns = std::to_array<qint32>({0, 100, 15, 100, 4, 100, 5, 100, 2, 100, 3, 100, 1, 100});
// The parameter views' columns until the user moves one: the values with
// their range, the actual setting read from the drive, its unit and status.
constexpr auto kViewColumns =
    std::to_array<qint32>({0, 100, 15, 100, 2, 100, 3, 100, 4, 100, 5, 100, 10, 100, 6, 100});
constexpr auto kCheckedColumns = std::to_array<qint32>({3, 4, 74});

// A stored or given value in the option's type; nullopt when it cannot be
// read as one.
std::optional<QVariant> AsOptionType(TOptionType type, const QVariant& raw) {
    switch (type) {
    case TOptionType::Bool:
    case TOptionType::BoolAsInt:
        if (IsNumericSetting(raw))
            return QVariant(raw.toInt() != 0);
        if (IsText(raw))
            if (const auto b = TConfigFile::BooleanText(raw.toString()))
                return QVariant(*b);
        return std::nullopt;
    case TOptionType::Integer:
        if (const auto n = ReadInteger(raw))
            return QVariant(*n);
        return std::nullopt;
    case TOptionType::Text:
        if (IsText(raw) || IsNumericSetting(raw))
            return QVariant(raw.toString());
        return std::nullopt;
    case TOptionType::Bytes:
        if (raw.metaType().id() == QMetaType::QByteArray)
            return raw;
        return std::nullopt;
    case TOptionType::Array:
        if (IsArray(raw))
            return raw;
        return std::nullopt;
    case TOptionType::TextList:
        if (raw.metaType().id() == QMetaType::QStringList)
            return raw;
        return std::nullopt;
    }
    return std::nullopt;
}

// The form an option's value is written in.
QVariant StoredForm(TOptionType type, const QVariant& value) {
    switch (type) {
    case TOptionType::Bool:
        return QVariant(value.toBool());
    case TOptionType::BoolAsInt:
        return QVariant(value.toBool() ? 1 : 0);
    case TOptionType::Integer:
        return QVariant(value.toInt());
    case TOptionType::Text:
        return QVariant(value.toString());
    case TOptionType::Bytes:
        return QVariant(value.toByteArray());
    case TOptionType::Array:
    case TOptionType::TextList:
        return value;
    }
    return value;
}

// The name an indexed option's index was stored under by number.
QString NumberedName(const ROptionRow& row, qint32 index) {
    return QString::fromLatin1(row.StoredName) + QString::number(index);
}

// An indexed option as stored: a text for each index, "" where none is.
QStringList ReadIndexedTexts(const QSettings& user, const ROptionRow& row,
                             const std::function<QString(qint32)>& nameOf) {
    QStringList texts;
    texts.reserve(row.Max - row.Min + 1);
    for (qint32 i = row.Min; i <= row.Max; ++i) {
        const QVariant raw = user.value(nameOf(i));
        texts << (IsText(raw) || IsNumericSetting(raw) ? raw.toString() : QString());
    }
    return texts;
}

// The texts of an indexed option as set: one for each index, missing ones
// empty, extra ones dropped.
QStringList IndexedTexts(const ROptionRow& row, const QVariant& value) {
    const QStringList given = value.toStringList();
    QStringList texts;
    texts.reserve(row.Max - row.Min + 1);
    for (qint32 i = row.Min; i <= row.Max; ++i)
        texts << given.value(i - row.Min);
    return texts;
}

// A stored entry read as the row's entry would read it.
RSettingDescriptor ProbeEntry(const ROptionRow& row, const QVariant& def) {
    RSettingDescriptor e;
    e.Default = def;
    e.Id = row.Id;
    e.ControlName = row.Id > 0 ? QString() : QString::fromLatin1(row.Control);
    if (row.HasRange)
        e.Range = TSettingRange{row.Min, row.Max};
    return e;
}

QString GroupKey(const QString& group, const QString& name) {
    return name.isEmpty() ? group : group + QLatin1Char('/') + name;
}

// The option an entry holds; none for an entry outside the table.
std::optional<TOptionKey> KeyOfEntry(const RSettingDescriptor& e) {
    if (e.Id != 0)
        return OptionKeyOfId(e.Id);
    return OptionKeyOfControl(e.ControlName.toStdString());
}

} // namespace

QVariant OptionDefault(const ROptionRow& row, const TSettingDefaults& defaults) {
    switch (row.DefaultFrom) {
    case TOptionDefault::Constant:
        break;
    case TOptionDefault::ReportColumns:
        return ArrayValue(kReportColumns);
    case TOptionDefault::ViewColumns:
        return ArrayValue(kViewColumns);
    case TOptionDefault::CheckedColumns:
        return ArrayValue(kCheckedColumns);
    case TOptionDefault::PersonalFolder:
        return QVariant(defaults.PersonalFolder);
    case TOptionDefault::UserDataFolder:
        return QVariant(defaults.UserDataFolder);
    case TOptionDefault::FloatingTop:
        return QVariant(defaults.FloatingTop);
    case TOptionDefault::FloatingLeft:
        return QVariant(defaults.FloatingLeft);
    case TOptionDefault::BottomDock:
        return QVariant(defaults.BottomDockName);
    case TOptionDefault::WindowColour:
        return QVariant(defaults.WindowColour);
    }
    switch (row.Type) {
    case TOptionType::Bool:
    case TOptionType::BoolAsInt:
        return QVariant(row.Default != 0);
    case TOptionType::Integer:
        return QVariant(row.Default);
    case TOptionType::Text:
        return QVariant(QString::fromLatin1(row.TextDefault));
    case TOptionType::Bytes:
        return QVariant(QByteArray());
    case TOptionType::Array:
        return QVariant::fromValue(TSettingArray());
    case TOptionType::TextList:
        return QVariant(QStringList(qsizetype(qMax(0, row.Max - row.Min + 1)), QString()));
    }
    return {};
}

namespace {
// Removes the copies that saves of the store's file left when they were
// killed, under the lock the store's own saves take (another program
// saving the file at this moment keeps its copy).
void ClearKilledSaves(const QString& fileName) {
    // The lock writes its file and syncs it to disk: taken only when there
    // is something to clear.
    if (!HasSaveLeftovers(fileName))
        return;
    QLockFile lock(fileName + QStringLiteral(".lock"));
    if (lock.tryLock(500))
        RemoveSaveLeftovers(fileName);
}
} // namespace

TSettings::TSettings(QObject* parent) : QObject(parent) {}

TSettings::~TSettings() { Flush(); }

QSettings* TSettings::OpenUser() const {
    // One open configuration for reading and writing: every further one
    // would write out what this one holds unwritten.
    if (!m_user) {
        if (m_userFile.isEmpty())
            m_user = std::make_unique<QSettings>(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        else
            m_user = std::make_unique<QSettings>(m_userFile, QSettings::IniFormat);
    }
    return m_user.get();
}

QSettings* TSettings::OpenForWriting() {
    QSettings* user = OpenUser();
    // With nothing of this store waiting to be written, the file as it is
    // now (another program may have changed it; a sync of unchanged values
    // only looks at the file's size and time) is what a value is compared
    // with before it is written.
    if (!m_syncPending)
        user->sync();
    return user;
}

void TSettings::Written() {
    // What one turn of the event loop sets is written in one go when the
    // turn ends (the configuration file is rewritten as a whole each time);
    // without an event loop, at once.
    if (m_syncPending)
        return;
    if (!QCoreApplication::instance() || thread() != QThread::currentThread()) {
        Flush();
        return;
    }
    m_syncPending = true;
    QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
}

bool TSettings::Flush() {
    m_syncPending = false;
    if (!m_user)
        return true;
    m_user->sync();
    if (m_user->status() != QSettings::NoError) {
        qWarning().noquote() << "Settings not stored:" << SaveErrorText();
        return false;
    }
    return true;
}

void TSettings::SetUserFile(const QString& fileName) {
    const QList<QVariant> before = OptionSnapshot();
    Flush();
    m_user.reset();
    m_userFile = fileName;
    MoveNumberedTexts();
    NotifyChanges(before);
}

QString TSettings::UserFileName() const { return OpenUser()->fileName(); }

bool TSettings::UserLayerWritable() const { return OpenUser()->isWritable(); }

void TSettings::SetMachineFile(const QString& fileName) {
    const QList<QVariant> before = OptionSnapshot();
    m_machine = fileName.isEmpty() ? TConfigFile() : TConfigFile::Read(fileName);
    NotifyChanges(before);
}

const RSettingDescriptor* TSettings::EntryOf(const ROptionRow& row) const {
    if (row.Storage != TOptionStorage::Entry)
        return nullptr;
    if (row.Id > 0) {
        for (const auto& e : m_entries)
            if (e.Id == row.Id)
                return &e;
        return nullptr;
    }
    const QString control = QString::fromLatin1(row.Control);
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        if (it->Id == 0 && it->ControlName == control)
            return &*it;
    return nullptr;
}

QVariant TSettings::Default(TOptionKey key) const {
    const ROptionRow& row = OptionSpec(key);
    if (const RSettingDescriptor* e = EntryOf(row))
        return e->Default;
    return OptionDefault(row, m_defaults);
}

QVariant TSettings::OptionFrom(const QSettings& user, TOptionKey key) const {
    const ROptionRow& row = OptionSpec(key);
    if (const auto kept = m_sessionOnly.constFind(key); kept != m_sessionOnly.constEnd())
        return *kept;
    if (row.Storage == TOptionStorage::Entry) {
        const RSettingDescriptor* e = EntryOf(row);
        // A registered entry holds integer 0 until it is loaded or set; until
        // then the user's configuration tells its value.
        const bool placeholder = e && !m_loaded && e->Value.metaType().id() == QMetaType::Int && e->Value.toInt() == 0;
        QVariant value;
        if (e && !placeholder) {
            value = e->Value;
        } else {
            // Not loaded yet: what the user's configuration holds.
            const RSettingDescriptor probe = ProbeEntry(row, e ? e->Default : OptionDefault(row, m_defaults));
            const auto stored = ReadStored(user, kEntryGroup + QLatin1Char('/') + EntryName(row), probe);
            value = stored && !(probe.Range && IsNumericSetting(*stored) && !probe.Range->Contains(stored->toInt()))
                        ? *stored
                        : probe.Default;
        }
        return AsOptionType(row.Type, value).value_or(value);
    }
    if (row.Storage == TOptionStorage::Indexed)
        return ReadIndexed(user, row);
    if (const QString name = StoredName(row); !name.isEmpty() && user.contains(name))
        if (const auto v = AsOptionType(row.Type, user.value(name)))
            return *v;
    if (row.MachineName) {
        const QString name = QString::fromLatin1(row.MachineName);
        if (m_machine.Contains(kMachineSection, name))
            if (const auto v = AsOptionType(row.Type, m_machine.Value(kMachineSection, name)))
                return *v;
    }
    return OptionDefault(row, m_defaults);
}

QString TSettings::IndexedName(const ROptionRow& row, qint32 index) const {
    if (m_indexNames.size() == row.Max - row.Min + 1)
        return QString::fromLatin1(row.StoredName) + m_indexNames.at(index - row.Min);
    return NumberedName(row, index);
}

QStringList TSettings::ReadIndexed(const QSettings& user, const ROptionRow& row) const {
    return ReadIndexedTexts(user, row, [&](qint32 i) { return IndexedName(row, i); });
}

void TSettings::SetIndexNames(const QStringList& names) {
    m_indexNames = names;
    MoveNumberedTexts();
}

void TSettings::MoveNumberedTexts() {
    if (m_sessionOnlyMode || m_indexNames.isEmpty())
        return;
    const auto user = OpenUser();
    bool moved = false;
    for (const ROptionRow& row : kOptionTable) {
        if (row.Storage != TOptionStorage::Indexed || m_indexNames.size() != row.Max - row.Min + 1)
            continue;
        for (qint32 i = row.Min; i <= row.Max; ++i) {
            const QString old = NumberedName(row, i);
            const QString named = IndexedName(row, i);
            if (old == named || !user->contains(old))
                continue;
            if (!user->contains(named))
                user->setValue(named, user->value(old));
            user->remove(old);
            moved = true;
        }
    }
    if (!moved)
        return;
    user->sync();
    if (user->status() != QSettings::NoError)
        qWarning().noquote() << "Layouts not moved to their model names:" << SaveErrorText();
}

QVariant TSettings::Option(TOptionKey key) const {
    // A loaded entry holds its value: the user's configuration is not opened,
    // so that what is asked often (a grid's cells ask for the read-only
    // mode) stays cheap.
    if (const ROptionRow& row = OptionSpec(key); m_loaded && row.Storage == TOptionStorage::Entry &&
                                                 !m_sessionOnly.contains(key))
        if (const RSettingDescriptor* e = EntryOf(row))
            return AsOptionType(row.Type, e->Value).value_or(e->Value);
    const auto user = OpenUser();
    return OptionFrom(*user, key);
}

bool TSettings::IsStored(TOptionKey key) const {
    const ROptionRow& row = OptionSpec(key);
    if (row.Storage == TOptionStorage::Indexed) {
        const auto user = OpenUser();
        for (qint32 i = row.Min; i <= row.Max; ++i)
            if (user->contains(IndexedName(row, i)))
                return true;
        return false;
    }
    const QString name =
        row.Storage == TOptionStorage::Entry ? kEntryGroup + QLatin1Char('/') + EntryName(row) : StoredName(row);
    return !name.isEmpty() && OpenUser()->contains(name);
}

bool TSettings::IsRegistered(TOptionKey key) const {
    const ROptionRow& row = OptionSpec(key);
    return row.Storage != TOptionStorage::Entry || EntryOf(row);
}

std::optional<QVariant> TSettings::StoredOption(TOptionKey key) const {
    const ROptionRow& row = OptionSpec(key);
    if (row.Storage != TOptionStorage::Direct || !row.StoredName)
        return IsStored(key) ? std::optional<QVariant>(Option(key)) : std::nullopt;
    if (const auto kept = m_sessionOnly.constFind(key); kept != m_sessionOnly.constEnd())
        return *kept;
    const auto user = OpenUser();
    const QString name = StoredName(row);
    if (!user->contains(name))
        return std::nullopt;
    return AsOptionType(row.Type, user->value(name));
}

void TSettings::RegisterOptions(const TSettingDefaults& defaults) {
    m_defaults = defaults;
    for (const ROptionRow& row : kOptionTable) {
        if (row.Storage != TOptionStorage::Entry)
            continue;
        std::optional<TSettingRange> range;
        if (row.HasRange)
            range = TSettingRange{row.Min, row.Max};
        const QVariant value = OptionDefault(row, defaults);
        if (row.Id == 0)
            AddNamed(QString::fromLatin1(row.Control), value, range);
        else
            AddId(row.Id, value, range);
    }
}

void TSettings::NotifyChange(TOptionKey key, const QVariant& before) {
    const QVariant after = Option(key);
    if (after.metaType() != before.metaType() || after != before)
        emit changed(key);
}

void TSettings::SetOption(TOptionKey key, const QVariant& value) {
    const ROptionRow& row = OptionSpec(key);
    const QVariant before = Option(key);
    if (row.Storage == TOptionStorage::Entry) {
        if (EntryOf(row)) {
            // SetValue and SetByName tell the change themselves.
            if (row.Id > 0)
                SetValue(row.Id, value);
            else
                SetByName(QString::fromLatin1(row.Control), value);
            return;
        }
        RSettingDescriptor e = ProbeEntry(row, OptionDefault(row, m_defaults));
        e.Value = InRange(e, IsNumericSetting(e.Default) && !IsArray(value) ? QVariant(value.toInt()) : value);
        if (m_sessionOnlyMode) {
            m_sessionOnly[key] = AsOptionType(row.Type, e.Value).value_or(e.Value);
        } else {
            const auto user = OpenForWriting();
            user->beginGroup(kEntryGroup);
            const bool wrote = WriteStored(*user, EntryName(row), e);
            user->endGroup();
            if (wrote)
                Written();
        }
        NotifyChange(key, before);
        return;
    }
    if (row.Storage == TOptionStorage::Indexed) {
        const QStringList texts = IndexedTexts(row, value);
        if (m_sessionOnlyMode) {
            m_sessionOnly[key] = texts;
        } else {
            const auto user = OpenForWriting();
            bool wrote = false;
            for (qint32 i = row.Min; i <= row.Max; ++i)
                wrote = PutStored(*user, IndexedName(row, i), texts[i - row.Min]) || wrote;
            if (wrote)
                Written();
        }
        NotifyChange(key, before);
        return;
    }
    const QString name = StoredName(row);
    if (name.isEmpty())
        return;
    const QVariant stored = StoredForm(row.Type, value);
    if (!m_sessionOnlyMode)
        m_sessionOnly.remove(key); // a session value ends with the stored one
    if (m_sessionOnlyMode) {
        m_sessionOnly[key] = AsOptionType(row.Type, stored).value_or(OptionDefault(row, m_defaults));
    } else if (PutStored(*OpenForWriting(), name, stored)) {
        Written();
    }
    NotifyChange(key, before);
}

void TSettings::SetSessionValue(TOptionKey key, const QVariant& value) {
    const ROptionRow& row = OptionSpec(key);
    if (row.Storage != TOptionStorage::Direct)
        return;
    const QVariant before = Option(key);
    m_sessionOnly[key] = AsOptionType(row.Type, StoredForm(row.Type, value)).value_or(OptionDefault(row, m_defaults));
    NotifyChange(key, before);
}

QList<QVariant> TSettings::OptionSnapshot() const {
    // Nobody to tell of a change (a store being set up): nothing to compare.
    if (!isSignalConnected(QMetaMethod::fromSignal(&TSettings::changed)))
        return {};
    const auto user = OpenUser();
    QList<QVariant> values;
    values.reserve(qsizetype(kOptionTable.size()));
    for (const ROptionRow& row : kOptionTable)
        values.append(OptionFrom(*user, row.Key));
    return values;
}

void TSettings::NotifyChanges(const QList<QVariant>& before) {
    if (before.isEmpty())
        return;
    const QList<QVariant> after = OptionSnapshot();
    for (qsizetype i = 0; i < after.size(); ++i)
        if (before.value(i) != after[i])
            emit changed(kOptionTable[size_t(i)].Key);
}

QVariant TSettings::StoredValue(const QString& group, const QString& name) const {
    return OpenUser()->value(GroupKey(group, name));
}

bool TSettings::ContainsStored(const QString& group, const QString& name) const {
    return OpenUser()->contains(GroupKey(group, name));
}

QMap<QString, QVariant> TSettings::StoredGroup(const QString& group) const {
    const auto user = OpenUser();
    user->beginGroup(group);
    QMap<QString, QVariant> values;
    for (const QString& key : user->childKeys())
        values.insert(key, user->value(key));
    user->endGroup();
    return values;
}

void TSettings::SetStoredValue(const QString& group, const QString& name, const QVariant& value) {
    if (PutStored(*OpenForWriting(), GroupKey(group, name), value))
        Written();
}

void TSettings::SetStoredValues(const QString& group, const QMap<QString, QVariant>& values,
                                bool replaceGroup) {
    const auto user = OpenForWriting();
    user->beginGroup(group);
    // A group that holds exactly these values already is left as it is.
    bool same = !replaceGroup || user->childGroups().isEmpty();
    if (same && replaceGroup) {
        const QStringList held = user->childKeys();
        same = held.size() == values.size() &&
               std::all_of(held.cbegin(), held.cend(), [&](const QString& k) { return values.contains(k); });
    }
    for (auto it = values.cbegin(); it != values.cend() && same; ++it)
        same = HoldsValue(*user, it.key(), it.value());
    user->endGroup();
    if (same)
        return;
    if (replaceGroup)
        user->remove(group);
    user->beginGroup(group);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        PutStored(*user, it.key(), it.value());
    user->endGroup();
    Written();
}

void TSettings::RemoveStored(const QString& group, const QString& name) {
    OpenUser()->remove(GroupKey(group, name));
    Written();
}

bool TSettings::IsStored(qint32 id) const {
    return OpenUser()->contains(GroupKey(kEntryGroup, IdName(id)));
}

QString TSettings::SaveErrorText() {
    return QStringLiteral(
        "Unable to modify system registry, please log on with administrator rights");
}

QByteArray TSettings::ArrayToBytes(const TSettingArray& values) {
    const qsizetype count = qMin<qsizetype>(values.size(), MaxArrayElements);
    if (values.size() > MaxArrayElements)
        qWarning("Setting array of %d elements cut to %d", int(values.size()), MaxArrayElements);
    QByteArray bytes(count * 4, '\0');
    for (qsizetype i = 0; i < count; ++i)
        qToBigEndian<qint32>(values[i], bytes.data() + i * 4);
    return bytes;
}

std::optional<TSettingArray> TSettings::BytesToArray(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() % 4 != 0 || bytes.size() > MaxArrayElements * 4)
        return std::nullopt;
    TSettingArray values;
    values.reserve(bytes.size() / 4);
    for (qsizetype i = 0; i < bytes.size(); i += 4)
        values.append(qFromBigEndian<qint32>(bytes.constData() + i));
    return values;
}

int TSettings::AddControl(const QString& controlName, const QVariant& defaultValue,
                          bool storedAsArray) {
    RSettingDescriptor e;
    e.Default = defaultValue;
    e.Value = 0;
    e.ControlName = controlName;
    e.StoredAsArray = storedAsArray;
    if (e.ControlName.isEmpty())
        qWarning("A setting bound to a control without object name is never stored");
    m_entries.append(e);
    return int(m_entries.size()) - 1;
}

void TSettings::SetEntryValue(int index, const QVariant& value) {
    if (index < 0 || index >= m_entries.size())
        return;
    const auto key = KeyOfEntry(m_entries[index]);
    const QVariant before = key ? Option(*key) : QVariant();
    m_entries[index].Value = InRange(m_entries[index], value);
    if (key)
        NotifyChange(*key, before);
}

void TSettings::AddId(qint32 id, const QVariant& defaultValue, std::optional<TSettingRange> range) {
    RSettingDescriptor e;
    e.Default = defaultValue;
    e.Id = id;
    e.Value = 0;
    e.Range = range;
    m_entries.append(e);
}

void TSettings::AddNamed(const QString& controlName, const QVariant& defaultValue,
                         std::optional<TSettingRange> range) {
    RSettingDescriptor e;
    e.Default = defaultValue;
    e.Value = 0;
    e.ControlName = controlName;
    e.Range = range;
    m_entries.append(e);
}

void TSettings::Load() {
    const QList<QVariant> before = OptionSnapshot();
    m_refused.clear();
    for (auto& e : m_entries)
        e.Value = e.Default;
    const auto user = OpenUser();
    // A start clears what a save of the store left when it was killed.
    ClearKilledSaves(user->fileName());
    // The file as it is now (another program may have changed it).
    Flush();
    user->beginGroup(kEntryGroup);
    for (auto& e : m_entries) {
        QString name;
        if (e.Id > 0)
            name = IdName(e.Id);
        else if (!e.ControlName.isEmpty())
            name = e.ControlName;
        else
            continue;
        const auto v = ReadStored(*user, name, e);
        if (!v)
            continue;
        if (e.Range && IsNumericSetting(*v) && !e.Range->Contains(v->toInt())) {
            m_refused.append(name);
            continue;
        }
        e.Value = *v;
    }
    user->endGroup();
    m_loaded = true;
    NotifyChanges(before);
}

bool TSettings::Save(bool controlEntries, bool idEntries) {
    QSettings& store = *OpenUser();
    // A save clears what a save of the store left when it was killed.
    ClearKilledSaves(store.fileName());
    if (!store.isWritable()) {
        qWarning().noquote() << SaveErrorText();
        return false;
    }
    // Values are written where the file as it is now (another program may
    // have changed it) holds others.
    Flush();
    store.beginGroup(kEntryGroup);
    for (const auto& e : m_entries) {
        if (controlEntries && !e.ControlName.isEmpty() && e.Id == 0)
            WriteStored(store, e.ControlName, e);
        else if (idEntries && e.Id > 0)
            WriteStored(store, IdName(e.Id), e);
    }
    store.endGroup();
    // A save is written now: its caller tells the user when it failed.
    return Flush();
}

QVariant TSettings::GetValue(qint32 id) const {
    for (const auto& e : m_entries)
        if (e.Id == id && e.Id != 0)
            return e.Value;
    return 0;
}

QVariant TSettings::GetDefault(qint32 id) const {
    for (const auto& e : m_entries)
        if (e.Id == id && e.Id != 0)
            return e.Default;
    return 0;
}

void TSettings::SetValue(qint32 id, const QVariant& value) {
    if (id == 0)
        return;
    const auto key = OptionKeyOfId(id);
    const QVariant before = key ? Option(*key) : QVariant();
    SetIdValue(id, value);
    if (key)
        NotifyChange(*key, before);
}

void TSettings::SetIdValue(qint32 id, const QVariant& value) {
    bool changed = false;
    for (auto& e : m_entries) {
        if (e.Id != id)
            continue;
        const QVariant v = InRange(e, value);
        if (e.Value.metaType() != v.metaType() || e.Value != v)
            changed = true;
        e.Value = v;
    }
    if (!changed || id < 0 || m_sessionOnlyMode)
        return;
    const auto user = OpenForWriting();
    user->beginGroup(kEntryGroup);
    bool wrote = false;
    for (const auto& e : m_entries)
        if (e.Id == id)
            wrote = WriteStored(*user, IdName(id), e) || wrote;
    user->endGroup();
    if (wrote)
        Written();
}

QVariant TSettings::GetByName(const QString& controlName) const {
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        if (it->Id == 0 && !controlName.isEmpty() && it->ControlName == controlName)
            return it->Value;
    return 0;
}

void TSettings::SetByName(const QString& controlName, const QVariant& value) {
    if (controlName.isEmpty())
        return;
    const auto key = OptionKeyOfControl(controlName.toStdString());
    const QVariant before = key ? Option(*key) : QVariant();
    for (auto& e : m_entries)
        if (e.Id == 0 && e.ControlName == controlName)
            e.Value = InRange(e, value);
    if (key)
        NotifyChange(*key, before);
}
