#pragma once

// The developer self-test's window: its memo shows the test's lines.

#include <QWidget>

class QPlainTextEdit;

class TfrmTestFn : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTestFn(QWidget* parent = nullptr);
    QPlainTextEdit* Memo() const { return m_memo; }

private:
    QPlainTextEdit* m_memo = nullptr;
};
