#pragma once

// The "Stopping inverter..." question: some of the parameters to write cannot
// be written while the drive runs. "Stop Inverter" (1) stops it and writes,
// Cancel (2) cancels the write. The state manager closes it when the inverter
// leaves on-line operation.

#include <QDialog>

#include <memory>

namespace Ui {
class frmMsgStoppingInverter;
}

class TfrmMsgStoppingInverter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgStoppingInverter(QWidget* parent = nullptr);
    ~TfrmMsgStoppingInverter() override;

    void Fill(const QString& text, const QString& details);
    QString MessageText() const;
    QString DetailsText() const;

private:
    std::unique_ptr<Ui::frmMsgStoppingInverter> ui;
};
