/*
 * Shows local HTML pages in a text browser that fills its own window. The browser's source is the
 * only record of the current page, so after a followed link PageFile gives the page reached, not
 * the one last passed to ShowPage.
 */
#include "shell/ui/frmHelp.h"

#include "common/ui/TranslateForm.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// Qt::Window keeps this a separate window even when it has a parent.
TfrmHelp::TfrmHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Help"));
    resize(640, 520);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Pages link to each other; links leaving the help open in the desktop's browser.
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    TranslateStartupForm(this);
}

void TfrmHelp::ShowPage(const QString& file) {
    m_browser->setSource(QUrl::fromLocalFile(file));
    show();
    raise();
    activateWindow();
}

QString TfrmHelp::PageFile() const { return m_browser->source().toLocalFile(); }
