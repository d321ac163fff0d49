// The template window: a template file opened for an inverter shows its
// rows in a grid; a value typed into a row is kept in the template, saved
// with it and read back; compare frames the rows that differ from the
// inverter; closing with unsaved changes asks first. Files and projects
// opened through the window's messages; Apply and Save to Project, refused
// for a template of another identity; parameters added and removed; the
// description panel; inline rename; a failed save; rows dragged onto the
// window from a view of its inverter or of another; and the template frame
// with its Duplicate and Remove.

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "project/ui/frmTemplateFrame.h"
#include "support/OwnContexts.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "views/ui/ParamGridDelegate.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QDir>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// A004's ChangeUS limits A061 to A004, so an edit of A004 changes A061's row.
const QStringList IdfLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"KT52-004\",2:\"KT52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50",
    "changeus=if A061.us > thisparam.us then A061.us := thisparam.us; end_if", "",
    "[parameter]", "identifier=A061", "name=Upper limit", "address=$0025", "size=2",
    "unit=Hz", "rangelow=0", "rangehigh=400", "defaultvalue=0", "",
    "[parameter]", "identifier=F001", "name=Frequency", "address=$0020", "size=2",
    "decimalplaces=2", "unit=Hz", "rangelow=0", "rangehigh=40000", "defaultvalue=0", ""};

// What the window writes to `path` for the fixture template with F001 at
// 7.5 Hz and one description line.
QString GoldenTemplateText(const QString& path) {
    return QStringLiteral(
        "[ParamTemplate]\r\n"
        "FileVersion=100\r\n"
        "InvClass=KT52\r\n"
        "InvRegion=EU\r\n"
        "InvLabel=\r\n"
        "InvLabelNum= \r\n"
        "InvIDFfile=KT52.idf\r\n"
        "TName=Pump settings\r\n"
        "TOrgFName=") + path + QStringLiteral("\r\n"
        "AppliedTime1=0\r\n"
        "AppliedTime2=0\r\n"
        "Description=golden\r\n"
        "[ParamTemplateProps]\r\n"
        "\r\n"
        "[Templatedata]\r\n"
        "Identifier=F001\r\n"
        "Value=750\r\n"
        "Magnifier=100\r\n"
        "ValUnit=Hz\r\n"
        "RangeHi=40000\r\n"
        "RangeLo=0\r\n"
        "RangeWithAddonval= \r\n"
        "ImplicitAdded=0\r\n"
        "\r\n"
        "[Templatedata]\r\n"
        "Identifier=A004\r\n"
        "Value=100\r\n"
        "Magnifier=1\r\n"
        "ValUnit=Hz\r\n"
        "RangeHi=400\r\n"
        "RangeLo=30\r\n"
        "RangeWithAddonval= \r\n"
        "ImplicitAdded=0\r\n"
        "\r\n"
        "[Templatedata]\r\n"
        "Identifier=A061\r\n"
        "Value=90\r\n"
        "Magnifier=1\r\n"
        "ValUnit=Hz\r\n"
        "RangeHi=400\r\n"
        "RangeLo=0\r\n"
        "RangeWithAddonval= \r\n"
        "ImplicitAdded=-1\r\n"
        "\r\n");
}

TInvParam* P(TInverter& inv, const char* ident) {
    return inv.Params.FindByIdentOrCode(QLatin1String(ident));
}

void SetUS(TInverter& inv, const char* ident, qint32 value) {
    P(inv, ident)->SetColumnValue(4, value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
}

// The main window's part, as the template window sees it: the current
// inverter, the tree's template and the project that keeps templates.
class TFakeHost : public TTemplateWindowHost {
public:
    TInverter* Current = nullptr;
    TTemplate* Active = nullptr;
    std::vector<std::unique_ptr<TTemplate>> Kept;
    int ActionUpdates = 0;
    // Where the session finds definition files.
    TIdfFolders Idf;
    // The switches of the program's parameters.
    TParamSwitches Switches;

    TInverter* CurrentInverter() override { return Current; }
    TTemplate* ActiveTemplate() override { return Active; }
    TIdfFolders IdfFolders() override { return Idf; }
    const TParamSwitches* ParamSwitches() override { return &Switches; }
    // The tree selects the node of a template stored with the project.
    void KeepAttachedTemplate(std::unique_ptr<TTemplate> templ) override {
        Active = templ.get();
        Kept.push_back(std::move(templ));
    }
    void FreeTemplate(TTemplate* templ) override {
        if (Active == templ)
            Active = nullptr;
        std::erase_if(Kept, [templ](const auto& t) { return t.get() == templ; });
    }
    void UpdateActions() override { ++ActionUpdates; }
};

// A project file of inverters named so, each with A004 stored as 100 + its
// position.
QByteArray ProjectText(const QStringList& names) {
    QByteArray text = "[General]\r\nFileversion=313\r\n\r\n[ProductionLine]\r\n"
                      "Production line name=Hall\r\n\r\n";
    for (int i = 0; i < names.size(); ++i)
        text += QStringLiteral("[Inverter]\r\nIDF=KT52.idf\r\nInverter name=%1\r\nIDENT_Label=1\r\n\r\n"
                               "[customizeparameter]\r\nIdentifier=A004\r\nUserSetting=%2\r\n"
                               "Decplaces=0\r\n\r\n")
                    .arg(names[i])
                    .arg(101 + i)
                    .toUtf8();
    return text;
}

} // namespace

