#pragma once

// Project files dropped onto the main window are opened, one after the other
// in the order of the drop; other files are ignored. The project tree keeps
// its own drag and drop of inverters and parameters.

#include <QObject>
#include <QStringList>

class QMimeData;
class TMainHost;

class TProjectDropHandler : public QObject {
    Q_OBJECT
public:
    // The host's window takes the drops; the host opens the files.
    explicit TProjectDropHandler(TMainHost& host);

    // Lets the main window take file drops (once).
    static TProjectDropHandler* Install(TMainHost& host);

    // The local project files (extension "qvp" in any case) among a drop.
    static QStringList ProjectFiles(const QMimeData* mime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMainHost& m_host;
    // The window whose events are filtered, kept apart from the host: the
    // window's own destruction still sends events through the filter after
    // its host part is gone.
    QObject* m_window;
};
