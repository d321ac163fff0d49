#include "common/Settings.h"

#include "common/StartupGlobals.h"

#include <QDebug>
#include <QSettings>
#include <QtEndian>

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

// Writes the entry's current value in the form the value's kind gives.
void WriteStored(QSettings& store, const QString& name, const RSettingDescriptor& e) {
    if (StoredAsArray(e, e.Value))
        store.setValue(name, TSettings::ArrayToBytes(e.Value.value<TSettingArray>()));
    else if (e.Id > 0 ? IsText(e.Value) : !IsNumericSetting(e.Value))
        store.setValue(name, e.Value.toString());
    else
        store.setValue(name, e.Value.toInt());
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

// The control name of a dialog entry that holds the option; empty when the
// option is not stored in the entries' group.
QString EntryNameOf(const ROptionRow& row) {
    const QString name = StoredName(row);
    const QString prefix = kEntryGroup + QLatin1Char('/');
    return name.startsWith(prefix) ? name.mid(prefix.size()) : QString();
}

QVariant OptionDefault(const ROptionRow& row) {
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
    }
    return {};
}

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
    }
    return value;
}

QString GroupKey(const QString& group, const QString& name) {
    return name.isEmpty() ? group : group + QLatin1Char('/') + name;
}

} // namespace

TSettings::TSettings(QObject* parent) : QObject(parent) {}

TSettings::~TSettings() = default;

std::unique_ptr<QSettings> TSettings::OpenUser() const {
    if (m_userFile.isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
    return std::make_unique<QSettings>(m_userFile, QSettings::IniFormat);
}

void TSettings::SetUserFile(const QString& fileName) {
    const QList<QVariant> before = OptionSnapshot();
    m_userFile = fileName;
    NotifyChanges(before);
}

QString TSettings::UserFileName() const { return OpenUser()->fileName(); }

bool TSettings::UserLayerWritable() const { return OpenUser()->isWritable(); }

void TSettings::SetMachineFile(const QString& fileName) {
    const QList<QVariant> before = OptionSnapshot();
    m_machine = fileName.isEmpty() ? TConfigFile() : TConfigFile::Read(fileName);
    NotifyChanges(before);
}

QVariant TSettings::OptionFrom(const QSettings& user, TOptionKey key) const {
    const ROptionRow& row = OptionSpec(key);
    if (const auto kept = m_sessionOnly.constFind(key); kept != m_sessionOnly.constEnd())
        return *kept;
    // Once loaded, the dialog's entry holds the user's current choice.
    if (const QString control = EntryNameOf(row); m_loaded && !control.isEmpty())
        for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
            if (it->Id == 0 && it->ControlName == control)
                if (const auto v = AsOptionType(row.Type, it->Value))
                    return *v;
    if (const QString name = StoredName(row); !name.isEmpty() && user.contains(name))
        if (const auto v = AsOptionType(row.Type, user.value(name)))
            return *v;
    if (row.MachineName) {
        const QString name = QString::fromLatin1(row.MachineName);
        if (m_machine.Contains(kMachineSection, name))
            if (const auto v = AsOptionType(row.Type, m_machine.Value(kMachineSection, name)))
                return *v;
    }
    return OptionDefault(row);
}

QVariant TSettings::Option(TOptionKey key) const {
    const auto user = OpenUser();
    return OptionFrom(*user, key);
}

void TSettings::SetOption(TOptionKey key, const QVariant& value) {
    const ROptionRow& row = OptionSpec(key);
    const QString name = StoredName(row);
    if (name.isEmpty())
        return;
    const QList<QVariant> before = OptionSnapshot();
    const QVariant stored = StoredForm(row.Type, value);
    if (ServiceInstanceMode) {
        m_sessionOnly[key] = AsOptionType(row.Type, stored).value_or(OptionDefault(row));
    } else {
        const auto user = OpenUser();
        user->setValue(name, stored);
        user->sync();
        if (user->status() != QSettings::NoError)
            qWarning().noquote() << "Option" << name << "not stored:" << SaveErrorText();
    }
    if (const QString control = EntryNameOf(row); !control.isEmpty())
        for (auto& e : m_entries)
            if (e.Id == 0 && e.ControlName == control)
                e.Value = InRange(e, IsNumericSetting(e.Default) ? QVariant(stored.toInt()) : stored);
    NotifyChanges(before);
}

QList<QVariant> TSettings::OptionSnapshot() const {
    const auto user = OpenUser();
    QList<QVariant> values;
    values.reserve(qsizetype(kOptionTable.size()));
    for (const ROptionRow& row : kOptionTable)
        values.append(OptionFrom(*user, row.Key));
    return values;
}

void TSettings::NotifyChanges(const QList<QVariant>& before) {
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
    OpenUser()->setValue(GroupKey(group, name), value);
}

void TSettings::SetStoredValues(const QString& group, const QMap<QString, QVariant>& values,
                                bool replaceGroup) {
    const auto user = OpenUser();
    if (replaceGroup)
        user->remove(group);
    user->beginGroup(group);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        user->setValue(it.key(), it.value());
    user->endGroup();
}

void TSettings::RemoveStored(const QString& group, const QString& name) {
    OpenUser()->remove(GroupKey(group, name));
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
    const QList<QVariant> before = OptionSnapshot();
    m_entries[index].Value = InRange(m_entries[index], value);
    NotifyChanges(before);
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
    const auto user = OpenUser();
    QSettings& store = *user;
    store.beginGroup(kEntryGroup);
    if (!store.isWritable()) {
        qWarning().noquote() << SaveErrorText();
        return false;
    }
    for (const auto& e : m_entries) {
        if (controlEntries && !e.ControlName.isEmpty() && e.Id == 0)
            WriteStored(store, e.ControlName, e);
        else if (idEntries && e.Id > 0)
            WriteStored(store, IdName(e.Id), e);
    }
    store.endGroup();
    store.sync();
    if (store.status() != QSettings::NoError) {
        qWarning().noquote() << SaveErrorText();
        return false;
    }
    return true;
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
    bool changed = false;
    for (auto& e : m_entries) {
        if (e.Id != id)
            continue;
        const QVariant v = InRange(e, value);
        if (e.Value.metaType() != v.metaType() || e.Value != v)
            changed = true;
        e.Value = v;
    }
    if (!changed || id < 0 || ServiceInstanceMode)
        return;
    const auto user = OpenUser();
    user->beginGroup(kEntryGroup);
    for (const auto& e : m_entries)
        if (e.Id == id)
            WriteStored(*user, IdName(id), e);
    user->endGroup();
    user->sync();
    if (user->status() != QSettings::NoError)
        qWarning().noquote() << "Setting" << id << "not stored:" << SaveErrorText();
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
    const QList<QVariant> before = OptionSnapshot();
    for (auto& e : m_entries)
        if (e.Id == 0 && e.ControlName == controlName)
            e.Value = InRange(e, value);
    NotifyChanges(before);
}