class TestfrmTemplate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void editSaveAndReadBack();
    void compareFramesDifferingRows();
    void closingAsksToSaveChanges_data();
    void closingAsksToSaveChanges();
    void unreadableFileKeepsTheWindowEmpty();
    void opensThroughItsMessages_data();
    void opensThroughItsMessages();
    void applyRefusedForAnotherIdentity();
    void applyAttachesAndCloses_data();
    void applyAttachesAndCloses();
    void saveToProjectShowsInTheFrame();
    void newTemplateOnShow();
    void addAndRemoveParameters();
    void actionsFollowTheirSubjects();
    void rowsDroppedOnTheWindow_data();
    void rowsDroppedOnTheWindow();
    void descriptionPanel();
    void renameEndsWithEnterOrEscape_data();
    void renameEndsWithEnterOrEscape();
    void failedSaveKeepsTheOldFile();
    void savedFileReadsBackTheSame();
    void duplicateNamesTheCopy();
    void removeAsksFirst_data();
    void removeAsksFirst();
    void silentWarningForAnotherDefinitionFile();
    void convertClassForTheTarget_data();
    void convertClassForTheTarget();
    void ownInverterFollowsTheHostsUnits_data();
    void ownInverterFollowsTheHostsUnits();

private:
    // An attached template of A004 = 75, kept by the host and selected in
    // the tree.
    TTemplate* attachedTemplate();
    // Opens the fixture file in a shown window.
    void open();
    TVGroupEntry* entry(const char* ident) const;
    QString cell(const char* ident, int headerId) const;
    void typeInto(const char* ident, const QString& text);

    // The services the window and the code it calls reach the user through.
    qvtest::TOwnServices m_own;
    TMainServices& m_services = m_own.services;
    QTemporaryDir m_dir;
    qvtest::TOwnInverterContext m_inverterContext;
    QString m_ptm;
    std::unique_ptr<TInverter> m_inv;
    std::unique_ptr<TfrmTemplate> m_window;
    std::unique_ptr<TFakeHost> m_host;
    QStringList m_status;
    QString m_saveAnswer;
    int m_boxAnswer = IDCANCEL;
    int m_boxes = 0;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

void TestfrmTemplate::initTestCase() {
    QLocale::setDefault(QLocale::c());
    qvtest::WriteStampedIdf(m_dir, QStringLiteral("KT52.idf"), IdfLines);
}

void TestfrmTemplate::init() {
    m_status.clear();
    m_boxes = 0;
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_services);
    m_prompt->Always(qvtest::EAsk::SaveFile, [this](const qvtest::TAsked&) { return m_saveAnswer; });
    // Opening a file for the drive converts it to the drive; the report is
    // confirmed.
    m_prompt->Always(qvtest::EAsk::ConfirmConversion, IDOK);
    m_prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked&) {
        ++m_boxes;
        return m_boxAnswer;
    });
    m_inv = std::make_unique<TInverter>(QStringLiteral("Pump"), false, nullptr, m_inverterContext);
    QVERIFY(m_inv->LoadIdf(m_dir.filePath(QStringLiteral("KT52.idf"))));
    // The file: A004 100, A061 90, F001 12.34 Hz.
    SetUS(*m_inv, "A004", 100);
    SetUS(*m_inv, "A061", 90);
    SetUS(*m_inv, "F001", 1234);
    auto t = TTemplate::Create(nullptr, m_inv.get());
    t->AddParams({P(*m_inv, "A004"), P(*m_inv, "F001")}); // A004 brings A061
    t->TName = QStringLiteral("Pump settings");
    m_ptm = m_dir.filePath(QStringLiteral("Pump settings.ptm"));
    QString error;
    QVERIFY2(t->SaveToFile(m_ptm, error), qPrintable(error));
}

void TestfrmTemplate::cleanup() {
    m_window.reset();
    m_host.reset();
    m_inv.reset();
    disconnect(&m_services, nullptr, this, nullptr);
    m_prompt.reset();
}

void TestfrmTemplate::open() {
    m_host = std::make_unique<TFakeHost>();
    m_host->Idf.Folder = m_dir.path() + QLatin1Char('/');
    m_host->Current = m_inv.get();
    m_window = std::make_unique<TfrmTemplate>(m_services);
    m_window->SetHost(m_host.get());
    QVERIFY(m_window->OpenTemplateFile(m_ptm, m_inv.get()));
    m_window->resize(700, 400);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

TVGroupEntry* TestfrmTemplate::entry(const char* ident) const {
    TVisualGroup* view = m_window->Template()->View();
    return view->FindTemplateRow(m_window->Template()->FindRow(QLatin1String(ident)));
}

QString TestfrmTemplate::cell(const char* ident, int headerId) const {
    TVisualGroup& view = m_window->Grid()->View();
    int column = -1;
    if (!view.FindColumn(headerId, column))
        return QStringLiteral("<no column>");
    return view.Model()->index(int(view.RowOf(entry(ident))), column).data().toString();
}

void TestfrmTemplate::typeInto(const char* ident, const QString& text) {
    TParamGrid* grid = m_window->Grid();
    TVisualGroup& view = grid->View();
    view.UnselectAll();
    view.SetFocusedEntry(entry(ident));
    view.SelectEntry(entry(ident));
    grid->setFocus();
    // The first key opens the editor and goes into it.
    QTest::keyClick(grid, text.at(0).toLatin1());
    auto* editor = qobject_cast<QLineEdit*>(grid->Delegate()->Editor());
    QVERIFY(editor);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid->Delegate()->Editor());
    QTRY_COMPARE(m_services.PendingCalls(), qsizetype(0));
}

