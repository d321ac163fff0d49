/*
 * Checks the option table against the settings object built on it: ids and names are unique and
 * can be looked up, defaults are as expected, changed values survive saving and loading, and
 * ranges are kept. The helpers turn a table row into its stored name, its default, its current
 * value and a differing value, so the tests can walk the table instead of naming options one by
 * one. A test registers the options with the fixed inputs of Context(), then calls Load(), and
 * only then reads or changes values. The settings file on disk is shared by the tests, so it is
 * deleted between them.
 */
#include "common/OptionKeys.h"
#include "common/Settings.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTest>

#include <limits>

namespace {

// The two names decide which file is used and must match the store that TSettings opens: the range
// test plants a value here and expects Load() to find it. QSettings cannot be copied; returning it
// by value works because C++17 constructs it directly in the caller.
QSettings Store() { return QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")); }

// The entries of the table: the options stored in group "Settings".
QList<ROptionRow> Entries() {
    QList<ROptionRow> rows;
    // Rows with another kind of storage are left out here, but the lookup checks in
    // everyOptionOnceWithItsKind still walk the full table.
    for (const ROptionRow& row : kOptionTable)
        if (row.Storage == TOptionStorage::Entry)
            rows << row;
    return rows;
}

// The name an entry is stored under.
QString StoredName(const ROptionRow& setting) {
    // Id 0 marks an option that is stored under its control name. A row with Id 200 is stored as
    // SettID200, whether or not it names a control.
    return setting.Id == 0 ? QString::fromLatin1(setting.Control) : QStringLiteral("SettID%1").arg(setting.Id);
}

QString RowName(const ROptionRow& setting) { return StoredName(setting); }

QVariant SettingDefault(const ROptionRow& setting, const TSettingDefaults& defaults) {
    return OptionDefault(setting, defaults);
}

void RegisterSettings(TSettings& settings, const TSettingDefaults& defaults) { settings.RegisterOptions(defaults); }

// Fixed inputs for the computed defaults, so that the expected values can be written out: ids 203
// and 204 must give the 40 and 60 set here, and id 200 the documents folder.
TSettingDefaults Context() {
    TSettingDefaults d;
    d.PersonalFolder = QStringLiteral("/home/u/Documents/");
    d.UserDataFolder = QStringLiteral("/home/u/.local/share/Quorvel/");
    d.FloatingTop = 40;
    d.FloatingLeft = 60;
    d.WindowColour = 0xEEEEEE;
    return d;
}

// Splits the rows as StoredName does: Id 0 is read by control name, any other by id. Walking the
// table thus exercises both ways into TSettings.
QVariant Current(const TSettings& s, const ROptionRow& setting) {
    return setting.Id == 0 ? s.GetByName(QString::fromLatin1(setting.Control)) : s.GetValue(setting.Id);
}

// A value of the option's kind that differs from its default.
QVariant OtherValue(const ROptionRow& setting, const QVariant& def) {
    if (def.metaType() == QMetaType::fromType<TSettingArray>())
        return QVariant::fromValue(TSettingArray{7, 0, 9, 100});
    if (def.metaType().id() == QMetaType::QString)
        return def.toString() + QStringLiteral("-x");
    // Booleans are handled before the numbers, since true would otherwise become 2 in the last
    // line.
    if (def.metaType().id() == QMetaType::Bool)
        return def.toBool() ? 0 : 1; // a Boolean comes back from the store as an integer
    // Takes an end of the range so that the new value is not clamped: with a range of 1 to 10, a
    // default of 10 gives 1 and any other default gives 10.
    if (setting.HasRange)
        return def.toInt() == setting.Max ? setting.Min : setting.Max;
    return def.toInt() + 1;
}

} // namespace

class TestOptionKeys : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row too, so nothing saved by one case reaches the next.
    // Within a test function the file stays, so the range loop has to overwrite a key before it
    // loads it again.
    void init() { QFile::remove(Store().fileName()); }

