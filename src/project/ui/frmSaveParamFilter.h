#pragma once

// The name of a parameter filter being saved: the caller presets the name,
// shows the dialog modally and, on OK, takes the name from it. OK is enabled
// only while a name is entered.

#include <QDialog>

#include <memory>

namespace Ui {
class frmSaveParamFilter;
}

class TfrmSaveParamFilter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSaveParamFilter(QWidget* parent = nullptr);
    ~TfrmSaveParamFilter() override;

    void SetName(const QString& name);
    QString Name() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void updateOK();

    std::unique_ptr<Ui::frmSaveParamFilter> ui;
};