void TestfrmTemplate::editSaveAndReadBack() {
    open();
    TTemplate* t = m_window->Template();
    QCOMPARE(t->RowCount(), 3);
    QCOMPARE(m_window->Grid()->model()->rowCount(), 3);
    QCOMPARE(cell("F001", ehiTemplateSetting), QStringLiteral("12.34Hz"));
    QCOMPARE(cell("A004", ehiRange), QStringLiteral("30...400Hz"));
    QVERIFY(!m_window->windowTitle().startsWith(QLatin1Char('*')));

    typeInto("A004", QStringLiteral("75"));
    typeInto("F001", QStringLiteral("7.5"));
    QCOMPARE(t->FindRow(QStringLiteral("A004"))->Value.Value, 75);
    QCOMPARE(t->FindRow(QStringLiteral("F001"))->Value.Value, 750);
    // A004's script ran against the rows: A061 follows it down.
    QCOMPARE(cell("A061", ehiTemplateSetting), QStringLiteral("75Hz"));
    QCOMPARE(m_inv->Params.FindByIdentifier(QStringLiteral("A004"))->UserSetting.Value, 100);
    QVERIFY(t->Modified);
    QVERIFY(m_window->windowTitle().startsWith(QLatin1Char('*')));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("lbChangesApplied"))->text(),
             QStringLiteral("*") + GetMLText(mlTemplChangedIndic));

    // A value the parameter's range refuses stays in the row, marked red.
    typeInto("A004", QStringLiteral("500"));
    QCOMPARE(t->FindRow(QStringLiteral("A004"))->Value.Value, 500);
    QCOMPARE(m_window->Grid()->View().CellMarks(entry("A004"), ehiTemplateSetting, false).Fill,
             emcRed);
    typeInto("A004", QStringLiteral("75"));

    m_saveAnswer = m_dir.filePath(QStringLiteral("edited.ptm"));
    m_window->SaveToFileAction()->trigger();
    QVERIFY(!t->Modified);
    QCOMPARE(m_window->FilePath(), m_saveAnswer);
    QVERIFY(!m_window->windowTitle().startsWith(QLatin1Char('*')));

    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(m_saveAnswer));
    auto read = ReadTemplate(e, m_inv.get(), 5, m_services);
    QVERIFY(read);
    QCOMPARE(read->FindRow(QStringLiteral("A004"))->Value.Value, 75);
    QCOMPARE(read->FindRow(QStringLiteral("A061"))->Value.Value, 75);
    QCOMPARE(read->FindRow(QStringLiteral("F001"))->Value.Value, 750);
    QCOMPARE(read->TName, QStringLiteral("Pump settings"));
}

void TestfrmTemplate::compareFramesDifferingRows() {
    open();
    // The inverter moves away from the file on A061 only.
    SetUS(*m_inv, "A061", 40);
    auto* compare = m_window->findChild<QToolButton*>(QStringLiteral("tbCompare"));
    compare->click();
    TVisualGroup& view = m_window->Grid()->View();
    QCOMPARE(view.Columns().size(), 6);
    QCOMPARE(cell("A061", ehiOFFLineEdit2), P(*m_inv, "A061")->GetColumnText(ehiOFFLineEdit2));
    QCOMPARE(view.RowEntry(0), entry("A061")); // the differing row first
    for (const char* ident : {"A004", "A061", "F001"}) {
        const bool differs = QByteArray(ident) == "A061";
        QCOMPARE(entry(ident)->Differs, differs);
        QCOMPARE(view.CellMarks(entry(ident), ehiTemplateSetting, false).Frame,
                 differs ? emcMark : emcNone);
    }
    // The frame is painted where the user sees it.
    const QRect r = m_window->Grid()->visualRect(
        view.Model()->index(0, 2)); // template setting of the first row
    const QImage shot = m_window->Grid()->viewport()->grab().toImage();
    QCOMPARE(shot.pixelColor(r.left(), r.center().y()), QColor(255, 175, 127));

    compare->click();
    QCOMPARE(view.Columns().size(), 4);
    QVERIFY(!entry("A061")->Differs);
}

void TestfrmTemplate::closingAsksToSaveChanges_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAs"); // the save dialog's answer
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("closed");
    QTest::newRow("unchanged: nothing asked") << false << int(IDCANCEL) << "" << 0 << true;
    QTest::newRow("cancel keeps it open") << true << int(IDCANCEL) << "" << 1 << false;
    QTest::newRow("no closes") << true << int(IDNO) << "" << 1 << true;
    QTest::newRow("yes, save cancelled: stays") << true << int(IDYES) << "" << 1 << false;
    QTest::newRow("yes, saved: closes") << true << int(IDYES) << "saved.ptm" << 1 << true;
}

void TestfrmTemplate::closingAsksToSaveChanges() {
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(int, boxes);
    QFETCH(bool, closed);
    open();
    if (edited)
        typeInto("A004", QStringLiteral("80"));
    m_boxAnswer = answer;
    m_saveAnswer = saveAs.isEmpty() ? QString() : m_dir.filePath(saveAs);
    m_window->close();
    QCOMPARE(m_boxes, boxes);
    QCOMPARE(!m_window->isVisible(), closed);
}

void TestfrmTemplate::unreadableFileKeepsTheWindowEmpty() {
    m_window = std::make_unique<TfrmTemplate>(m_services);
    qvtest::WriteFile(m_dir, QStringLiteral("other.txt"), "[Something]\nKey=1\n");
    QVERIFY(!m_window->OpenTemplateFile(m_dir.filePath(QStringLiteral("other.txt")), m_inv.get()));
    QVERIFY(!m_window->OpenTemplateFile(m_dir.filePath(QStringLiteral("missing.ptm")), m_inv.get()));
    QCOMPARE(m_window->Template(), nullptr);
    QCOMPARE(m_status.size(), 2);
    QVERIFY(m_status[0].startsWith(GetMLText(mlFailedOpenTemplateFile)));
    QVERIFY(m_status[1].contains(QStringLiteral("missing.ptm")));
}

TTemplate* TestfrmTemplate::attachedTemplate() {
    auto t = TTemplate::Create(nullptr, m_inv.get());
    t->AddParams({P(*m_inv, "A004")});
    t->FindRow(QStringLiteral("A004"))->Value = RInverterValue::Of(75);
    t->TName = QStringLiteral("Night");
    t->Description = QStringList{QStringLiteral("slow at night")};
    t->AttachToInverter(m_inv.get());
    TTemplate* shown = t.get();
    m_host->KeepAttachedTemplate(std::move(t));
    return shown;
}

