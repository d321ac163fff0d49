#pragma once

// The choice of one inverter when a project with several is opened as a
// template: a list of the inverters' names, OK (or a double click on a name)
// takes the selected one, Cancel takes none. The program's prompt
// (TProjectPrompt) asks the question with Exec.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

class TfrmPrjAsTemplateChoice : public QDialog {
    Q_OBJECT
public:
    TfrmPrjAsTemplateChoice(const QString& caption, const QStringList& names, QWidget* parent = nullptr);

    // The index of the name taken; -1 before OK.
    int Chosen() const { return m_chosen; }

    // Shows the choice modally; true with `chosen` set when a name was taken.
    static bool Exec(const QString& caption, const QStringList& names, QWidget* parent, int& chosen);

private:
    void Take();

    QListWidget* lbInverters = nullptr;
    QPushButton* btOK = nullptr;
    int m_chosen = -1;
};
