// The clipboard engine: copying rows of a view as a template with a text
// copy beside it, the Paste caption, pasting a template onto an inverter of
// another class, pasting a parameter list as a new group, and refusing
// data under our types that does not read completely.

#include "common/ExecFlow.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/UndoEngine.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A drive of class KT52: F001 (two decimals) whose ChangeUS script sets
// A004, and a code that the other family names differently (A151).
const QStringList SourceLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", "",
    "[parameter]", "identifier=F001", "name=Frequency", "address=$0020", "size=2",
    "decimalplaces=2", "unit=Hz", "rangelow=0", "rangehigh=40000", "defaultvalue=0",
    "changeus=A004.us := 99;", "",
    "[parameter]", "identifier=A151", "name=Bias", "address=$0030", "size=2", "rangelow=0",
    "rangehigh=100", "defaultvalue=0", "",
    "[parameter]", "identifier=A061", "name=Upper limit", "address=$0025", "size=2",
    "rangelow=0", "rangehigh=400", "defaultvalue=0", ""};

// A drive of class MV52 with one decimal on F001 and A151 renamed A161.
const QStringList TargetLines{
    "[inverter]", "class=MV52", "region=eu", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=60", "",
    "[parameter]", "identifier=F001", "name=Frequency", "address=$0020", "size=2",
    "decimalplaces=1", "unit=Hz", "rangelow=0", "rangehigh=4000", "defaultvalue=0", "",
    "[parameter]", "identifier=A161", "name=Bias", "address=$0030", "size=2", "rangelow=0",
    "rangehigh=100", "defaultvalue=0", "",
    "[parameter]", "identifier=A061", "name=Upper limit", "address=$0025", "size=2",
    "rangelow=0", "rangehigh=400", "defaultvalue=0", ""};

TInvParam* P(TInverter& inv, const char* ident) {
    return inv.Params.FindByIdentOrCode(QLatin1String(ident));
}

void SetUS(TInverter& inv, const char* ident, qint32 value) {
    P(inv, ident)->SetColumnValue(4, value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
}

// A template text of the given rows (identifier, value).
QByteArray TemplateText(const QList<QPair<QString, int>>& rows, const QString& tail = QString()) {
    QString text = QStringLiteral("[ParamTemplate]\r\nFileVersion=100\r\nInvClass=KT52\r\n"
                                  "InvIdfFile=Source KT52.idf\r\n");
    for (const auto& [ident, value] : rows)
        text += QStringLiteral("\r\n[Templatedata]\r\nIdentifier=%1\r\nValue=%2\r\nMagnifier=1\r\n")
                    .arg(ident)
                    .arg(value);
    return (text + tail).toUtf8();
}

void Select(TVisualGroup* view, const QStringList& idents) {
    view->UnselectAll();
    for (const QString& ident : idents)
        view->SelectEntry(view->FindEntryByName(ident));
}

// The window side as the tests set it: the current view and inverter, the
// tree's focus, the compare switch, and the view a paste selected.
struct TTestUndoHost : TUndoHost {
    TVisualGroup* view = nullptr;
    TInverter* inverter = nullptr;
    TVisualGroup* selected = nullptr;
    bool compare = false;
    bool treeFocused = false;
    // The active edit control: its kind, its selected text, and how often
    // its selection was removed and text pasted into it.
    TClipboardEdit edit = TClipboardEdit::None;
    QString editSelection;
    int removed = 0;
    int pasted = 0;

    TVisualGroup* CurrentView() const override { return view; }
    TInverter* CurrentInverter() const override { return inverter; }
    bool TreeFocused() const override { return treeFocused; }
    bool CompareOn() const override { return compare; }
    void SelectView(TVisualGroup* made) override { selected = made; }
    TClipboardEdit ActiveEdit() const override { return edit; }
    QString EditSelectedText() const override { return editSelection; }
    void RemoveEditSelection() override { ++removed; }
    void PasteIntoEdit() override { ++pasted; }
};

} // namespace

class TestUndoEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        m_sourceIdf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Source KT52.idf"), SourceLines);
        m_targetIdf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Target MV52.idf"), TargetLines);
        m_idf.Folder = m_dir.path() + QLatin1Char('/');
        m_context.SetViews(&m_views);
    }
    void init() {
        m_views.SetCompareMode(false);
        m_source = std::make_unique<TInverter>(QStringLiteral("Source"), false, nullptr, m_context);
        QVERIFY(m_source->LoadIdf(m_sourceIdf));
        m_target = std::make_unique<TInverter>(QStringLiteral("Target"), false, nullptr, m_context);
        QVERIFY(m_target->LoadIdf(m_targetIdf));
        m_host = TTestUndoHost();
        m_host.view = m_source->MasterGroup;
        m_host.inverter = m_source.get();
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() {
        m_source.reset();
        m_target.reset();
    }

    // Two rows whose first depends on a third: three template rows, and
    // one text line per copied row.
    void copyBringsDependencies() {
        SetUS(*m_source, "F001", 1234);
        SetUS(*m_source, "A061", 7);
        Select(m_host.view, {QStringLiteral("F001"), QStringLiteral("A061")});
        TUndoEngine engine(m_host, m_services, &m_idf);
        QVERIFY(engine.CanCopyOrCut(0));
        QVERIFY(!engine.CanCopyOrCut(1));
        engine.CopyOrCut(0);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(QLatin1String(TUndoEngine::RealTemplateMime)));
        const QString templ = QString::fromUtf8(data->data(QLatin1String(TUndoEngine::RealTemplateMime)));
        QCOMPARE(templ.count(QLatin1String("[Templatedata]")), 3);
        for (const char* ident : {"F001", "A004", "A061"})
            QVERIFY2(templ.contains(QStringLiteral("Identifier=") + QLatin1String(ident)), ident);
        const QStringList lines = data->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.contains(QStringLiteral("12.34")));
        QVERIFY(lines.contains(QStringLiteral("7")));
    }

    // Copy Result of Compare copies the differing rows, and nothing while
    // compare is off.
    void copyResultOfCompare() {
        TUndoEngine engine(m_host, m_services, &m_idf);
        m_views.SetCompareMode(true);
        m_host.view->FindEntryByName(QStringLiteral("A061"))->Differs = true;
        engine.CopyOrCut(3);
        const QMimeData* none = QGuiApplication::clipboard()->mimeData();
        QVERIFY(!none || !none->hasFormat(QLatin1String(TUndoEngine::RealTemplateMime)));
        m_host.compare = true;
        engine.CopyOrCut(3);
        const QString templ = QString::fromUtf8(
            QGuiApplication::clipboard()->mimeData()->data(QLatin1String(TUndoEngine::RealTemplateMime)));
        QCOMPARE(templ.count(QLatin1String("[Templatedata]")), 1);
        QVERIFY(templ.contains(QLatin1String("Identifier=A061")));
    }

    void pasteCaption_data() {
        QTest::addColumn<QStringList>("idents");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one") << QStringList{"A001"} << "A001";
        QTest::newRow("two") << QStringList{"A001", "A002"} << "A001,A002";
        QTest::newRow("three") << QStringList{"A001", "A002", "A003"} << "A001...A003";
    }
    void pasteCaption() {
        QFETCH(QStringList, idents);
        QFETCH(QString, summary);
        QList<QPair<QString, int>> rows;
        for (const QString& ident : idents)
            rows.append({ident, 1});
        auto* data = new QMimeData;
        data->setData(QLatin1String(TUndoEngine::RealTemplateMime), TemplateText(rows));
        QGuiApplication::clipboard()->setMimeData(data);
        TUndoEngine engine(m_host, m_services, &m_idf);
        QString caption;
        QVERIFY(engine.CanPaste(caption));
        QCOMPARE(caption, FormatMLText(MLPasteParamsN, {summary}));
        QCOMPARE(caption, QStringLiteral("Paste parameter ") + summary);
        // Without a current view the caption is set, Paste is not possible.
        m_host.view = nullptr;
        caption.clear();
        QVERIFY(!engine.CanPaste(caption));
        QVERIFY(!caption.isEmpty());
    }

    // A template copied from a KT52 drive pasted onto an MV52 drive is
    // converted without a question: renamed codes, rescaled values.
    void pasteConvertsToAnotherClass() {
        SetUS(*m_source, "F001", 1550);
        SetUS(*m_source, "A151", 40);
        Select(m_host.view, {QStringLiteral("F001"), QStringLiteral("A151")});
        TUndoEngine engine(m_host, m_services, &m_idf);
        engine.CopyOrCut(0);
        m_host.view = m_target->MasterGroup;
        QString caption;
        QVERIFY(engine.CanPaste(caption));
        engine.Paste();
        QCOMPARE(P(*m_target, "F001")->UserSetting.Value, 155);
        QCOMPARE(P(*m_target, "A161")->UserSetting.Value, 40);
        QVERIFY(P(*m_target, "A161")->UserSetting.Changed);
    }

    // Any program may put data under our type: a template that does not
    // read completely applies nothing.
    void incompleteTemplateIsNotApplied_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << TemplateText({{"A061", 9}});
        QTest::newRow("foreign section after it")
            << TemplateText({{"A061", 9}}, QStringLiteral("\r\n[Other]\r\nKey=1\r\n"));
        QTest::newRow("row without identifier")
            << (TemplateText({{"A061", 9}}) + "\r\n[Templatedata]\r\nValue=3\r\n");
        QTest::newRow("no header") << QByteArray("[Templatedata]\r\nIdentifier=A061\r\nValue=9\r\n");
        QTest::newRow("not UTF-8") << (TemplateText({{"A061", 9}}) + "\xff\xfe");
        QTest::newRow("bad magnifier")
            << TemplateText({{"A061", 9}}).replace("Magnifier=1", "Magnifier=7");
        QTest::newRow("empty") << QByteArray();
    }
    void incompleteTemplateIsNotApplied() {
        QFETCH(QByteArray, text);
        const bool applied = QTest::currentDataTag() == QByteArray("whole");
        QCOMPARE(TUndoEngine::PasteTemplateText(text, m_source.get(), m_services, m_idf), applied);
        QCOMPARE(P(*m_source, "A061")->UserSetting.Value, applied ? 9 : 0);
    }

    // A line edit copies, cuts and takes pasted text; a memo only copies,
    // and a template is pasted onto the view while it has the focus.
    void activeEdit_data() {
        QTest::addColumn<bool>("memo");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("can");
        QTest::addColumn<int>("removed");
        QTest::newRow("line edit copies") << false << 0 << true << 0;
        QTest::newRow("line edit cuts") << false << 1 << true << 1;
        QTest::newRow("memo copies") << true << 0 << true << 0;
        QTest::newRow("memo never cuts") << true << 1 << false << 0;
    }
    void activeEdit() {
        QFETCH(bool, memo);
        QFETCH(int, mode);
        QFETCH(bool, can);
        QFETCH(int, removed);
        m_host.edit = memo ? TClipboardEdit::Memo : TClipboardEdit::Line;
        TUndoEngine engine(m_host, m_services, &m_idf);
        QVERIFY(!engine.CanCopyOrCut(mode)); // nothing selected
        m_host.editSelection = QStringLiteral("12.5");
        QCOMPARE(engine.CanCopyOrCut(mode), can);
        engine.CopyOrCut(mode);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12.5"));
        QCOMPARE(m_host.removed, removed);

        auto* data = new QMimeData;
        data->setText(QStringLiteral("7"));
        data->setData(QLatin1String(TUndoEngine::RealTemplateMime), TemplateText({{"A061", 9}}));
        QGuiApplication::clipboard()->setMimeData(data);
        QString caption;
        QVERIFY(engine.CanPaste(caption));
        engine.Paste();
        QCOMPARE(m_host.pasted, memo ? 0 : 1);
        QCOMPARE(P(*m_source, "A061")->UserSetting.Value, memo ? 9 : 0);
    }

    // Copy with the tree focused puts the view's parameter list; Paste on
    // another inverter makes a new group of the same parameters.
    void copyGroupAndPasteCreatesGroup() {
        auto group = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiOFFLineEdit},
                                                    m_source.get(), evgParamGroup, m_views);
        group->Name = QStringLiteral("Limits");
        group->AddParam(P(*m_source, "A004"));
        group->AddParam(P(*m_source, "A061"));
        m_host.view = group.get();
        m_host.treeFocused = true;
        TUndoEngine engine(m_host, m_services, &m_idf);
        engine.CopyOrCut(0);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(QLatin1String(TUndoEngine::TemplateMime)));
        QVERIFY(!data->hasFormat(QLatin1String(TUndoEngine::RealTemplateMime)));
        m_host.inverter = m_target.get();
        m_host.view = m_target->MasterGroup;
        QString caption;
        QVERIFY(engine.CanPaste(caption));
        QCOMPARE(caption, GetMLText(MLPasteTemplate));
        const size_t before = m_target->Groups.size();
        engine.Paste();
        QCOMPARE(m_target->Groups.size(), before + 1);
        TVisualGroup* made = m_target->Groups.back().get();
        QCOMPARE(m_host.selected, made);
        QCOMPARE(made->Kind, evgParamGroup);
        QCOMPARE(made->Name, QStringLiteral("Limits"));
        QCOMPARE(made->Count(), 2);
        QVERIFY(made->FindEntry(P(*m_target, "A061")));
        // It asks what its inverter's views ask.
        QCOMPARE(&made->Context(), &m_views);
        // A list naming none of the inverter's parameters makes no group.
        auto* foreign = new QMimeData;
        foreign->setData(QLatin1String(TUndoEngine::TemplateMime),
                         "TemplateName=X\r\n\r\n[parameter]\r\nIdentifier=Z999\r\n");
        QGuiApplication::clipboard()->setMimeData(foreign);
        engine.Paste();
        QCOMPARE(m_target->Groups.size(), before + 1);
    }

private:
    qvtest::TOwnServices m_own;
    TMainServices& m_services = m_own.services;
    TViewContext m_views{m_services};
    TInverterContext m_context{m_services};
    QTemporaryDir m_dir;
    QString m_sourceIdf, m_targetIdf;
    // Where pasted templates find the definition files they name.
    TIdfFolders m_idf;
    std::unique_ptr<TInverter> m_source, m_target;
    TTestUndoHost m_host;
};

QTEST_MAIN(TestUndoEngine)
#include "tst_UndoEngine.moc"