// A file or a project handed to the window opens once the window shows (its
// posted messages); a project with one inverter asks nothing, a cancelled
// choice or a project without inverters closes the window.
void TestfrmTemplate::opensThroughItsMessages_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("inverters"); // a project's; none: the template file
    QTest::addColumn<QString>("choice");         // the answer to the choice
    QTest::addColumn<int>("a004");               // 0: the window closes
    QTest::newRow("template file") << "" << QStringList() << "" << 100;
    QTest::newRow("project of one") << "plant.qvp" << QStringList{"Pump 1"} << "" << 101;
    QTest::newRow("project of three, the third")
        << "plant.qvp" << QStringList{"Pump 1", "Pump 2", "Pump 3"} << "Pump 3" << 103;
    QTest::newRow("project of three, cancelled")
        << "plant.qvp" << QStringList{"Pump 1", "Pump 2", "Pump 3"} << "" << 0;
    QTest::newRow("project of none") << "plant.qvp" << QStringList() << "" << 0;
}

void TestfrmTemplate::opensThroughItsMessages() {
    QFETCH(QString, file);
    QFETCH(QStringList, inverters);
    QFETCH(QString, choice);
    QFETCH(int, a004);
    m_host = std::make_unique<TFakeHost>();
    m_host->Idf.Folder = m_dir.path() + QLatin1Char('/');
    m_host->Current = m_inv.get();
    m_window = std::make_unique<TfrmTemplate>(m_services);
    m_window->SetHost(m_host.get());
    if (inverters.size() > 1)
        m_prompt->Expect(qvtest::EAsk::ChooseProjectInverter, "Open Project As Template", choice);
    if (file.isEmpty()) {
        m_window->OpenTemplateFile(m_ptm);
    } else {
        if (inverters.isEmpty())
            m_prompt->Expect(qvtest::EAsk::MessageBox, "Error in Project file?", IDOK);
        m_window->OpenProjectAsTemplate(
            qvtest::WriteFile(m_dir, file, ProjectText(inverters)));
    }
    QVERIFY(m_window->isVisible());
    QCoreApplication::sendPostedEvents(m_window.get());
    QVERIFY(m_prompt->Verify());
    if (inverters.size() > 1)
        QCOMPARE(m_prompt->Asked.front().Idents, inverters);
    QCOMPARE(m_window->isVisible(), a004 != 0);
    if (a004 == 0)
        return;
    TTemplate* t = m_window->Template();
    QVERIFY(t);
    QVERIFY(m_window->OwnsTemplate());
    QCOMPARE(t->Inverter(), m_inv.get());
    QCOMPARE(t->FindRow(QStringLiteral("A004"))->Value.Value, a004);
    QVERIFY(!t->Modified);
    if (!file.isEmpty()) {
        QCOMPARE(t->TName, QStringLiteral("plant"));
        QCOMPARE(m_window->FilePath(), m_dir.filePath(file));
    }
    QVERIFY(m_window->findChild<QLabel*>(QStringLiteral("lbTargetInv"))->text().startsWith(
        QStringLiteral("Pump")));
}

// Apply of a template whose identity differs from its inverter says so
// (message 323) and changes nothing.
void TestfrmTemplate::applyRefusedForAnotherIdentity() {
    open();
    TTemplate* t = m_window->Template();
    t->FindRow(QStringLiteral("A004"))->Value = RInverterValue::Of(75);
    t->MetaInfo.LabelValue = RInverterValue::Of(2); // taken from the larger size
    QVERIFY(t->DiffersFromInverter());
    m_window->findChild<QToolButton*>(QStringLiteral("tbApply"))->click();
    QCOMPARE(m_status.filter(GetMLText(mlTemplMatchClass)).size(), 1);
    QVERIFY(m_prompt->Texts(qvtest::EAsk::MessageBox).filter(QStringLiteral("Apply this")).isEmpty());
    QCOMPARE(P(*m_inv, "A004")->UserSetting.Value, 100);
    QVERIFY(!t->Attached);
    QVERIFY(m_inv->Templates.isEmpty());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->Template(), t);
    // Save to Project is refused the same way.
    QVERIFY(!m_window->SaveToProject());
    QVERIFY(!t->Attached);
    QVERIFY(m_host->Kept.empty());
}

// Apply asks first (message 315 with the inverter's name); OK applies the
// values, stores the template with the inverter and closes the window.
void TestfrmTemplate::applyAttachesAndCloses_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << int(IDOK);
    QTest::newRow("Cancel") << int(IDCANCEL);
}

void TestfrmTemplate::applyAttachesAndCloses() {
    QFETCH(int, answer);
    const bool ok = answer == IDOK;
    open();
    typeInto("A004", QStringLiteral("75"));
    TTemplate* t = m_window->Template();
    m_prompt->Expect(qvtest::EAsk::MessageBox, FormatMLText(mlTemplApplyToInv, {QStringLiteral("Pump")}),
                     answer);
    m_window->findChild<QToolButton*>(QStringLiteral("tbApply"))->click();
    QVERIFY(m_prompt->Verify());
    QCOMPARE(P(*m_inv, "A004")->UserSetting.Value, ok ? 75 : 100);
    QCOMPARE(t->Attached, ok);
    QCOMPARE(m_inv->Templates.contains(t), ok);
    QCOMPARE(m_host->Kept.size(), size_t(ok ? 1 : 0));
    QCOMPARE(t->AppliedTime != 0, ok);
    QCOMPARE(m_window->isVisible(), !ok);
    if (ok)
        QCOMPARE(m_window->Template(), t); // the tree's template, shown again
}

