/*
 * Filters the main window's drag and drop events and hands dropped project files to the host. The
 * same file test decides while the drag moves and at the drop, so the cursor shows beforehand
 * whether the drop will be taken.
 */
#include "shell/ui/ProjectDropHandler.h"

#include "shell/ui/MainHost.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMimeData>
#include <QUrl>

namespace {
const QString HandlerName = QStringLiteral("ProjectDropHandler");
}

TProjectDropHandler::TProjectDropHandler(TMainHost& host)
    : QObject(host.HostWindow()), m_host(host), m_window(host.HostWindow()) {
    setObjectName(HandlerName);
    host.HostWindow()->setAcceptDrops(true);
    host.HostWindow()->installEventFilter(this);
}

TProjectDropHandler* TProjectDropHandler::Install(TMainHost& host) {
    if (auto* existing = host.HostWindow()->findChild<TProjectDropHandler*>(
            HandlerName, Qt::FindDirectChildrenOnly))
        return existing;
    return new TProjectDropHandler(host);
}

QStringList TProjectDropHandler::ProjectFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Only the part after the last dot counts, in any case: "a.b.QVP" is taken, "a.qvp.bak" is
        // not.
        if (QFileInfo(path).suffix().toLower() == QLatin1String("qvp"))
            files << path;
    }
    return files;
}

bool TProjectDropHandler::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // One project file is enough to accept the drag: "a.qvp" with "b.txt" is taken, and the
        // drop then opens only "a.qvp".
        if (ProjectFiles(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        // True ends the event here, refused drags included, so the window's own handlers do not
        // see it.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = ProjectFiles(drop->mimeData());
        if (files.isEmpty()) {
            drop->ignore();
            return true;
        }
        // Accepted before the files are opened, as an open may stop to ask a question.
        drop->acceptProposedAction();
        // Each open asks about a modified project first; a cancelled question
        // leaves the current project and goes on with the next file.
        for (const QString& file : files)
            m_host.OpenProject(file);
        return true;
    }
    default:
        return false;
    }
}
