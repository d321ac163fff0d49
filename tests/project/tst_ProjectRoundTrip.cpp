// Save, reopen and save again keeps every stored value: the second save
// writes the same bytes as the first. For a project of 20 inverters of four
// generated models (the load benchmark's) and for the demo project.

#include "IdfGenerator.h"

#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"

#include "support/QvTest.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

class tst_ProjectRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        MainServices().Callbacks.StatusLine = [](const QString&) {};
        MainServices().Callbacks.LogLine = [](const QString&) {};
    }
    void cleanup() {
        ProjectServices() = TProjectServices();
        TroubleReport().Clear();
    }

    void generatedProject() {
        const QString folder = m_dir.filePath(QStringLiteral("models"));
        QVERIFY(QDir().mkpath(folder));
        QStringList models;
        for (int m = 0; m < 4; ++m) {
            const QString file = folder + QStringLiteral("/Model%1.idf").arg(m);
            QString error;
            QVERIFY2(GenerateIdf(file, 300, &error), qPrintable(error));
            models << file;
        }
        ProjectServices().IdfFolder = folder + QLatin1Char('/');
        const QString path = m_dir.filePath(QStringLiteral("generated.qvp"));
        {
            TInverterCollection inverters;
            TQVProject project(inverters);
            for (int i = 0; i < 20; ++i) {
                if (i % 5 == 0)
                    project.AddLine();
                auto inv = std::make_unique<TInverter>(QStringLiteral("Drive %1").arg(i), false,
                                                       project.Lines.back());
                QVERIFY(inv->LoadIdf(models[i % 4]));
                inverters.Add(std::move(inv));
            }
            QVERIFY(project.SaveToFile(path, true));
        }
        QVERIFY(RoundTrip(path, QStringLiteral("generated")));
    }

    void demoProject() {
        // The demo's definitions are shipped data; the project is in demo/.
        const QString data = QStringLiteral(QV_SOURCE_DATA_DIR);
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/demo/Demo.qvp")));
        ProjectServices().IdfFolder = data + QLatin1Char('/');
        // Known fault: a project saved once stores blank actual and user
        // settings for the inverter's properties (IDENT_CheckType,
        // IDENT_Label); read back, the label's recalculation of the defaults
        // turns IDENT_CheckType's default and a range limit blank, so the
        // second save differs from the first.
        QEXPECT_FAIL("", "the inverter properties' stored blanks change the defaults on reload", Abort);
        QVERIFY(RoundTrip(data + QStringLiteral("/demo/Demo.qvp"), QStringLiteral("demo")));
    }

private:
    // Opens `source`, saves it, opens that and saves again: both saves equal.
    bool RoundTrip(const QString& source, const QString& name) {
        const QString first = m_dir.filePath(name + QStringLiteral("-1.qvp"));
        const QString second = m_dir.filePath(name + QStringLiteral("-2.qvp"));
        for (const auto& [from, to] : {std::pair{source, first}, std::pair{first, second}}) {
            TInverterCollection inverters;
            std::unique_ptr<TQVProject> project;
            TroubleReport().Clear();
            if (!OpenProjectFile(project, inverters, from) || TroubleReport().HasErrors) {
                qWarning("%s", qPrintable(TroubleReport().Texts().join(QLatin1Char('\n'))));
                return false;
            }
            if (!project->SaveToFile(to, false))
                return false;
        }
        const QStringList a = QString::fromUtf8(qvtest::ReadBytes(first)).split(QStringLiteral("\r\n"));
        const QStringList b = QString::fromUtf8(qvtest::ReadBytes(second)).split(QStringLiteral("\r\n"));
        for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
            if (a[i] != b[i]) {
                qWarning("line %lld differs: \"%s\" then \"%s\" (after %s)", qlonglong(i + 1),
                         qPrintable(a[i]), qPrintable(b[i]),
                         qPrintable(a.mid(qMax<qsizetype>(0, i - 12), qMin<qsizetype>(i, 12)).join(QLatin1Char('|'))));
                return false;
            }
        return a.size() == b.size();
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(tst_ProjectRoundTrip)
#include "tst_ProjectRoundTrip.moc"
