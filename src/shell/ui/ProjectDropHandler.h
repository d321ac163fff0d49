#pragma once

// Project files dropped onto the main window are opened, one after the other
// in the order of the drop; other files are ignored. The project tree keeps
// its own drag and drop of inverters and parameters.

#include <QObject>
#include <QStringList>

class QMimeData;
class TfrmMain;

class TProjectDropHandler : public QObject {
    Q_OBJECT
public:
    explicit TProjectDropHandler(TfrmMain& main);

    // Lets the main window take file drops (once).
    static TProjectDropHandler* Install(TfrmMain& main);

    // The local project files (extension "qvp" in any case) among a drop.
    static QStringList ProjectFiles(const QMimeData* mime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmMain& m_main;
};