    void everyOptionOnceWithItsKind() {
        QSet<qint32> ids;
        QSet<QString> names;
        for (const ROptionRow& setting : Entries()) {
            QVERIFY2(setting.Id != 0 || setting.Control != nullptr, qPrintable(RowName(setting)));
            if (setting.Id)
                QVERIFY2(!ids.contains(setting.Id), qPrintable(RowName(setting)));
            else
                QVERIFY2(!names.contains(setting.Control), setting.Control);
            ids.insert(setting.Id);
            // Rows with an id add an empty string, which the set holds once. With 15 control names
            // the set has 16 entries, hence the subtraction of 1 below.
            names.insert(setting.Id == 0 ? QString::fromLatin1(setting.Control) : QString());
            if (setting.HasRange) {
                QVERIFY2(setting.Min <= setting.Max, qPrintable(RowName(setting)));
                const QVariant def = SettingDefault(setting, Context());
                // Setting a value clamps it to the range, so a default outside the range could not
                // be set again once it had been changed.
                QVERIFY2(def.toInt() >= setting.Min && def.toInt() <= setting.Max, qPrintable(RowName(setting)));
            }
        }
        // 15 dialog options, 28 column widths and 62 further ids.
        QCOMPARE(names.size() - 1, 15);
        QCOMPARE(Entries().size(), qsizetype(15 + 28 + 62));
        // Every key has its row; what an id or a control names is found back.
        for (const ROptionRow& row : kOptionTable) {
            // This loop covers all storage kinds, so keys, ids and control names must be unique
            // across the full table: with a duplicate, the lookup would return the wrong key for
            // one of the two rows.
            QCOMPARE(OptionSpec(row.Key).Key, row.Key);
            if (row.Id)
                QCOMPARE(OptionKeyOfId(row.Id), std::optional<TOptionKey>(row.Key));
            if (row.Control)
                QCOMPARE(OptionKeyOfControl(row.Control), std::optional<TOptionKey>(row.Key));
        }
        // In the table 0 means that a row has no id, so looking it up must give an empty optional
        // and not the first such row.
        QVERIFY(!OptionKeyOfId(0));
        QVERIFY(!OptionKeyOfId(99));
        QVERIFY(!OptionKeyOfControl("cbNoSuchBox"));
    }

    void defaults_data() {
        // Holds either a control name or an id in digits; defaults() tells them apart by whether
        // the text converts to a number.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("on startup: new project") << "cbStartupAction" << QVariant(1);
        QTest::newRow("message log hidden") << "cbShowDebugLog" << QVariant(false);
        QTest::newRow("look for updates") << "cbCheckForUpdates" << QVariant(true);
        QTest::newRow("USB time-out") << "edUSBTimeOut" << QVariant(50);
        QTest::newRow("parameter store folder") << "edPStoreFolder" << QVariant(QString());
        QTest::newRow("identifier width") << "100" << QVariant(95);
        QTest::newRow("second range form width") << "124" << QVariant(98);
        QTest::newRow("last project folder") << "200" << QVariant(QStringLiteral("/home/u/Documents/"));
        QTest::newRow("control bar dock") << "202" << QVariant(QStringLiteral("dpBottom"));
        QTest::newRow("floating top") << "203" << QVariant(40);
        QTest::newRow("floating left") << "204" << QVariant(60);
        QTest::newRow("tree width") << "207" << QVariant(188);
        QTest::newRow("language file") << "222" << QVariant(QStringLiteral("Deutsch.lng"));
        QTest::newRow("frequency step") << "223" << QVariant(1);
        // Folders the program's own folder held start in the user's data
        // folder.
        for (const char* id : {"224", "225", "228"})
            QTest::addRow("user data folder %s", id) << id << QVariant(QStringLiteral("/home/u/.local/share/Quorvel/"));
        QTest::newRow("report columns")
            << "230" << QVariant::fromValue(TSettingArray{0, 100, 15, 100, 4, 100, 5, 100, 2, 100, 3, 100, 1, 100});
        QTest::newRow("view columns")
            << "242"
            << QVariant::fromValue(TSettingArray{0, 100, 15, 100, 2, 100, 3, 100, 4, 100, 5, 100, 10, 100, 6, 100});
        QTest::newRow("checked columns") << "245" << QVariant::fromValue(TSettingArray{3, 4, 74});
        QTest::newRow("monitor height") << "248" << QVariant(134);
        QTest::newRow("find window left") << "253" << QVariant(-1);
        QTest::newRow("size-dependent to defaults") << "2612" << QVariant(true);
        QTest::newRow("update version") << "2613" << QVariant(QString());
    }
    void defaults() {
        QFETCH(QString, option);
        QFETCH(QVariant, expected);
        TSettings settings;
        RegisterSettings(settings, Context());
        settings.Load();
        bool isId = false;
        const qint32 id = option.toInt(&isId);
        const QVariant value = isId ? settings.GetValue(id) : settings.GetByName(option);
        // QVariant compares numbers across types, so an integer 0 equals false. Checking the type
        // first catches a Boolean default that has turned into an integer.
        QCOMPARE(value.metaType(), expected.metaType());
        QCOMPARE(value, expected);
    }

