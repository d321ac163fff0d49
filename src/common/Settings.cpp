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

// The user's settings, opened at the group of the options.
struct TStore {
    QSettings settings{QStringLiteral("Veltrona"), QStringLiteral("Quorvel")};
    TStore() { settings.beginGroup(QStringLiteral("Settings")); }
};

} // namespace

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
    if (index >= 0 && index < m_entries.size())
        m_entries[index].Value = InRange(m_entries[index], value);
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
    m_refused.clear();
    for (auto& e : m_entries)
        e.Value = e.Default;
    TStore store;
    for (auto& e : m_entries) {
        QString name;
        if (e.Id > 0)
            name = IdName(e.Id);
        else if (!e.ControlName.isEmpty())
            name = e.ControlName;
        else
            continue;
        const auto v = ReadStored(store.settings, name, e);
        if (!v)
            continue;
        if (e.Range && IsNumericSetting(*v) && !e.Range->Contains(v->toInt())) {
            m_refused.append(name);
            continue;
        }
        e.Value = *v;
    }
}

bool TSettings::Save(bool controlEntries, bool idEntries) {
    TStore store;
    if (!store.settings.isWritable()) {
        qWarning().noquote() << SaveErrorText();
        return false;
    }
    for (const auto& e : m_entries) {
        if (controlEntries && !e.ControlName.isEmpty() && e.Id == 0)
            WriteStored(store.settings, e.ControlName, e);
        else if (idEntries && e.Id > 0)
            WriteStored(store.settings, IdName(e.Id), e);
    }
    store.settings.sync();
    if (store.settings.status() != QSettings::NoError) {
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
    TStore store;
    for (const auto& e : m_entries)
        if (e.Id == id)
            WriteStored(store.settings, IdName(id), e);
    store.settings.sync();
    if (store.settings.status() != QSettings::NoError)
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
    for (auto& e : m_entries)
        if (e.Id == 0 && e.ControlName == controlName)
            e.Value = InRange(e, value);
}
