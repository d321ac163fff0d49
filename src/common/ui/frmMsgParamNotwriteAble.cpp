/*
 * A small always-on-top notice that does not block the program; ShowMessage puts in the text,
 * shows the window and centres it only if it was hidden, so one window can serve many notices.
 */
#include "common/ui/frmMsgParamNotwriteAble.h"

#include "common/ui/LayoutUtils.h"
#include "ui_frmMsgParamNotwriteAble.h"
#include "common/ui/TranslateForm.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

TfrmMsgParamNotwriteAble::TfrmMsgParamNotwriteAble(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmMsgParamNotwriteAble>()) {
    ui->setupUi(this);
    TranslateForm(this);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    ui->imgIcon->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    connect(ui->btOK, &QPushButton::clicked, this, &TfrmMsgParamNotwriteAble::btOKClick);
}

TfrmMsgParamNotwriteAble::~TfrmMsgParamNotwriteAble() = default;

void TfrmMsgParamNotwriteAble::ShowMessage(const QString& text) {
    ui->lbMessage->setText(text);
    // Read before show(), because afterwards isVisible() is true in either case. A window that was
    // already open keeps the place the user moved it to.
    const bool wasVisible = isVisible();
    show();
    raise();
    if (!wasVisible) {
        // A missing or hidden owner gives no useful frame, so the primary screen's free area takes
        // its place.
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (owner && owner->isVisible())
            CenterFormInRect(this, owner->frameGeometry());
        else if (const QScreen* screen = QApplication::primaryScreen())
            CenterFormInRect(this, screen->availableGeometry());
    }
}

QString TfrmMsgParamNotwriteAble::MessageText() const {
    return ui->lbMessage->text();
}