    // Every option: an empty store gives the default; a changed value is
    // saved and read back by a new store.
    void roundTripOfEveryOption() {
        TSettings first;
        RegisterSettings(first, Context());
        first.Load();
        QHash<QString, QVariant> written;
        for (const ROptionRow& setting : Entries()) {
            const QVariant def = SettingDefault(setting, Context());
            QCOMPARE(Current(first, setting), def);
            const QVariant other = OtherValue(setting, def);
            if (setting.Id == 0)
                first.SetByName(QString::fromLatin1(setting.Control), other);
            else
                first.SetValue(setting.Id, other);
            written.insert(StoredName(setting), other);
        }
        QVERIFY(first.Save(true, true));

        // A second object is needed because first still holds the changed values in memory; here
        // they can come only from what Save() stored.
        TSettings second;
        RegisterSettings(second, Context());
        second.Load();
        QVERIFY(second.RefusedByLoad().isEmpty());
        for (const ROptionRow& setting : Entries()) {
            const QVariant expected = written.value(StoredName(setting));
            const QVariant read = Current(second, setting);
            if (expected.metaType() == QMetaType::fromType<TSettingArray>())
                QCOMPARE(read.value<TSettingArray>(), expected.value<TSettingArray>());
            else if (expected.metaType().id() == QMetaType::QString)
                QCOMPARE(read.toString(), expected.toString());
            else
                QVERIFY2(read.toInt() == expected.toInt(), qPrintable(StoredName(setting)));
        }
    }

    // Every option with a range: a stored value outside it is refused (the
    // default stays, the option is named), one at its ends is taken; a value
    // set outside is clamped.
    void rangesOfEveryRangedOption() {
        int ranged = 0;
        for (const ROptionRow& setting : Entries()) {
            if (!setting.HasRange)
                continue;
            ++ranged;
            const QString name = StoredName(setting);
            const QVariant def = SettingDefault(setting, Context());
            for (const auto& [stored, accepted] : {std::pair{qint64(setting.Min) - 1, false},
                                                   std::pair{qint64(setting.Max) + 1, false},
                                                   std::pair{qint64(setting.Min), true},
                                                   std::pair{qint64(setting.Max), true}}) {
                // The neighbours are computed in qint64 so that Max + 1 cannot overflow. If Max is
                // 2147483647, the value above it does not fit the int that is stored, so that case
                // is skipped.
                if (stored < std::numeric_limits<qint32>::min() || stored > std::numeric_limits<qint32>::max())
                    continue;
                {
                    // The inner block matters: QSettings writes its pending changes when it is
                    // destroyed, so the value is in the file before settings loads it.
                    QSettings store = Store();
                    store.setValue(QStringLiteral("Settings/") + name, int(stored));
                }
                TSettings settings;
                RegisterSettings(settings, Context());
                settings.Load();
                const QVariant value = Current(settings, setting);
                // With a range of 1 to 5 and a default of 3, the stored values 0 and 6 both give 3
                // and are listed as refused, while 1 and 5 come back unchanged.
                QVERIFY2(value.toInt() == (accepted ? int(stored) : def.toInt()), qPrintable(name));
                QCOMPARE(settings.RefusedByLoad().contains(name), !accepted);
            }
            TSettings settings;
            RegisterSettings(settings, Context());
            settings.Load();
            // Returns what is held after clamping. The casts to int are exact because the calls
            // below are made only where Max + 1 or Min - 1 still fits.
            const auto set = [&](qint64 v) {
                if (setting.Id == 0)
                    settings.SetByName(QString::fromLatin1(setting.Control), int(v));
                else
                    settings.SetValue(setting.Id, int(v));
                return Current(settings, setting).toInt();
            };
            if (setting.Max < std::numeric_limits<qint32>::max())
                QCOMPARE(set(qint64(setting.Max) + 1), setting.Max);
            if (setting.Min > std::numeric_limits<qint32>::min())
                QCOMPARE(set(qint64(setting.Min) - 1), setting.Min);
        }
        // Keeps the test from passing with next to nothing checked, should the rows lose their
        // ranges.
        QVERIFY(ranged >= 40);
    }
};

QTEST_GUILESS_MAIN(TestOptionKeys)
#include "tst_OptionKeys.moc"
