// Save, reopen and save again keeps every stored value: the second save
// writes the same bytes as the first. For a project of 20 inverters of four
// generated models (the load benchmark's) and for the demo project, whose
// hand-written inverter sections hold no stored values.

#include "IdfGenerator.h"

#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "drivemodel/InvParam.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"

#include "support/OwnServices.h"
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
        connect(&m_services, &TMainServices::statusLine, this, [](const QString&) {});
        connect(&m_services, &TMainServices::logLine, this, [](const QString&) {});
    }
    void cleanup() {
        m_idf = TIdfFolders();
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
        m_idf.Folder = folder + QLatin1Char('/');
        const QString path = m_dir.filePath(QStringLiteral("generated.qvp"));
        {
            TInverterCollection inverters;
            TQVProject project(inverters, m_services);
            for (int i = 0; i < 20; ++i) {
                if (i % 5 == 0)
                    project.AddLine();
                auto inv = std::make_unique<TInverter>(QStringLiteral("Drive %1").arg(i), false,
                                                       project.Lines.back(), project.InverterContext());
                QVERIFY(inv->LoadIdf(models[i % 4]));
                inverters.Add(std::move(inv));
            }
            QVERIFY(project.SaveToFile(path, true));
        }
        QVERIFY(RoundTrip(path, QStringLiteral("generated")));
    }

    // The demo as shipped (its inverter sections hold no stored rows) and
    // with the first drive set to another model: the model stays, and the
    // saves agree.
    void demoProject_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QList<int>>("labels");
        QTest::newRow("as shipped") << QByteArray() << QByteArray() << QList<int>{3, 1};
        QTest::newRow("first drive another model")
            << QByteArray("IDENT_Label=3") << QByteArray("IDENT_Label=2") << QList<int>{2, 1};
    }
    void demoProject() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QList<int>, labels);
        // The demo's definitions are shipped data; the project is in demo/.
        const QString data = QStringLiteral(QV_SOURCE_DATA_DIR);
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/demo/Demo.qvp")));
        m_idf.Folder = data + QLatin1Char('/');
        QByteArray text = qvtest::ReadBytes(data + QStringLiteral("/demo/Demo.qvp"));
        if (!from.isEmpty()) {
            QVERIFY(text.contains(from));
            text.replace(from, to);
        }
        const QString source = qvtest::WriteFile(m_dir, QStringLiteral("demo-source.qvp"), text);
        QVERIFY(RoundTrip(source, QStringLiteral("demo")));
        // Each save names the models the file gave, and the user settings
        // the defaults gave (A003's default of the first drive is 50).
        for (const QString& saved : {source, m_dir.filePath(QStringLiteral("demo-2.qvp"))}) {
            TInverterCollection inverters;
            std::unique_ptr<TQVProject> project;
            QVERIFY(OpenProjectFile(project, inverters, m_services, saved, nullptr, m_idf));
            QList<int> models;
            for (TInverter* inv : inverters.UserInverters()) {
                QVERIFY(inv->Roles.Label);
                models << inv->Roles.Label->GetAS().Value;
            }
            QCOMPARE(models, labels);
            const TInvParam* a003 = inverters.UserInverters().first()->Params.FindByIdentifier(QStringLiteral("A003"));
            QVERIFY(a003 && a003->UserSetting.Valid);
            QCOMPARE(a003->UserSetting.Value, 50);
        }
    }

private:
    // Opens `source`, saves it, opens that and saves again: both saves equal.
    bool RoundTrip(const QString& source, const QString& name) {
        const QString first = m_dir.filePath(name + QStringLiteral("-1.qvp"));
        const QString second = m_dir.filePath(name + QStringLiteral("-2.qvp"));
        for (const auto& [from, to] : {std::pair{source, first}, std::pair{first, second}}) {
            qvtest::TOwnServices own;
            TInverterContext context{own.services};
            TInverterCollection inverters;
            inverters.SetContext(&context);
            std::unique_ptr<TQVProject> project;
            const TTroubleReport& report = context.TroubleReport();
            if (!OpenProjectFile(project, inverters, m_services, from, nullptr, m_idf) ||
                report.HasErrors) {
                qWarning("%s", qPrintable(report.Texts().join(QLatin1Char('\n'))));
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
    // The services the test's projects reach the user through.
    qvtest::TOwnServices m_own;
    TMainServices& m_services = m_own.services;
    // Where the projects of the test find their definition files.
    TIdfFolders m_idf;
};

QTEST_GUILESS_MAIN(tst_ProjectRoundTrip)
#include "tst_ProjectRoundTrip.moc"
