// Every item of the main window's menus, tried once as a user tries them:
// with no project, with a project whose drive is off-line, and with the
// drive on-line. An item that is enabled must do something the user can
// see: open a window or a dialog, ask, say something in the status line,
// change the project or a checked state. None may do nothing silently.

#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDirIterator>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <set>

namespace {

constexpr int DriveCom = 24;

QByteArray ProjectText() {
    return "[General]\r\nFileversion=313\r\nVersion=1\r\n\r\n"
           "[ProductionLine]\r\nProduction line name=Line A\r\nComment=\r\n\r\n"
           "[Inverter]\r\nTvNodeState=1\r\nIDF=walk.idf\r\nInverter name=Pump\r\nIDENT_Label=3\r\n"
           "Com port=" + QByteArray::number(DriveCom) + "\r\n";
}

// A menu item, with the menus the user opens to reach it.
struct TItem {
    QString Path;
    QPointer<QAction> Action;
    QList<QPointer<QMenu>> Menus;
};

void Collect(QMenu* menu, const QString& path, QList<QPointer<QMenu>> menus, QList<TItem>& out) {
    menus.append(menu);
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        const QString here = path + QLatin1String(" > ") + a->text().remove(QLatin1Char('&'));
        if (a->menu())
            Collect(a->menu(), here, menus, out);
        else
            out.append({here, a, menus});
    }
}

// Dialogs the program opens modally are noted and closed as they show (in
// the dialog's own loop, by a queued reject); windows it opens are noted.
struct TDialogCloser : QObject {
    QStringList shown;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
                // Noted once it has shown (a window may set its title as
                // it shows).
                QPointer<QWidget> window(w);
                QMetaObject::invokeMethod(
                    this,
                    [this, window] {
                        if (!window)
                            return;
                        QString what = QStringLiteral("%1 \"%2\"").arg(
                            QString::fromLatin1(window->metaObject()->className()), window->windowTitle());
                        if (auto* text = window->findChild<QPlainTextEdit*>())
                            what += QStringLiteral(" [%1]").arg(text->toPlainText().left(80));
                        shown << what;
                        if (auto* d = qobject_cast<QDialog*>(window.data()); d && d->isModal())
                            d->reject();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }
};

// Opening files and folders with the desktop's programs is noted, not done.
struct TUrlSink : QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void Open(const QUrl& url) { opened << url.toString(); }
};

struct TWalk : qvtest::TMainScene {
    QTemporaryDir dir;
    QProcess tool;
    QString projectFile;
    TDialogCloser closer;
    TUrlSink urls;

