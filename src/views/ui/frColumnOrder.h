#pragma once

// The column order chooser: a frame with a check list of column kinds (a
// checked one is shown), moved with the up and down buttons or dragged
// inside the list. It edits a column layout (views/ColumnLayout.h); the
// window that embeds it loads the stored layout when it is shown and reads
// it back when the user confirms. Used by the print dialog, the text report
// dialog and the settings dialog.

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QToolButton;

class TfrColumnOrder : public QWidget {
    Q_OBJECT
public:
    explicit TfrColumnOrder(QWidget* parent = nullptr);
    ~TfrColumnOrder() override;

    // Fills the list from a layout; the standard columns the layout lacks
    // are appended unchecked.
    void SetColumnOrder(const QList<qint32>& layout);
    // The list as a layout: header id, 100 checked / 0 unchecked per item.
    QList<qint32> GetColumnOrder() const;

    // The title above the list ("Columns" until the window sets its own).
    void SetCaption(const QString& caption);
    QString Caption() const;

    // Moves the selected item one place up or down, keeping it selected;
    // nothing at the end of the list or without a selection.
    void btUpClick();
    void btDownClick();

    QListWidget* List() const { return m_list; }

private:
    void moveSelected(int by);

    QLabel* m_caption = nullptr;
    QListWidget* m_list = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};