// Save to Project stores the window's template with the target inverter; the
// frame then shows it; the frame's buttons wait while the window shows.
void TestfrmTemplate::saveToProjectShowsInTheFrame() {
    open();
    TfrmTemplateFrame frame(m_window.get());
    auto* show = frame.findChild<QPushButton*>(QStringLiteral("btShowTemplate"));
    auto* remove = frame.findChild<QPushButton*>(QStringLiteral("btRemoveTemplate"));
    QVERIFY(!show->isEnabled());
    QVERIFY(!remove->isEnabled());
    TTemplate* t = m_window->Template();
    auto* description = m_window->findChild<QPlainTextEdit*>(QStringLiteral("memDescription"));
    description->setPlainText(QStringLiteral("first line\nsecond line"));
    QVERIFY(m_window->SaveToProjectAction()->isEnabled());
    m_window->SaveToProjectAction()->trigger();
    QVERIFY(!m_window->isVisible());
    QVERIFY(t->Attached);
    QCOMPARE(t->AttachedTo(), m_inv.get());
    QCOMPARE(m_host->Kept.size(), size_t(1));
    QCOMPARE(m_host->Kept.front().get(), t);
    QCOMPARE(t->Description, (QStringList{"first line", "second line"}));
    QVERIFY(show->isEnabled());
    QVERIFY(remove->isEnabled());
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("lbName"))->text(), QStringLiteral("Pump settings"));
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("lbAppliedTime"))->text(), QStringLiteral("-"));
    QCOMPARE(frame.findChild<QPlainTextEdit*>(QStringLiteral("memDescription"))->toPlainText(),
             QStringLiteral("first line\nsecond line"));
    // Shown again from the frame: attached, so no file name and no Save to
    // Project.
    show->click();
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->Template(), t);
    QVERIFY(!m_window->SaveToProjectAction()->isEnabled());
    QVERIFY(!m_window->findChild<QLabel*>(QStringLiteral("lbFileName"))->isVisibleTo(m_window.get()));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Pump.Pump settings"));
    QVERIFY(!show->isEnabled());
}

// Shown without a template, the window makes an empty one of its own for
// the current inverter; with nothing in it, nothing can be saved or applied.
void TestfrmTemplate::newTemplateOnShow() {
    m_host = std::make_unique<TFakeHost>();
    m_host->Idf.Folder = m_dir.path() + QLatin1Char('/');
    m_host->Current = m_inv.get();
    m_window = std::make_unique<TfrmTemplate>(m_services);
    m_window->SetHost(m_host.get());
    m_window->show();
    TTemplate* t = m_window->Template();
    QVERIFY(t);
    QVERIFY(m_window->OwnsTemplate());
    QCOMPARE(t->Inverter(), m_inv.get());
    QCOMPARE(t->RowCount(), 0);
    QVERIFY(!m_window->findChild<QToolButton*>(QStringLiteral("tbApply"))->isEnabled());
    QVERIFY(!m_window->findChild<QToolButton*>(QStringLiteral("tbSaveCMDs"))->isEnabled());
    QVERIFY(!m_window->CompareAction()->isEnabled());
    QVERIFY(m_window->findChild<QToolButton*>(QStringLiteral("tbAddParam"))->isEnabled());
    QVERIFY(!m_window->findChild<QPushButton*>(QStringLiteral("btConvertClass"))->isEnabled());
    // The main window renews its actions once the window shows.
    QTRY_VERIFY(m_host->ActionUpdates > 0);
    // Closing an empty template asks nothing.
    m_window->close();
    QCOMPARE(m_boxes, 0);
    QVERIFY(!m_window->isVisible());
}

// "Add Parameter" adds the chosen parameters (with those their scripts
// need) and selects them; Delete in the grid removes the selected rows after
// the question.
void TestfrmTemplate::addAndRemoveParameters() {
    open();
    TTemplate* t = m_window->Template();
    TParamGrid* grid = m_window->Grid();
    TVisualGroup& view = grid->View();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    view.UnselectAll();
    view.SetFocusedEntry(entry("F001"));
    view.SelectEntry(entry("F001"));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    m_window->UpdateActions();
    QVERIFY(m_window->RemoveParamAction()->isEnabled());
    m_boxAnswer = IDCANCEL;
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(m_boxes, 1);
    QCOMPARE(t->RowCount(), 3);
    m_boxAnswer = IDOK;
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(m_boxes, 2);
    QVERIFY(m_prompt->Texts(qvtest::EAsk::MessageBox).last().startsWith(GetMLText(mlTemplRemoveParam)));
    QCOMPARE(t->RowCount(), 2);
    QVERIFY(!t->FindRow(QStringLiteral("F001")));
    QVERIFY(m_window->findChild<QLabel*>(QStringLiteral("lbTemplateprops"))->text().endsWith(
        QStringLiteral(", 2")));

    TInverter* chosenFor = nullptr;
    m_window->ChooseParams = [&](TInverter* inv) {
        chosenFor = inv;
        return QList<TInvParam*>{P(*m_inv, "F001")};
    };
    m_window->findChild<QToolButton*>(QStringLiteral("tbAddParam"))->click();
    QCOMPARE(chosenFor, m_inv.get());
    QCOMPARE(t->RowCount(), 3);
    QVERIFY(t->Modified);
    QCOMPARE(view.SelectedEntries(), QList<TVGroupEntry*>{entry("F001")});
    QVERIFY(m_window->windowTitle().startsWith(QLatin1Char('*')));
}