    bool Start() {
        qvtest::WriteStampedIdf(dir, QStringLiteral("walk.idf"), qvtest::OperationDefinitionLines());
        projectFile = qvtest::WriteFile(dir, QStringLiteral("Walk.qvp"), ProjectText());
        const QString dump = qvtest::WriteFile(dir, QStringLiteral("drive.txt"), qvtest::OperationDumpBytes());
        if (!qvtest::StartPtyDrive(tool, dump, DriveCom))
            return false;
        Form().Session().Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        Form().resize(1200, 700);
        if (!Show())
            return false;
        RecordStatusLine();
        // Every question is cancelled; no file is chosen.
        for (qvtest::EAsk kind : {qvtest::EAsk::MessageBox, qvtest::EAsk::MsgDefault, qvtest::EAsk::StopInverter,
                                  qvtest::EAsk::ConfirmRead, qvtest::EAsk::ConfirmWrite, qvtest::EAsk::DirectMode,
                                  qvtest::EAsk::Compatibility, qvtest::EAsk::RemoteControl,
                                  qvtest::EAsk::StoreNeeded, qvtest::EAsk::ConfirmConversion,
                                  qvtest::EAsk::ChooseProjectInverter, qvtest::EAsk::InputText})
            prompt.Always(kind, IDCANCEL);
        prompt.Always(qvtest::EAsk::OpenFile, QString());
        prompt.Always(qvtest::EAsk::SaveFile, QString());
        qApp->installEventFilter(&closer);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "Open");
        return true;
    }
    ~TWalk() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        qApp->removeEventFilter(&closer);
        form.reset();
        tool.kill();
        tool.waitForFinished(5000);
    }

    TInverter* Pump() const {
        return form->Session().Project() ? form->Session().Project()->InvertersInTreeOrder().value(0) : nullptr;
    }
    bool OpenAndSelect() {
        if (!form->OpenProject(projectFile) || !Pump())
            return false;
        return ClickViewInTree(Pump()->MasterGroup);
    }
    bool OnLine() {
        return Press(ecbOnLine) &&
               QTest::qWaitFor([&] { return Pump()->OnLineModeValue() == eolmOnLine && qvtest::BarIdle(Pump()); }, 30000);
    }

    QList<TItem> Items() const {
        QList<TItem> all;
        for (QAction* top : form->menuBar()->actions())
            if (top->menu())
                Collect(top->menu(), top->text().remove(QLatin1Char('&')), {}, all);
        return all;
    }

    // The files the program keeps (the project's folder and the user's data
    // folder), with their times and sizes.
    QStringList Files() const {
        QStringList files;
        for (const QString& root :
             {dir.path(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvel"),
              form->Session().Config().ParamFilterDir()}) {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo f(it.next());
                files << QStringLiteral("%1 %2 %3").arg(f.filePath()).arg(f.lastModified().toMSecsSinceEpoch()).arg(f.size());
            }
        }
        return files;
    }
    // What the clipboard holds, in every format.
    static QString Clipboard() {
        QString all;
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
            for (const QString& format : data->formats())
                all += format + QString::fromUtf8(data->data(format));
        return all;
    }
    int Views() const { return Pump() ? int(Pump()->Groups.size()) : -1; }

    // Triggers the item and describes what the user saw; empty: nothing.
    QString Try(QAction* a) {
        const QStringList files = Files();
        const int views = Views();
        const qsizetype asked = prompt.Asked.size(), said = status.size(), shown = closer.shown.size(),
                        opened = urls.opened.size();
        const bool checked = a->isChecked();
        const TQVProject* project = form->Session().Project();
        const bool modified = project && project->IsModified();
        const int inverters = project ? int(project->InvertersInTreeOrder().size()) : -1;
        const QString clip = Clipboard();
        const auto before = qApp->topLevelWidgets();
        std::set<QWidget*> visible;
        for (QWidget* w : before)
            if (w->isVisible())
                visible.insert(w);
        const bool toolbar = form->findChild<QWidget*>(QStringLiteral("ToolBar"))
                                 ? form->findChild<QWidget*>(QStringLiteral("ToolBar"))->isVisible()
                                 : false;
        Q_UNUSED(toolbar);
        a->trigger();
        const auto describe = [&] {
            QStringList saw;
            for (qsizetype i = asked; i < prompt.Asked.size(); ++i)
                saw << QStringLiteral("asked %1 \"%2\"").arg(qvtest::TScriptedPrompt::KindName(prompt.Asked[i].Kind),
                                                             prompt.Asked[i].Text.left(60));
            for (qsizetype i = said; i < status.size(); ++i)
                saw << QStringLiteral("said \"%1\"").arg(status[i].left(60));
            for (qsizetype i = shown; i < closer.shown.size(); ++i)
                saw << QStringLiteral("showed ") + closer.shown[i];
            for (qsizetype i = opened; i < urls.opened.size(); ++i)
                saw << QStringLiteral("opened ") + urls.opened[i];
            if (a->isCheckable() && a->isChecked() != checked)
                saw << QStringLiteral("checked %1").arg(a->isChecked());
            const TQVProject* now = form->Session().Project();
            if (now != project)
                saw << QStringLiteral("project changed");
            else if (now && (now->IsModified() != modified || int(now->InvertersInTreeOrder().size()) != inverters))
                saw << QStringLiteral("project edited");
            if (Views() != views)
                saw << QStringLiteral("views changed");
            if (Files() != files)
                saw << QStringLiteral("files written");
            if (Clipboard() != clip)
                saw << QStringLiteral("clipboard");
            return saw;
        };
        // An item that first brings the drive on-line (or a slow build) shows
        // its window later: the walk waits for a first sign, then a little
        // longer for the rest.
        QTest::qWait(300);
        (void)QTest::qWaitFor([&] { return !describe().isEmpty(); }, 10000);
        QTest::qWait(100);
        QStringList saw = describe();
        // Windows it left open are closed again.
        for (QWidget* w : qApp->topLevelWidgets())
            if (w->isVisible() && !visible.count(w) && w != form.get()) {
                if (!saw.join(QString()).contains(QString::fromLatin1(w->metaObject()->className())))
                    saw << QStringLiteral("window %1").arg(QString::fromLatin1(w->metaObject()->className()));
                w->close();
            }
        return saw.join(QStringLiteral("; "));
    }

    // Tries every enabled item; the paths of the silent ones. `again` brings
    // the scene back after an item changed it.
    QStringList WalkAll(const QString& state, const std::function<bool()>& again) {
        QStringList silent;
        for (const TItem& item : Items()) {
            const QString& path = item.Path;
            QAction* a = item.Action;
            // As the user reaches the item: the states have followed the
            // last change, and each menu on the way has opened.
            form->UpdateMainActions();
            for (QMenu* menu : item.Menus)
                if (menu)
                    emit menu->aboutToShow();
            if (!a || !a->isEnabled() || a->objectName() == QLatin1String("mnuExitMain"))
                continue;
            const QString saw = Try(a);
            qInfo().noquote() << state << "|" << path << "|" << a->objectName() << "|" << saw;
            if (saw.isEmpty())
                silent << path;
            if (!again())
                return silent << QStringLiteral("<scene lost after %1>").arg(path);
        }
        return silent;
    }
};

} // namespace

class tst_MenuWalk : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void everyItemDoesSomething() {
        TWalk w;
        QVERIFY(w.Start());
        QStringList silent = w.WalkAll(QStringLiteral("no project"), [&] {
            if (w.form->Session().Project())
                w.form->Session().Projects().CloseProject();
            (void)QTest::qWaitFor([&] { return !w.form->Session().Project(); }, 10000);
            return !w.form->Session().Project();
        });
        QVERIFY(w.OpenAndSelect());
        silent << w.WalkAll(QStringLiteral("off-line"), [&] {
            if (w.Pump() && w.Pump()->OnLineModeValue() != eolmOffLine) {
                w.Press(ecbOffLine);
                (void)QTest::qWaitFor([&] { return w.Pump()->OnLineModeValue() == eolmOffLine; }, 30000);
            }
            return w.Pump() || w.OpenAndSelect();
        });
        QVERIFY(w.OnLine());
        silent << w.WalkAll(QStringLiteral("on-line"), [&] {
            if (!w.Pump() && !w.OpenAndSelect())
                return false;
            return (w.Pump()->OnLineModeValue() == eolmOnLine && qvtest::BarIdle(w.Pump())) || w.OnLine();
        });
        QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(tst_MenuWalk)
#include "tst_MenuWalk.moc"
