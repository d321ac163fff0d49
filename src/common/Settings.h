#pragma once

// The program's settings store: the only code that opens the user's
// configuration (organization "Veltrona", application "Quorvel", or a file
// given to it) and the machine-wide option file.
//
// Every stored setting is a row of the option table (common/OptionKeys.h)
// and is read and set by its key: Option(key) and SetOption(key, value).
// changed(key) is emitted whenever the value a key reads changes, whatever
// changed it (a set, a load, the machine-wide file, the user's file). Several
// stores may be open on the same files; each emits only its own changes.
//
// The entries (the table's Entry rows) have a default and a current value.
// RegisterOptions appends one for every entry row; Load reads them, Save
// writes them. They are stored in group "Settings": an id entry under
// "SettID" + id, a control entry under the control's object name. An entry
// key that is not registered reads its stored value, else its default, and
// a set writes it at once. The low-level entry interface (AddId, AddNamed,
// GetValue, GetByName, ...) is kept for the store's own tests and tools.
//
// Value kinds: an integer (also Booleans, colours and indexes), a Boolean, a
// text, or an array of integers (TSettingArray). Integers and Booleans are
// stored as integers, texts as texts, arrays as bytes: each element a
// big-endian signed 32-bit integer, at most 250 elements.
//
// Records whose names are made at run time (the recent-file list, the
// serial port map) are read and written by group.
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

// What the defaults that are not constants are taken from.
struct TSettingDefaults {
    QString PersonalFolder;
    QString UserDataFolder;
    QString BottomDockName = QStringLiteral("dpBottom");
    qint32 FloatingTop = 0;
    qint32 FloatingLeft = 0;
    qint32 WindowColour = 0xF0F0F0;
};

// The default of an option of the table.
QVariant OptionDefault(const ROptionRow& row, const TSettingDefaults& defaults);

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
    // The service instance's store: changed options are kept for the
    // session and nothing is written to the user's configuration.
    void SetSessionOnly(bool on) { m_sessionOnlyMode = on; }
    bool SessionOnly() const { return m_sessionOnlyMode; }

    // --- Options by key
    // Appends an entry for every entry row of the table, in its order, with
    // its default (taken from `defaults` where it is not a constant) and its
    // range. Done once, before Load.
    void RegisterOptions(const TSettingDefaults& defaults = {});
    const TSettingDefaults& Defaults() const { return m_defaults; }
    // The names the texts of the indexed options (the monitors' layouts, one
    // per model class) are stored under in place of their index numbers:
    // one per index, else the numbers stay. Texts stored under the numbers
    // before are taken over under the names (unless a name holds one
    // already) and their numbered entries removed, once (again for a user
    // file set later).
    void SetIndexNames(const QStringList& names);

    // The value in the row's type: a Boolean, an integer, a text, bytes or
    // an array.
    QVariant Option(TOptionKey key) const;
    bool Flag(TOptionKey key) const { return Option(key).toBool(); }
    QString Text(TOptionKey key) const { return Option(key).toString(); }
    qint32 Int(TOptionKey key) const { return Option(key).toInt(); }
    TSettingArray Array(TOptionKey key) const { return Option(key).value<TSettingArray>(); }
    QStringList Texts(TOptionKey key) const { return Option(key).toStringList(); }
    QVariant Default(TOptionKey key) const;
    // Sets the option. A direct option is written to the user's configuration
    // at once (a service instance keeps it in memory only); a machine-only
    // option is not set. A registered id entry is written at once (outside
    // the service instance), a registered control entry with the next save;
    // an entry not registered is written at once. An integer outside the
    // row's range is clamped.
    void SetOption(TOptionKey key, const QVariant& value);
    // Sets what a direct option reads for the rest of this session without
    // storing it (the stored value stays for the next start); the next
    // SetOption stores its value and ends this. Announced like a set.
    void SetSessionValue(TOptionKey key, const QVariant& value);
    // Whether the user's configuration holds a value for the option (an
    // indexed option: for any of its indexes).
    bool IsStored(TOptionKey key) const;
    // A direct option's stored value in its type; nullopt when the user's
    // configuration holds none or one that does not read as the type (where
    // a window keeps its design size rather than take the default). Other
    // options: their value when stored.
    std::optional<QVariant> StoredOption(TOptionKey key) const;
    // Whether the option's entry is registered (a direct option always is).
    bool IsRegistered(TOptionKey key) const;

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
    // What was set is written to the user's configuration when the event
    // loop's turn that set it ends, all of it in one go (and at once where
    // no event loop runs). Flush writes it now; false when that failed.
    bool Flush();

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
    QSettings* OpenUser() const;
    // The open configuration for a write, as the file holds it now.
    QSettings* OpenForWriting();
    // A value was set in the open configuration: it is written at the end
    // of this turn of the event loop.
    void Written();
    QVariant OptionFrom(const QSettings& user, TOptionKey key) const;
    QList<QVariant> OptionSnapshot() const;
    // The entry that holds the row's value: the first with its id, or the
    // last with its control name; null when none is registered.
    const RSettingDescriptor* EntryOf(const ROptionRow& row) const;
    // Emits changed(key) when the option's value is not `before` any more.
    void NotifyChange(TOptionKey key, const QVariant& before);
    // Emits changed for every option whose value differs from the snapshot.
    void NotifyChanges(const QList<QVariant>& before);
    void SetIdValue(qint32 id, const QVariant& value);
    // The name the text of an indexed option's index is stored under.
    QString IndexedName(const ROptionRow& row, qint32 index) const;
    // Takes the indexed texts stored under the index numbers over under the
    // index names (SetIndexNames), in the user's configuration.
    void MoveNumberedTexts();
    QStringList ReadIndexed(const QSettings& user, const ROptionRow& row) const;

    QList<RSettingDescriptor> m_entries;
    QStringList m_refused;
    bool m_loaded = false;
    TSettingDefaults m_defaults;
    QStringList m_indexNames;
    QString m_userFile;
    mutable std::unique_ptr<QSettings> m_user; // the open user's configuration
    bool m_syncPending = false;
    TConfigFile m_machine;
    bool m_sessionOnlyMode = false;
    QMap<TOptionKey, QVariant> m_sessionOnly; // set in a service instance, or a session value
};
