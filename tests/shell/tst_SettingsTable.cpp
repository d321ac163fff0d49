/*
 * Checks the settings table row by row against TSettings and a real QSettings store. Each test
 * registers the table with fixed surroundings, loads, and compares what it reads with the
 * defaults, with values saved earlier or with the ends of a range. The tests share one store file,
 * which is removed before each of them, so a freshly loaded TSettings starts from the defaults.
 * Registration comes before Load, because Load is expected to know each option's default and
 * range. The helpers hide whether an option is addressed by number or by name.
 */
#include "shell/SettingsTable.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTest>

#include <limits>

namespace {

// These two names have to lead to the same file that TSettings uses, since the range test writes
// here what TSettings then loads. QSettings cannot be copied; returning it like this builds the
// object directly in the caller.
QSettings Store() { return QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")); }

// The name an option is stored under.
QString StoredName(const RSettingSpec& spec) {
    // An Id of 0 marks an option stored under its own name. The others are stored by number, so Id
    // 207 becomes "SettID207".
    return spec.Id == 0 ? QString::fromLatin1(spec.Name) : QStringLiteral("SettID%1").arg(spec.Id);
}

QString RowName(const RSettingSpec& spec) { return StoredName(spec); }

// Fixed values for the defaults that depend on the surroundings. The rows of defaults_data repeat
// them: 40 for option 203, 60 for option 204 and the two folders for options 200 and 225.
TSettingDefaults Context() {
    TSettingDefaults d;
    d.PersonalFolder = QStringLiteral("/home/u/Documents/");
    d.AppFolder = QStringLiteral("/opt/quorvel/");
    d.FloatingTop = 40;
    d.FloatingLeft = 60;
    d.WindowColour = 0xEEEEEE;
    return d;
}

QVariant Current(const TSettings& s, const RSettingSpec& spec) {
    return spec.Id == 0 ? s.GetByName(QString::fromLatin1(spec.Name)) : s.GetValue(spec.Id);
}

// A value of the option's kind that differs from its default.
QVariant OtherValue(const RSettingSpec& spec, const QVariant& def) {
    // Four elements are enough to differ from the array defaults listed in defaults_data, which
    // have 14, 12 and 3.
    if (def.metaType() == QMetaType::fromType<TSettingArray>())
        return QVariant::fromValue(TSettingArray{7, 0, 9, 100});
    // Appending differs from an empty default too: "" becomes "-x".
    if (def.metaType().id() == QMetaType::QString)
        return def.toString() + QStringLiteral("-x");
    if (def.metaType().id() == QMetaType::Bool)
        return def.toBool() ? 0 : 1; // a Boolean comes back from the store as an integer
    // An end of the range is neither clamped when set nor refused when loaded. Max is taken unless
    // it is the default itself, then Min.
    if (spec.HasRange)
        return def.toInt() == spec.Max ? spec.Min : spec.Max;
    return def.toInt() + 1;
}

} // namespace

class TestSettingsTable : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and before each data row, so no value saved by
    // one run reaches the next.
    void init() { QFile::remove(Store().fileName()); }

    void everyOptionOnceWithItsKind() {
        QSet<qint32> ids;
        QSet<QString> names;
        for (const RSettingSpec& spec : SettingsTable()) {
            // An option has either a number or a name. With neither, or with both, the two sides
            // are equal and the check fails.
            QVERIFY2((spec.Id == 0) != (spec.Name == nullptr), qPrintable(RowName(spec)));
            if (spec.Id)
                QVERIFY2(!ids.contains(spec.Id), qPrintable(RowName(spec)));
            else
                QVERIFY2(!names.contains(spec.Name), spec.Name);
            ids.insert(spec.Id);
            // Numbered options all add the same empty string here, which is why the count of names
            // below is reduced by one. In the same way named options add the number 0 to ids,
            // which the check above never looks up.
            names.insert(spec.Name ? QString::fromLatin1(spec.Name) : QString());
            if (spec.HasRange) {
                QVERIFY2(spec.Min <= spec.Max, qPrintable(RowName(spec)));
                // A default outside its own range could not be set again, because setting clamps.
                const QVariant def = SettingDefault(spec, Context());
                QVERIFY2(def.toInt() >= spec.Min && def.toInt() <= spec.Max, qPrintable(RowName(spec)));
            }
        }
        // 15 dialog options, 28 column widths and 62 further ids.
        QCOMPARE(names.size() - 1, 15);
        // The sum is 105. An option added to the table needs its group's number raised here, and a
        // named one also the 15 above.
        QCOMPARE(SettingsTable().size(), size_t(15 + 28 + 62));
    }

