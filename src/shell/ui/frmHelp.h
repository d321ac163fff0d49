#pragma once

// The help window: one HTML page of the program's help folders at a time
// (shell/HelpIndex.h), its links followed inside the window.

#include <QWidget>

class QTextBrowser;

class TfrmHelp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmHelp(QWidget* parent = nullptr);

    // Shows the page file and brings the window to the front.
    void ShowPage(const QString& file);
    // The page shown (a file path); empty before the first.
    QString PageFile() const;
    QTextBrowser* Browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};