// The commands follow what they depend on as soon as it changes, with no
// turn of the event loop between: Remove Parameter the grid's selection and
// focus, Save and Apply whether the template has rows.
void TestfrmTemplate::actionsFollowTheirSubjects() {
    open();
    TTemplate* t = m_window->Template();
    TParamGrid* grid = m_window->Grid();
    TVisualGroup& view = grid->View();
    QAction* remove = m_window->RemoveParamAction();
    auto* apply = m_window->findChild<QToolButton*>(QStringLiteral("tbApply"));
    auto* addParam = m_window->findChild<QToolButton*>(QStringLiteral("tbAddParam"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    view.UnselectAll();
    grid->setFocus();
    QVERIFY(grid->hasFocus());
    QVERIFY(!remove->isEnabled());

    view.SelectEntry(entry("F001"));
    QVERIFY(remove->isEnabled());
    view.UnselectAll();
    QVERIFY(!remove->isEnabled());

    view.SelectEntry(entry("A004"));
    addParam->setFocus();
    QVERIFY(!grid->hasFocus());
    QVERIFY(!remove->isEnabled());
    grid->setFocus();
    QVERIFY(remove->isEnabled());

    QVERIFY(apply->isEnabled());
    QVERIFY(m_window->SaveToFileAction()->isEnabled());
    QList<TTemplateData*> rows;
    for (const char* ident : {"A004", "A061", "F001"})
        rows << t->FindRow(QLatin1String(ident));
    QVERIFY(t->RemoveParams(rows, nullptr));
    QCOMPARE(t->RowCount(), 0);
    QVERIFY(!apply->isEnabled());
    QVERIFY(!m_window->SaveToFileAction()->isEnabled());
    QVERIFY(!m_window->SaveToProjectAction()->isEnabled());
    QVERIFY(!m_window->CompareAction()->isEnabled());
    t->AddParams({P(*m_inv, "F001")});
    QVERIFY(apply->isEnabled());
    QVERIFY(m_window->SaveToFileAction()->isEnabled());
    QVERIFY(m_window->SaveToProjectAction()->isEnabled());
    QVERIFY(m_window->CompareAction()->isEnabled());
}

// Rows of the current inverter's master view dragged onto the shown window:
// from the template's own inverter they join the template, selected; from
// another inverter they are refused with message 325 (a deferred error box).
// A hidden window takes no drag.
void TestfrmTemplate::rowsDroppedOnTheWindow_data() {
    QTest::addColumn<bool>("sameInverter");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("rows");
    QTest::newRow("same inverter") << true << true << true << 3;
    QTest::newRow("another inverter") << false << true << true << 2;
    QTest::newRow("window hidden") << true << false << false << 2;
}

void TestfrmTemplate::rowsDroppedOnTheWindow() {
    QFETCH(bool, sameInverter);
    QFETCH(bool, shown);
    QFETCH(bool, accepted);
    QFETCH(int, rows);
    open();
    TTemplate* t = m_window->Template();
    QVERIFY(t->RemoveParams({t->FindRow(QStringLiteral("F001"))}, nullptr));
    t->Modified = false;
    auto other = std::make_unique<TInverter>(QStringLiteral("Fan"), false, nullptr, m_inverterContext);
    QVERIFY(other->LoadIdf(m_dir.filePath(QStringLiteral("KT52.idf"))));
    TInverter* source = sameInverter ? m_inv.get() : other.get();
    m_host->Current = source;
    TVisualGroup* master = source->MasterGroup;
    auto sourceGrid = std::make_unique<TParamGrid>(*master);
    master->UnselectAll();
    master->SelectParam(P(*source, "F001"));
    master->SelectParam(P(*source, "A004"));
    std::unique_ptr<QMimeData> data(sourceGrid->DragData());
    QVERIFY(data);
    if (!shown)
        m_window->hide();

    QWidget* target = m_window->Grid()->viewport();
    const QPointF at(target->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QCOMPARE(move.isAccepted(), accepted);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QCOMPARE(drop.isAccepted(), accepted && sameInverter);
    QTRY_COMPARE(m_services.PendingCalls(), qsizetype(0));

    QCOMPARE(t->RowCount(), rows);
    QCOMPARE(t->Modified, rows == 3);
    const QString refused = FormatMLText(mlTemplDropInvMissmatch, {m_inv->GetDisplayName()});
    QCOMPARE(m_status.contains(refused), accepted && !sameInverter);
    QCOMPARE(m_boxes, accepted && !sameInverter ? 1 : 0);
    if (rows == 3) {
        const QList<TVGroupEntry*> selected = m_window->Grid()->View().SelectedEntries();
        QCOMPARE(QSet<TVGroupEntry*>(selected.begin(), selected.end()),
                 (QSet<TVGroupEntry*>{entry("F001"), entry("A004")}));
    }
    sourceGrid.reset();
}

// The description panel opens when the template has a description and shows
// it; closed, it shows its caption turned on its side and remembers its width.
void TestfrmTemplate::descriptionPanel() {
    open();
    auto* memo = m_window->findChild<QPlainTextEdit*>(QStringLiteral("memDescription"));
    auto* toggle = m_window->findChild<QToolButton*>(QStringLiteral("btShowDescr"));
    auto* rotated = m_window->findChild<QWidget*>(QStringLiteral("lbDescrRotated"));
    QVERIFY(rotated);
    // The fixture file has no description: the panel is closed.
    QVERIFY(!m_window->DescriptionOpen());
    QVERIFY(!memo->isVisible());
    QVERIFY(rotated->isVisible());
    QVERIFY(rotated->height() > rotated->width()); // the caption stands upright
    // Something is drawn: the caption's pixels differ from the background.
    const QImage closed = rotated->grab().toImage();
    const QColor background = closed.pixelColor(0, 0);
    bool drawn = false;
    for (int y = 0; y < closed.height() && !drawn; ++y)
        for (int x = 0; x < closed.width() && !drawn; ++x)
            drawn = closed.pixelColor(x, y) != background;
    QVERIFY(drawn);

    toggle->click();
    QVERIFY(m_window->DescriptionOpen());
    QVERIFY(memo->isVisible());
    QVERIFY(!rotated->isVisible());
    QVERIFY(m_window->Template()->DescriptionShown);
    QTest::keyClicks(memo, QStringLiteral("for the night shift"));
    toggle->click();
    QVERIFY(!memo->isVisible());
    QVERIFY(!m_window->Template()->DescriptionShown);
    QVERIFY(m_window->Template()->DescriptionWidth >= 100);

    // Saved, the description goes with the template.
    m_saveAnswer = m_dir.filePath(QStringLiteral("described.ptm"));
    QVERIFY(m_window->SaveToFileAsked());
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(m_saveAnswer));
    auto read = ReadTemplate(e, m_inv.get(), 5, m_services);
    QCOMPARE(read->Description, QStringList{QStringLiteral("for the night shift")});
}

// Rename: Enter takes the typed name, Escape keeps the old one.
void TestfrmTemplate::renameEndsWithEnterOrEscape_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("Enter") << int(Qt::Key_Return) << "Day shift";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << "Pump settings";
}

void TestfrmTemplate::renameEndsWithEnterOrEscape() {
    QFETCH(int, key);
    QFETCH(QString, name);
    open();
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("lbTmplName"));
    auto* edit = m_window->findChild<QLineEdit*>(QStringLiteral("edRename"));
    m_window->findChild<QToolButton*>(QStringLiteral("btRename"))->click();
    QVERIFY(edit->isVisible());
    QVERIFY(!label->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("Pump settings"));
    QCOMPARE(edit->selectedText(), QStringLiteral("Pump settings"));
    QTest::keyClicks(edit, QStringLiteral("Day shift"));
    QTest::keyClick(edit, Qt::Key(key));
    QVERIFY(!edit->isVisible());
    QVERIFY(label->isVisible());
    QCOMPARE(m_window->Template()->TName, name);
    QCOMPARE(label->text(), name);
    // Escape ends the rename, not the window.
    QVERIFY(m_window->isVisible());
}

