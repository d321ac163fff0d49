// Project files dropped onto a window are opened through its host, in the
// order of the drop; anything else is refused. The handler works on a host
// of the test's own: a plain window that notes what it was asked to open.

#include "common/ui/frmMsgDefault.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/ProjectDropHandler.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

// A host without the program's main window: a plain window, menus made on
// demand, and the commands noted instead of run.
class TFakeHost : public TMainHost {
public:
    QStringList Opened;
    // What OpenProject answers (the user kept the open project: false).
    bool OpenAnswer = true;

    QMainWindow* HostWindow() const override { return const_cast<QMainWindow*>(&m_window); }
    QMenu* MainMenu(const QString& name) override {
        if (auto* menu = m_window.findChild<QMenu*>(name))
            return menu;
        QMenu* menu = m_window.menuBar()->addMenu(name);
        menu->setObjectName(name);
        return menu;
    }
    QAction* MainAction(const QString& name) const override {
        return m_window.findChild<QAction*>(name);
    }
    void UpdateMainActions() override {}
    void mainActionsUpdate() override {}
    int RunModal(QDialog* dialog) override {
        return m_runner ? m_runner(dialog) : QDialog::Rejected;
    }
    TModalRunner& DialogRunner() override { return m_runner; }
    void PushBusyCursor() override {}
    void PopBusyCursor() override {}
    TVisualGroup* ActiveGroup() const override { return nullptr; }
    QModelIndex NodeOf(const TTreeNode&) const override { return {}; }
    bool SelectTreeObject(const TTreeNode&, TInvParam*) override { return false; }
    QMenu* AvailableFiltersMenu() override { return nullptr; }
    TfrmTemplate* TemplateWindow() override { return nullptr; }
    TfrmAbout* AboutWindow() override { return nullptr; }
    TMsgDefaultWindows& MsgDefaultWindows() override { return m_msgDefaultWindows; }
    TWizardWindows& WizardWindows() const override {
        qFatal("the test host has no wizard windows");
    }
    TMainOperation* MainOperation() const override { return nullptr; }
    bool OpenProject(const QString& fileName) override {
        Opened << fileName;
        return OpenAnswer;
    }
    void acNewProjectExecute() override {}
    void acAddInverterExecute() override {}
    void acDirectInvConvExecute() override {}
    void UpdateCaption() override {}

private:
    QMainWindow m_window;
    TModalRunner m_runner;
    TMainServices m_services;
    TMsgDefaultWindows m_msgDefaultWindows{m_services};
};

QMimeData* FilesMime(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << (path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

} // namespace

class tst_ProjectDropHandler : public QObject {
    Q_OBJECT
private slots:
    void drop_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one project")
            << QStringList{"/data/a.qvp"} << QStringList{"/data/a.qvp"} << true;
        QTest::newRow("in drop order, any case, others left out")
            << QStringList{"/data/b.QVP", "/data/notes.txt", "/data/a.qvp", "/data/qvp"}
            << QStringList{"/data/b.QVP", "/data/a.qvp"} << true;
        QTest::newRow("no project among them")
            << QStringList{"/data/a.qvp.bak", "/data/x.idf"} << QStringList{} << false;
        QTest::newRow("not a local file")
            << QStringList{"http://example.invalid/a.qvp"} << QStringList{} << false;
    }
    // A drag shows whether the drop would be taken; the drop opens each
    // project file through the host, even after one the user kept out.
    void drop() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, opened);
        QFETCH(bool, accepted);
        TFakeHost host;
        host.OpenAnswer = false;
        TProjectDropHandler* handler = TProjectDropHandler::Install(host);
        QVERIFY(handler);
        QCOMPARE(TProjectDropHandler::Install(host), handler); // once
        QVERIFY(host.HostWindow()->acceptDrops());

        std::unique_ptr<QMimeData> mime(FilesMime(dropped));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton,
                              Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(host.HostWindow(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QVERIFY(host.Opened.isEmpty());

        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QCoreApplication::sendEvent(host.HostWindow(), &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        QCOMPARE(host.Opened, opened);
    }
};

QTEST_MAIN(tst_ProjectDropHandler)
#include "tst_ProjectDropHandler.moc"
