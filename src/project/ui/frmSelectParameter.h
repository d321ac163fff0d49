#pragma once

// "Select parameter": the parameters of one inverter, or of every inverter
// of the project, as a tree from which the user picks several. The caller
// sets the inverter (nullptr for all) and the read-write only flag, runs the
// dialog and, after OK, reads Result().

#include <QDialog>
#include <QList>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TInvParam;
class TInverter;
class TInverterCollection;

class TfrmSelectParameter : public QDialog {
    Q_OBJECT
public:
    // `inverters` lists the inverters offered when no inverter is set.
    explicit TfrmSelectParameter(TInverterCollection* inverters, QWidget* parent = nullptr);
    ~TfrmSelectParameter() override;

    TInverter* Inverter = nullptr;
    bool ReadWriteOnly = false;
    // The parameters picked with OK, in tree order.
    const QList<TInvParam*>& Result() const { return m_result; }

    // Fills the tree from the inverter (or every inverter that is not
    // auxiliary) and empties the result; done on every show.
    void FillTree();
    void AddInverter(TInverter* inverter);
    QTreeWidget* Tree() const { return m_tree; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void btOKClick();

    TInverterCollection* m_inverters;
    QTreeWidget* m_tree;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QList<TInvParam*> m_result;
};