// A save that cannot be finished (a full disk, here a file-size limit)
// leaves the old file as it was, says why and keeps the template modified.
void TestfrmTemplate::failedSaveKeepsTheOldFile() {
    open();
    typeInto("A004", QStringLiteral("80"));
    TTemplate* t = m_window->Template();
    const QByteArray old = qvtest::ReadBytes(m_ptm);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    m_saveAnswer = m_ptm;
    const bool written = m_window->SaveToFileAsked();
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(!written);
    QCOMPARE(qvtest::ReadBytes(m_ptm), old);
    QVERIFY(t->Modified);
    QVERIFY(m_window->windowTitle().startsWith(QLatin1Char('*')));
    QCOMPARE(m_boxes, 1); // the error box
    QVERIFY(m_prompt->Texts(qvtest::EAsk::MessageBox).last().contains(QStringLiteral("Pump settings.ptm")));
    // Saved again once there is room.
    QVERIFY(m_window->SaveToFileAsked());
    QVERIFY(!t->Modified);
}

// Saved and opened again, the template is the same: the text written is
// the golden one, and saving the opened template writes it again.
void TestfrmTemplate::savedFileReadsBackTheSame() {
    open();
    typeInto("F001", QStringLiteral("7.5"));
    m_window->Template()->Description = QStringList{QStringLiteral("golden")};
    m_saveAnswer = m_dir.filePath(QStringLiteral("golden.ptm"));
    QVERIFY(m_window->SaveToFile(m_saveAnswer));
    const QByteArray first = qvtest::ReadBytes(m_saveAnswer);
    QCOMPARE(QString::fromUtf8(first), GoldenTemplateText(m_saveAnswer));

    m_window = std::make_unique<TfrmTemplate>(m_services);
    QVERIFY(m_window->OpenTemplateFile(m_saveAnswer, m_inv.get()));
    QVERIFY(!m_window->Template()->Modified);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("again")));
    const QString again = m_dir.filePath(QStringLiteral("again/golden.ptm"));
    QVERIFY(m_window->SaveToFile(again));
    // The same, but for the path it keeps (the file it was saved to).
    QCOMPARE(QString::fromUtf8(qvtest::ReadBytes(again)), GoldenTemplateText(again));
    QCOMPARE(m_window->Template()->TOrgFName, again);
}

// Duplicate: the copy's first description line says whose copy it is and
// when, its name is "Duplicated" and the old name; it is the window's own,
// neither attached nor modified.
void TestfrmTemplate::duplicateNamesTheCopy() {
    open();
    m_window->close();
    TTemplate* night = attachedTemplate();
    TfrmTemplateFrame frame(m_window.get());
    frame.UpdateTemplateInfo();
    const QString before = TimeDateToStr(QDateTime::currentDateTime());
    frame.findChild<QPushButton*>(QStringLiteral("btDuplicateTemplate"))->click();
    const QString after = TimeDateToStr(QDateTime::currentDateTime());
    QVERIFY(m_window->isVisible());
    TTemplate* copy = m_window->Template();
    QVERIFY(copy && copy != night);
    QVERIFY(m_window->OwnsTemplate());
    QCOMPARE(copy->TName, GetMLText(mlTemplDuplCaptPref) + QStringLiteral(" Night"));
    QCOMPARE(copy->Description.size(), 2);
    QVERIFY2(copy->Description[0] == FormatMLText(mlTemplDuplAt, {QStringLiteral("Night"), before}) ||
                 copy->Description[0] == FormatMLText(mlTemplDuplAt, {QStringLiteral("Night"), after}),
             qPrintable(copy->Description[0]));
    QCOMPARE(copy->Description[1], QStringLiteral("slow at night"));
    QVERIFY(!copy->Attached);
    QVERIFY(!copy->Modified);
    QCOMPARE(copy->Inverter(), m_inv.get());
    QCOMPARE(copy->FindRow(QStringLiteral("A004"))->Value.Value, 75);
    QCOMPARE(m_inv->Templates, QList<TTemplate*>{night});
    QCOMPARE(night->TName, QStringLiteral("Night"));
}

// Remove asks (message 305); OK detaches the template and frees it.
void TestfrmTemplate::removeAsksFirst_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << int(IDOK);
    QTest::newRow("Cancel") << int(IDCANCEL);
}

void TestfrmTemplate::removeAsksFirst() {
    QFETCH(int, answer);
    const bool ok = answer == IDOK;
    open();
    m_window->close();
    TTemplate* night = attachedTemplate();
    TfrmTemplateFrame frame(m_window.get());
    m_prompt->Expect(qvtest::EAsk::MessageBox, GetMLText(mlPFilterDeleteConf), answer);
    frame.findChild<QPushButton*>(QStringLiteral("btRemoveTemplate"))->click();
    QVERIFY(m_prompt->Verify());
    QCOMPARE(m_host->Kept.size(), size_t(ok ? 0 : 1));
    QCOMPARE(m_inv->Templates.size(), ok ? 0 : 1);
    if (ok) // it showed the template before it went
        QCOMPARE(m_window->Template(), nullptr);
    else
        QCOMPARE(night->TName, QStringLiteral("Night"));
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("lbAppliedTime"))->text().isEmpty(), ok);
}

