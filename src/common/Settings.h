#pragma once

// The store of user options. Each entry has a default and a current value and
// is addressed by a numeric id or by the dialog control it is bound to. The
// values live in the user's configuration (organization "Veltrona",
// application "Quorvel", group "Settings"): an id entry under "SettID" + id,
// a control entry under the control's object name.
//
// Value kinds: an integer (also Booleans, colours and indexes), a Boolean, a
// text, or an array of integers (TSettingArray). Integers and Booleans are
// stored as integers, texts as texts, arrays as bytes: each element a
// big-endian signed 32-bit integer, at most 250 elements.
//
// Controls are bound without knowing their widget class: a control is a
// QObject with an object name and a user property (QMetaProperty USER), and
// its kind follows from its properties:
//   - a user property of type QList<int>: a list of column ids (the list view
//     of the settings dialog shows one item per id);
//   - a user property named "checked": a check box;
//   - properties "currentIndex" and "currentText": a combo box;
//   - any other user property: an edit, read and written as text.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

using TSettingArray = QList<qint32>;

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
    QPointer<QObject> Control;
    QString ControlName; // the control's object name when it was bound
    // Integer entries only: a stored value outside is refused when loading
    // (the default stays), a value set outside is clamped.
    std::optional<TSettingRange> Range;
};

class TSettings {
public:
    TSettings() = default;

    // Appends an entry bound to a control; its value is integer 0 until loaded.
    void AddControl(QObject* control, const QVariant& defaultValue);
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

    void ControlsToValues();
    void ValuesToControls();

    // The first entry with the id; integer 0 when there is none.
    QVariant GetValue(qint32 id) const;
    QVariant GetDefault(qint32 id) const;
    // Sets every entry with the id. A change is written to the store at once
    // (outside the service instance, which keeps its options unchanged), so
    // that an instance that ends without its closing steps loses nothing.
    void SetValue(qint32 id, const QVariant& value);

    // The last entry bound to the control; integer 0 when there is none.
    QVariant GetByControl(const QObject* control) const;
    // Sets every entry bound to the control (in memory).
    void SetByControl(const QObject* control, const QVariant& value);
    // The last entry stored under the control name; integer 0 when none.
    QVariant GetByName(const QString& controlName) const;
    // Sets every entry stored under the control name (in memory).
    void SetByName(const QString& controlName, const QVariant& value);

    // The value names whose stored value the last Load refused because it
    // lay outside the entry's range.
    const QStringList& RefusedByLoad() const { return m_refused; }

    const QList<RSettingDescriptor>& Entries() const { return m_entries; }

    // The stored form of an array, and back: std::nullopt unless the size is
    // a positive multiple of 4 and no more than 1000 bytes.
    static QByteArray ArrayToBytes(const TSettingArray& values);
    static std::optional<TSettingArray> BytesToArray(const QByteArray& bytes);

private:
    QList<RSettingDescriptor> m_entries;
    QStringList m_refused;
};
