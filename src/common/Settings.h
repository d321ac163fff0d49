#pragma once

// The program's settings store: the only code that opens the user's
// configuration (organization "Veltrona", application "Quorvel", or a file
// given to it) and the machine-wide option file.
//
// It holds three kinds of values:
//  - the typed options of common/OptionKeys.h, each read from the user's
//    configuration, else the machine-wide file (read only), else its
//    default; changed(key) is emitted whenever the value a key reads changes;
//  - the entries of the settings dialog and of the program's numbered
//    options, registered by their owner and loaded and saved as a whole
//    (below);
//  - records whose names are made at run time (the recent-file list, the
//    window's place, the serial port map), read and written by group.
// Several stores may be open on the same files; each emits only its own
// changes.
//
// Entries have a default and a current value and are addressed by a numeric
// id or by the name of the dialog control they are bound to. They are stored
// in group "Settings": an id entry under "SettID" + id, a control entry under
// the control's object name.
//
// Value kinds: an integer (also Booleans, colours and indexes), a Boolean, a
// text, or an array of integers (TSettingArray). Integers and Booleans are
// stored as integers, texts as texts, arrays as bytes: each element a
// big-endian signed 32-bit integer, at most 250 elements.
//
// This is a plain store: copying values between entries and the dialog's
// widgets is the GUI layer's (common/ui/SettingsControls.h).

#include "common/ConfigFile.h"
#include "common/OptionKeys.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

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

class TSettings : public QObject {
    Q_OBJECT
public:
    explicit TSettings(QObject* parent = nullptr);
    ~TSettings() override;

    // --- Where the values live
    // The user's configuration file; empty (the default): the user's own
    // configuration folder.
    void SetUserFile(const QString& fileName);
    QString UserFileName() const;
    // Whether the user's configuration can be written.
    bool UserLayerWritable() const;
    // The machine-wide option file, read at once; empty: none. A file that
    // is missing or does not parse gives no values.
    void SetMachineFile(const QString& fileName);
    const TConfigFile& MachineFile() const { return m_machine; }

    // --- Typed options
    QVariant Option(TOptionKey key) const;
    bool Flag(TOptionKey key) const { return Option(key).toBool(); }
    QString Text(TOptionKey key) const { return Option(key).toString(); }
    // Writes the value to the user's configuration at once (a service
    // instance keeps it in memory only); an option without a stored name is
    // not set.
    void SetOption(TOptionKey key, const QVariant& value);

    // --- Records by group
    QVariant StoredValue(const QString& group, const QString& name) const;
    bool ContainsStored(const QString& group, const QString& name) const;
    // Every value of the group by name.
    QMap<QString, QVariant> StoredGroup(const QString& group) const;
    void SetStoredValue(const QString& group, const QString& name, const QVariant& value);
    // Writes the values at once; with replaceGroup, what the group held
    // before is removed first.
    void SetStoredValues(const QString& group, const QMap<QString, QVariant>& values,
                         bool replaceGroup = false);
    // Removes the value, or the whole group when the name is empty.
    void RemoveStored(const QString& group, const QString& name = {});

    // --- Entries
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
    // Whether the user's configuration holds a value for the id.
    bool IsStored(qint32 id) const;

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

signals:
    void changed(TOptionKey key);

private:
    std::unique_ptr<QSettings> OpenUser() const;
    QVariant OptionFrom(const QSettings& user, TOptionKey key) const;
    QList<QVariant> OptionSnapshot() const;
    // Emits changed for every option whose value differs from the snapshot.
    void NotifyChanges(const QList<QVariant>& before);

    QList<RSettingDescriptor> m_entries;
    QStringList m_refused;
    bool m_loaded = false;
    QString m_userFile;
    TConfigFile m_machine;
    QMap<TOptionKey, QVariant> m_sessionOnly; // set in a service instance
};