// A template still bound to the inverter built from its file's identity is
// converted for the target on request; the conversion report decides.
void TestfrmTemplate::convertClassForTheTarget_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("confirmed") << int(IDOK);
    QTest::newRow("cancelled") << int(IDCANCEL);
}

void TestfrmTemplate::convertClassForTheTarget() {
    QFETCH(int, answer);
    m_host = std::make_unique<TFakeHost>();
    m_host->Idf.Folder = m_dir.path() + QLatin1Char('/');
    m_window = std::make_unique<TfrmTemplate>(m_services);
    m_window->SetHost(m_host.get());
    QVERIFY(m_window->OpenTemplateFile(m_ptm, nullptr)); // no target: its own inverter
    TTemplate* before = m_window->Template();
    QVERIFY(before->OwnsConversionInverter());
    m_host->Current = m_inv.get();
    m_window->show();
    QCOMPARE(m_window->TargetInverter(), m_inv.get());
    auto* convert = m_window->findChild<QPushButton*>(QStringLiteral("btConvertClass"));
    QVERIFY(convert->isEnabled());
    // Bound to no inverter of the project, it cannot be applied yet.
    QVERIFY(!m_window->ApplyTemplate());
    QCOMPARE(m_status.filter(GetMLText(mlTemplMatchClass)).size(), 1);

    m_prompt->Expect(qvtest::EAsk::ConfirmConversion, QString(), answer);
    convert->click();
    QVERIFY(m_prompt->Verify());
    TTemplate* after = m_window->Template();
    QVERIFY(m_window->OwnsTemplate());
    if (answer == IDOK) {
        QVERIFY(after != before);
        QCOMPARE(after->Inverter(), m_inv.get());
        QCOMPARE(after->TName, QStringLiteral("Pump settings"));
        QCOMPARE(after->FindRow(QStringLiteral("A004"))->Value.Value, 100);
        QVERIFY(!convert->isEnabled());
    } else {
        QCOMPARE(after, before);
        QVERIFY(after->OwnsConversionInverter());
        QVERIFY(convert->isEnabled());
    }
    QCOMPARE(m_window->Grid()->model()->rowCount(), 3);
}

// A template of the target's model taken with another definition file
// opens, with the "Silent Warning" on the status line and in the log; one of
// the same file (whatever the case of its name) opens quietly.
void TestfrmTemplate::silentWarningForAnotherDefinitionFile() {
    QStringList log;
    QObject listener;
    connect(&m_services, &TMainServices::logLine, &listener,
            [&log](const QString& t) { log << t; });
    qvtest::WriteStampedIdf(m_dir, QStringLiteral("KT52 rev2.idf"), IdfLines);
    qvtest::TOwnInverterContext otherContext;
    TInverter other(QStringLiteral("Other"), false, nullptr, otherContext);
    QVERIFY(other.LoadIdf(m_dir.filePath(QStringLiteral("KT52 rev2.idf"))));
    SetUS(other, "A004", 120);
    auto t = TTemplate::Create(nullptr, &other);
    t->AddParams({P(other, "A004")});
    const QString file = m_dir.filePath(QStringLiteral("rev2.ptm"));
    QString error;
    QVERIFY2(t->SaveToFile(file, error), qPrintable(error));

    open(); // the fixture file, of the target's own definition file
    QVERIFY(m_status.filter(QStringLiteral("Silent Warning")).isEmpty());
    QVERIFY(m_window->OpenTemplateFile(file, m_inv.get()));
    const QString warning = QStringLiteral(
        "Silent Warning: Opend template is same type, but the ParentIDF is different: "
        "KT52 rev2.idf(Temp.) <> ") + m_inv->IdfFileName + QStringLiteral("(Inv.)");
    QCOMPARE(m_status.filter(QStringLiteral("Silent Warning")), QStringList{warning});
    QCOMPARE(log.filter(QStringLiteral("Silent Warning")), QStringList{warning});
    QCOMPARE(m_window->Template()->FindRow(QStringLiteral("A004"))->Value.Value, 120);
}

// A template read without a target shows the values of its own hidden
// inverter with the units as the program's switch says, and follows it.
void TestfrmTemplate::ownInverterFollowsTheHostsUnits_data() {
    QTest::addColumn<bool>("units");
    QTest::newRow("units shown") << true;
    QTest::newRow("units hidden") << false;
}

void TestfrmTemplate::ownInverterFollowsTheHostsUnits() {
    QFETCH(bool, units);
    m_host = std::make_unique<TFakeHost>();
    m_host->Idf.Folder = m_dir.path() + QLatin1Char('/');
    m_host->Switches.ShowUnits = units;
    m_window = std::make_unique<TfrmTemplate>(m_services);
    m_window->SetHost(m_host.get());
    QVERIFY(m_window->OpenTemplateFile(m_ptm, nullptr));
    const TTemplate* templ = m_window->Template();
    QVERIFY(templ->OwnsConversionInverter());
    const TTemplateData* row = templ->FindRow(QStringLiteral("F001"));
    QVERIFY(row && row->Param);
    const auto shown = [&] {
        return QStringList{templ->GetColumnText(ehiTemplateSetting, *row), row->Param->GetColumnText(ehiRange)};
    };
    const auto expected = [](bool withUnits) {
        const QString unit = withUnits ? QStringLiteral("Hz") : QString();
        return QStringList{QStringLiteral("12.34") + unit, QStringLiteral("0.00...400.00") + unit};
    };
    QCOMPARE(shown(), expected(units));
    m_host->Switches.ShowUnits = !units;
    QCOMPARE(shown(), expected(!units));
}

QTEST_MAIN(TestfrmTemplate)
#include "tst_frmTemplate.moc"
