#pragma once

// The IP address editor of an address parameter: one box per part of an
// IPv4 (4 decimal parts) or IPv6 (8 hexadecimal parts) address, shown
// modally; OK checks every part and sets the address as the parameter's
// user setting.

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class frmEditIpv4Addr;
}
class QLabel;
class QLineEdit;
class TInvParam;
class TMainServices;

class TfrmEditIpv4Addr : public QDialog {
    Q_OBJECT
public:
    // A refused part is reported through `services`.
    explicit TfrmEditIpv4Addr(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmEditIpv4Addr() override;

    // The parameter the editor edits; the last one given is kept.
    TInvParam* Param = nullptr;

    const QList<QLineEdit*>& Boxes() const { return m_boxes; }
    // OK: a part that is no number or out of range is reported and the
    // dialog stays open; otherwise the address is set and the dialog closes.
    void btOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildEdits();

    std::unique_ptr<Ui::frmEditIpv4Addr> ui;
    TMainServices& m_services;
    QLabel* m_caption = nullptr;
    QList<QLineEdit*> m_boxes;
    QList<QLabel*> m_separators;
};
