#pragma once

// The store of user options. Each entry has a default and a current value and
// is addressed by a numeric id or by the name of the dialog control it is
// bound to. The values live in the user's configuration (organization
// "Veltrona", application "Quorvel", group "Settings"): an id entry under
// "SettID" + id, a control entry under the control's object name.
//
// Value kinds: an integer (also Booleans, colours and indexes), a Boolean, a
// text, or an array of integers (TSettingArray). Integers and Booleans are
// stored as integers, texts as texts, arrays as bytes: each element a
// big-endian signed 32-bit integer, at most 250 elements.
//
// This is a plain store: copying values between entries and the dialog's
// widgets is the GUI layer's (common/ui/SettingsControls.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

using TSettingArray = QList<qint32>;

// A value of a kind stored as an integer: a number or a Boolean.
bool IsNumericSetting(const QVariant& value);

// The values an integer entry may take, both ends included.
struct TSettingRange {
    qint32 Min = 0;
    qint32 Max = 0;
    bool Contains(qint32 v) const { return v >= Min && v <= Max; }
    qint32 Clamp(qint32 v) const { return v < Min ? Min : v > Max ? Max : v; }
};

struct RSettingDescriptor {
    QVariant Default;
    qint32 Id = 0; // 0 for a control-bound entry
    QVariant Value;
    QString ControlName; // a control entry's stored name: its control's object name
    bool StoredAsArray = false; // the control shows a list of column ids
    // Integer entries only: a stored value outside is refused when loading
    // (the default stays), a value set outside is clamped.
    std::optional<TSettingRange> Range;
};

class TSettings {
public:
    TSettings() = default;

    // Appends an entry for the control of that object name; its value is
    // integer 0 until loaded. Returns the entry's index.
    int AddControl(const QString& controlName, const QVariant& defaultValue,
                   bool storedAsArray = false);
    // Appends an id entry; its value is integer 0 until loaded. Ids are not
    // checked for uniqueness.
    void AddId(qint32 id, const QVariant& defaultValue, std::optional<TSettingRange> range = {});
    // Appends an entry stored under a control's name, before (or without) the
    // control: the window that shows the control binds it by that name.
    void AddNamed(const QString& controlName, const QVariant& defaultValue,
                  std::optional<TSettingRange> range = {});

    // Every value := its default, then the stored values replace them. A value
    // that is missing or cannot be read as the default's kind leaves its
    // entry at the default. A Boolean found stored comes back as an integer.
    void Load();
    // Writes the selected entries. False when the store cannot be written;
    // SaveErrorText() then says what the user is shown.
    bool Save(bool controlEntries, bool idEntries);
    bool SaveControlValues() { return Save(true, false); }
    bool SaveIdValues() { return Save(false, true); }
    static QString SaveErrorText();

    // The first entry with the id; integer 0 when there is none.
    QVariant GetValue(qint32 id) const;
    QVariant GetDefault(qint32 id) const;
    // Sets every entry with the id. A change is written to the store at once
    // (outside the service instance, which keeps its options unchanged), so
    // that an instance that ends without its closing steps loses nothing.
    void SetValue(qint32 id, const QVariant& value);

    // The last entry stored under the control name; integer 0 when none.
    QVariant GetByName(const QString& controlName) const;
    // Sets every entry stored under the control name (in memory).
    void SetByName(const QString& controlName, const QVariant& value);

    // The value names whose stored value the last Load refused because it
    // lay outside the entry's range.
    const QStringList& RefusedByLoad() const { return m_refused; }

    const QList<RSettingDescriptor>& Entries() const { return m_entries; }
    // Sets the entry at the index (in memory); nothing for an index out of range.
    void SetEntryValue(int index, const QVariant& value);

    // The stored form of an array, and back: std::nullopt unless the size is
    // a positive multiple of 4 and no more than 1000 bytes.
    static QByteArray ArrayToBytes(const TSettingArray& values);
    static std::optional<TSettingArray> BytesToArray(const QByteArray& bytes);

private:
    QList<RSettingDescriptor> m_entries;
    QStringList m_refused;
};
