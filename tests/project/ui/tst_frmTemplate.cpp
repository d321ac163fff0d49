// The template window: a template file opened for an inverter shows its
// rows in a grid; a value typed into a row is kept in the template, saved
// with it and read back; compare frames the rows that differ from the
// inverter; closing with unsaved changes asks first.

#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "views/ParamGridModel.h"
#include "views/ViewServices.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "views/ui/ParamGridDelegate.h"

#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

TInvParam* P(TInverter& inv, const char* ident) {
    return inv.Params.FindByIdentOrCode(QLatin1String(ident));
}

void SetUS(TInverter& inv, const char* ident, qint32 value) {
    P(inv, ident)->SetColumnValue(4, value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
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

private:
    // Opens the fixture file in a shown window.
    void open();
    TVGroupEntry* entry(const char* ident) const;
    QString cell(const char* ident, int headerId) const;
    void typeInto(const char* ident, const QString& text);

    QTemporaryDir m_dir;
    QString m_ptm;
    std::unique_ptr<TInverter> m_inv;
    std::unique_ptr<TfrmTemplate> m_window;
    QStringList m_status;
    QString m_saveAnswer;
    int m_boxAnswer = IDCANCEL;
    int m_boxes = 0;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

void TestfrmTemplate::initTestCase() {
    QLocale::setDefault(QLocale::c());
    TTemplate::RegisterHooks();
    qvtest::WriteStampedIdf(m_dir, QStringLiteral("KT52.idf"), IdfLines);
    TTemplate::DefinitionFolder() = m_dir.path() + QLatin1Char('/');
}

void TestfrmTemplate::init() {
    m_status.clear();
    m_boxes = 0;
    ViewServices() = TViewServices();
    TMainServiceCallbacks& cb = MainServices().Callbacks;
    cb = {};
    cb.StatusLine = [this](const QString& t) { m_status << t; };
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>();
    m_prompt->Always(qvtest::EAsk::SaveFile, [this](const qvtest::TAsked&) { return m_saveAnswer; });
    // Opening a file for the drive converts it to the drive; the report is
    // confirmed.
    m_prompt->Always(qvtest::EAsk::ConfirmConversion, IDOK);
    m_prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked&) {
        ++m_boxes;
        return m_boxAnswer;
    });
    m_inv = std::make_unique<TInverter>(QStringLiteral("Pump"), false, nullptr);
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
    m_inv.reset();
    MainServices().Callbacks = {};
    m_prompt.reset();
}

void TestfrmTemplate::open() {
    m_window = std::make_unique<TfrmTemplate>();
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
    QTRY_COMPARE(MainServices().PendingCalls(), qsizetype(0));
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
    m_window->findChild<QPushButton*>(QStringLiteral("btSave"))->click();
    QVERIFY(!t->Modified);
    QCOMPARE(m_window->FilePath(), m_saveAnswer);
    QVERIFY(!m_window->windowTitle().startsWith(QLatin1Char('*')));

    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(m_saveAnswer));
    auto read = ReadTemplate(e, m_inv.get(), 5);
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
    auto* compare = m_window->findChild<QPushButton*>(QStringLiteral("btCompare"));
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
    m_window = std::make_unique<TfrmTemplate>();
    qvtest::WriteFile(m_dir, QStringLiteral("other.txt"), "[Something]\nKey=1\n");
    QVERIFY(!m_window->OpenTemplateFile(m_dir.filePath(QStringLiteral("other.txt")), m_inv.get()));
    QVERIFY(!m_window->OpenTemplateFile(m_dir.filePath(QStringLiteral("missing.ptm")), m_inv.get()));
    QCOMPARE(m_window->Template(), nullptr);
    QCOMPARE(m_status.size(), 2);
    QVERIFY(m_status[0].startsWith(GetMLText(mlFailedOpenTemplateFile)));
    QVERIFY(m_status[1].contains(QStringLiteral("missing.ptm")));
}

QTEST_MAIN(TestfrmTemplate)
#include "tst_frmTemplate.moc"