    void defaults_data() {
        // Holds either an option's name or its number written as text; the test tells them apart
        // by whether the text converts to an integer.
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
        QTest::newRow("trip export folder") << "225" << QVariant(QStringLiteral("/opt/quorvel/"));
        QTest::newRow("report columns")
            << "230" << QVariant::fromValue(TSettingArray{0, 100, 15, 100, 4, 100, 5, 100, 2, 100, 3, 100, 1, 100});
        QTest::newRow("view columns")
            << "242" << QVariant::fromValue(TSettingArray{0, 100, 15, 100, 4, 100, 3, 100, 2, 100, 1, 100});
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
        // A name such as "cbStartupAction" does not convert, so isId becomes false and the option
        // is read by name.
        const qint32 id = option.toInt(&isId);
        const QVariant value = isId ? settings.GetValue(id) : settings.GetByName(option);
        // The kinds are compared separately because QVariant's own comparison converts between
        // numeric kinds, so that 1 and true would pass as equal.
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
        for (const RSettingSpec& spec : SettingsTable()) {
            const QVariant def = SettingDefault(spec, Context());
            // Earlier options have been changed by now, so this also shows that setting one option
            // leaves the defaults of later ones alone.
            QCOMPARE(Current(first, spec), def);
            const QVariant other = OtherValue(spec, def);
            if (spec.Id == 0)
                first.SetByName(QString::fromLatin1(spec.Name), other);
            else
                first.SetValue(spec.Id, other);
            written.insert(StoredName(spec), other);
        }
        // The second TSettings knows only what reached the store, so the save has to succeed
        // before it is made.
        QVERIFY(first.Save(true, true));

        TSettings second;
        RegisterSettings(second, Context());
        second.Load();
        QVERIFY(second.RefusedByLoad().isEmpty());
        for (const RSettingSpec& spec : SettingsTable()) {
            const QVariant expected = written.value(StoredName(spec));
            const QVariant read = Current(second, spec);
            // The kind of the written value decides how both are converted, since a value can come
            // back from the store in another kind, for example a number as text.
            if (expected.metaType() == QMetaType::fromType<TSettingArray>())
                QCOMPARE(read.value<TSettingArray>(), expected.value<TSettingArray>());
            else if (expected.metaType().id() == QMetaType::QString)
                QCOMPARE(read.toString(), expected.toString());
            else
                QVERIFY2(read.toInt() == expected.toInt(), qPrintable(StoredName(spec)));
        }
    }

    // Every option with a range: a stored value outside it is refused (the
    // default stays, the option is named), one at its ends is taken; a value
    // set outside is clamped.
    void rangesOfEveryRangedOption() {
        int ranged = 0;
        for (const RSettingSpec& spec : SettingsTable()) {
            if (!spec.HasRange)
                continue;
            ++ranged;
            const QString name = StoredName(spec);
            const QVariant def = SettingDefault(spec, Context());
            // Probes one step outside and exactly on each end. The sums are made in 64 bits so
            // that a limit at the edge of the 32-bit range does not overflow.
            for (const auto& [stored, accepted] : {std::pair{qint64(spec.Min) - 1, false},
                                                   std::pair{qint64(spec.Max) + 1, false},
                                                   std::pair{qint64(spec.Min), true},
                                                   std::pair{qint64(spec.Max), true}}) {
                // A probe that no 32-bit integer can hold is left out: with Max at 2147483647 the
                // probe above it would be 2147483648.
                if (stored < std::numeric_limits<qint32>::min() || stored > std::numeric_limits<qint32>::max())
                    continue;
                {
                    // The inner block ends the life of this QSettings, whose destructor writes the
                    // value out, before TSettings loads the store.
                    QSettings store = Store();
                    store.setValue(QStringLiteral("Settings/") + name, int(stored));
                }
                TSettings settings;
                RegisterSettings(settings, Context());
                settings.Load();
                const QVariant value = Current(settings, spec);
                QVERIFY2(value.toInt() == (accepted ? int(stored) : def.toInt()), qPrintable(name));
                // Refused options are listed under their stored name. Options handled earlier keep
                // an accepted value in the store.
                QCOMPARE(settings.RefusedByLoad().contains(name), !accepted);
            }
            TSettings settings;
            RegisterSettings(settings, Context());
            settings.Load();
            // Sets the value by the option's own key and returns what the settings hold
            // afterwards. The value is narrowed to int, so the callers below first make sure that
            // the step outside the range still fits.
            const auto set = [&](qint64 v) {
                if (spec.Id == 0)
                    settings.SetByName(QString::fromLatin1(spec.Name), int(v));
                else
                    settings.SetValue(spec.Id, int(v));
                return Current(settings, spec).toInt();
            };
            if (spec.Max < std::numeric_limits<qint32>::max())
                QCOMPARE(set(qint64(spec.Max) + 1), spec.Max);
            if (spec.Min > std::numeric_limits<qint32>::min())
                QCOMPARE(set(qint64(spec.Min) - 1), spec.Min);
        }
        // Without a lower bound the test would also pass if the table lost its ranges and the loop
        // skipped every row.
        QVERIFY(ranged >= 40);
    }
};

QTEST_GUILESS_MAIN(TestSettingsTable)
#include "tst_SettingsTable.moc"
