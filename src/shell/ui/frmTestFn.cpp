/*
 * Sets up a separate window whose whole area is one read-only, unwrapped text memo; the code that
 * runs the test reaches that memo through Memo().
 */
#include "shell/ui/frmTestFn.h"

#include "common/ui/TranslateForm.h"
#include "shell/TestFn.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

// Qt::Window keeps this a window of its own even when a parent is given; the parent then still
// deletes it.
TfrmTestFn::TfrmTestFn(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmTestFn"));
    setWindowTitle(QStringLiteral("Self-test"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("memTestFn1"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The memo keeps no more than the test may write.
    m_memo->setMaximumBlockCount(TTestFn_Singleton::MaxLines + 1);
    layout->addWidget(m_memo);
    TranslateStartupForm(this);
}
