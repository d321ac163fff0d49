/*
 * Lays out one dialog form for many kinds of message and manages the windows made from it.
 * ExecMsgDefault has TMsgDefaultWindows create a window, runs it modally and turns its result into
 * the answer number of its kind. Creation first resets the form with BaseLayout, then LayoutFor
 * shows and moves what the kind needs, so the two must run in that order. An answered window is
 * only hidden; it stays in the list until a later Create purges it or Free deletes it. An optional
 * owner supplies presets and receives choices, and is reached through a call guard because it may
 * go before the window.
 */
#include "common/ui/frmMsgDefault.h"

#include "common/MLConst.h"
#include "common/ui/DialogParent.h"
#include "common/ui/LayoutUtils.h"
#include "ui_frmMsgDefault.h"
#include "common/ui/TranslateForm.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include <utility>

namespace {

const QString ProductCaption = QStringLiteral("Quorvel");
constexpr int ButtonBottomGap = 12; // from the buttons' bottom to the window's

QPixmap Picture(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which).pixmap(32, 32);
}

} // namespace

// Made without a parent; Create attaches it to the window it is shown over. The guard is taken
// from the owner now, while the pointer is known to be valid, so that later uses can test it.
TfrmMsgDefault::TfrmMsgDefault(TMainServices& services, Enum_MsgDefaultKind kind, qint64 creationMs,
                               TMsgDefaultOwner* owner)
    : QDialog(nullptr), ui(std::make_unique<Ui::frmMsgDefault>()), m_services(services),
      m_kind(kind), m_creationMs(creationMs), m_owner(owner),
      m_ownerGuard(owner ? owner->CallGuard() : TCallGuard()) {
    ui->setupUi(this);
    TranslateForm(this);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    // In pixels, because the layouts below place their controls at fixed pixel positions.
    f.setPixelSize(14);
    setFont(f);
    ui->imgComPort->setPixmap(Picture(QStyle::SP_DriveNetIcon));
    ui->imgInvDig->setPixmap(Picture(QStyle::SP_MessageBoxQuestion));
    ui->imgInvPc->setPixmap(Picture(QStyle::SP_ComputerIcon));
    ui->imgUpdateNow->setPixmap(Picture(QStyle::SP_ArrowDown));
    ui->imgInvSTOP->setPixmap(Picture(QStyle::SP_BrowserStop));
    ui->imgWarn->setPixmap(Picture(QStyle::SP_MessageBoxWarning));
    ui->imgError->setPixmap(Picture(QStyle::SP_MessageBoxCritical));

    // These three buttons share one result. They belong to different layouts, so the kind of the
    // window tells what was agreed to.
    connect(ui->btOK, &QPushButton::clicked, this, [this] { Answer(IDOK); });
    connect(ui->btAnyWay, &QPushButton::clicked, this, [this] { Answer(IDOK); });
    connect(ui->btStopInv, &QPushButton::clicked, this, [this] { Answer(IDOK); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { Answer(IDCANCEL); });
    connect(ui->btAdaptPrj, &QPushButton::clicked, this, [this] {
        // Set before Answer, which ends the modal loop and lets the caller read the choice: 1 for
        // the project, 2 for the inverter, 0 if neither button was pressed.
        m_adaptChoice = 1;
        Answer(IDOK);
    });
    connect(ui->btAdaptInv, &QPushButton::clicked, this, [this] {
        m_adaptChoice = 2;
        Answer(IDOK);
    });
    connect(ui->btUpdInstallNow, &QPushButton::clicked, this, [this] {
        // Fetched once, before the window closes. The owner is told of the answer first, then the
        // window closes, and the installation is only queued, so it does not run inside this click
        // handler. The queued call captures the owner and not the window, and is given the guard
        // as well.
        TMsgDefaultOwner* owner = Owner();
        if (owner)
            owner->UpdateAnswered();
        Answer(IDOK);
        if (owner)
            m_services.QueueProcUndelayed(
                nullptr, [owner](QObject*) { owner->InstallUpdateNow(); }, m_ownerGuard);
    });
    connect(ui->btUpdInstallLater, &QPushButton::clicked, this, [this] {
        if (TMsgDefaultOwner* owner = Owner())
            owner->UpdateAnswered();
        Answer(IDCANCEL);
    });
}

TfrmMsgDefault::~TfrmMsgDefault() = default;

bool TfrmMsgDefault::ConvOnlyFuncChecked() const {
    return ui->rbConvOnlyFuncParameter->isChecked();
}

TMsgDefaultOwner* TfrmMsgDefault::Owner() const {
    // Gives nullptr both without an owner and once the guard is no longer alive. Callers should
    // ask again after anything that runs the event loop, such as exec, instead of keeping an
    // earlier pointer.
    return m_owner && m_ownerGuard.Alive() ? m_owner : nullptr;
}

void TfrmMsgDefault::Answer(int result) {
    done(result);
}

// The buttons and reject all end here. The base class hides the window and stores the result
// first, so receivers of Finished find it closed and result() already set.
void TfrmMsgDefault::done(int result) {
    QDialog::done(result);
    emit Finished(result);
}

// Without this override QDialog would finish with its own Rejected code instead of the IDCANCEL
// that callers expect.
void TfrmMsgDefault::reject() {
    // Escape and the close box answer Cancel in every layout.
    done(IDCANCEL);
}

void TfrmMsgDefault::showEvent(QShowEvent* e) {
    // A window shown again must not report the choice of an earlier showing.
    m_adaptChoice = 0;
    QDialog::showEvent(e);
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        CenterFormInRect(this, screen->availableGeometry());
}

// The pictures share the place of imgComPort. BaseLayout has hidden them all, so only the one
// passed here is seen.
void TfrmMsgDefault::ShowPicture(QWidget* picture) {
    picture->move(ui->imgComPort->pos());
    picture->show();
}

// Call it after the final resize, since it works from the current height: a button 25 high in a
// window 200 high gets y 200 - 12 - 25 = 163. Hidden buttons are moved too, and the horizontal
// positions stay.
void TfrmMsgDefault::PlaceButtonsAtBottom() {
    for (QPushButton* button : {ui->btOK, ui->btCancel, ui->btAnyWay, ui->btStopInv,
                                ui->btAdaptPrj, ui->btAdaptInv, ui->btUpdInstallNow,
                                ui->btUpdInstallLater})
        button->move(button->x(), height() - ButtonBottomGap - button->height());
    // The message keeps its distance to the buttons.
    ui->lbMessage->resize(ui->lbMessage->width(),
                          qMax(20, ui->btOK->y() - 8 - ui->lbMessage->y()));
}

// Brings the form to a known state: pictures, extra labels, radio buttons and all buttons but OK
// are hidden. LayoutFor relies on this and mostly just shows what its kind adds.
void TfrmMsgDefault::BaseLayout() {
    m_adaptChoice = 0;
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation));
    ui->btOK->setText(GetMLText(mlDefFrmOk));
    ui->btOK->setGeometry(146, ui->btOK->y(), 95, ui->btOK->height());
    ui->btOK->show();
    // Layouts that hide OK have to make another button the default, or Enter has no visible button
    // to press.
    ui->btOK->setDefault(true);
    ui->btCancel->setText(GetMLText(mlDefFrmCancel));
    ui->btCancel->setGeometry(255, ui->btCancel->y(), 95, ui->btCancel->height());
    ui->btCancel->hide();
    ui->btAnyWay->hide();
    ui->btStopInv->hide();
    for (QWidget* picture : {ui->imgComPort, ui->imgInvDig, ui->imgInvPc, ui->imgUpdateNow,
                             ui->imgInvSTOP, ui->imgWarn, ui->imgError})
        picture->hide();
    // Layouts that change only the height keep this width of 514.
    resize(514, 150);
    ui->lbBoldCapt->move(464, 16);
    ui->lbBoldCapt->hide();
    QFont bold = ui->lbBoldCapt->font();
    bold.setBold(true);
    ui->lbBoldCapt->setFont(bold);
    ui->lbMsgBottom->move(464, 88);
    ui->lbMsgBottom->hide();
    // The left edge of 80 leaves room for the picture; only the height is kept from the form.
    ui->lbMessage->setGeometry(80, 10, 350, ui->lbMessage->height());
    ui->btAdaptPrj->setText(GetMLText(mlDefFrmAdaptPrj));
    ui->btAdaptPrj->hide();
    ui->btAdaptInv->setText(GetMLText(mlDefFrmAdaptInv));
    ui->btAdaptInv->hide();
    ui->btUpdInstallNow->setText(GetMLText(mlDefFrmInstallNow));
    ui->btUpdInstallNow->hide();
    ui->btUpdInstallLater->setText(GetMLText(mlDefFrmInstallLater));
    ui->btUpdInstallLater->hide();
    ui->rbConvOnlyFuncParameter->hide();
    ui->rbConvAllParameter->hide();
}

// Within a case the order matters: the size of the window is settled before buttons are placed or
// centred, because those steps read width() and height().
void TfrmMsgDefault::LayoutFor(const QString& text) {
    Ui::frmMsgDefault& f = *ui;
    // Uses the width at the time of the call, so OK must already have its final width too.
    auto centreOK = [&] { f.btOK->move((width() - f.btOK->width()) / 2, f.btOK->y()); };
    switch (m_kind) {
    case emdWarning:
    case emdError:
    case emdComPort:
        f.lbMessage->setText(text);
        f.btOK->resize(77, f.btOK->height());
        f.btCancel->resize(77, f.btCancel->height());
        if (m_kind == emdWarning)
            ShowPicture(f.imgWarn);
        else if (m_kind == emdError)
            ShowPicture(f.imgError);
        else
            ShowPicture(f.imgComPort);
        resize(width(), m_kind == emdComPort ? 220 : 200);
        PlaceButtonsAtBottom();
        centreOK();
        if (m_kind == emdComPort) {
            // Shows itself when the main window gets round to it, if it still
            // exists then.
            QPointer<TfrmMsgDefault> self(this);
            m_services.QueueProc(nullptr, [self](QObject*) {
                if (self)
                    self->show();
            });
        }
        break;
    case emdInvPcCancel:
    case emdAdaptProject:
    case emdAdaptProjectOrInverter:
        ShowPicture(f.imgInvPc);
        f.lbMessage->setText(text);
        resize(width(), 200);
        PlaceButtonsAtBottom();
        // OK gives way to Cancel as the default button, so pressing Enter changes neither the
        // project nor the inverter.
        f.btOK->hide();
        f.btCancel->resize(f.btAdaptPrj->width(), f.btCancel->height());
        f.btCancel->show();
        f.btCancel->setDefault(true);
        if (m_kind == emdInvPcCancel) {
            alignH({f.btCancel}, false, 0);
        } else if (m_kind == emdAdaptProject) {
            // Takes the y of Cancel so that the buttons stand in one row even if their heights
            // differ.
            f.btAdaptPrj->move(f.btAdaptPrj->x(), f.btCancel->y());
            f.btAdaptPrj->show();
            alignH({f.btAdaptPrj, f.btCancel}, true, 5);
        } else {
            f.btAdaptPrj->move(f.btAdaptPrj->x(), f.btCancel->y());
            f.btAdaptInv->move(f.btAdaptInv->x(), f.btCancel->y());
            f.btAdaptPrj->show();
            f.btAdaptInv->show();
            alignH({f.btAdaptPrj, f.btAdaptInv, f.btCancel}, true, 5);
        }
        break;
    case emdBoldCaption: {
        ShowPicture(f.imgWarn);
        // Replaces the caption given by the caller, which Create has set just before.
        setWindowTitle(GetMLText(mlWarnCaption_STO));
        f.lbBoldCapt->setText(GetMLText(mlWarn1_STO));
        f.lbBoldCapt->adjustSize();
        f.lbBoldCapt->show();
        f.lbBoldCapt->move((width() - f.lbBoldCapt->width()) / 2, f.lbBoldCapt->y());
        f.lbMessage->setText(text);
        // The width is fixed and the height follows from the wrapped text, so the text has to be
        // set first. The labels below build on this height.
        f.lbMessage->resize(f.lbMessage->width(),
                            f.lbMessage->heightForWidth(f.lbMessage->width()));
        f.lbMessage->move(f.lbMessage->x(), f.lbBoldCapt->y() + f.lbBoldCapt->height() + 20);
        f.lbMessage->show();
        f.lbMsgBottom->setText(GetMLText(mlWarn3_STO));
        f.lbMsgBottom->setWordWrap(false);
        f.lbMsgBottom->adjustSize();
        f.lbMsgBottom->move((width() - f.lbMsgBottom->width()) / 2,
                            f.lbMessage->y() + f.lbMessage->height() + 20);
        f.lbMsgBottom->show();
        f.btOK->setText(GetMLText(mlDefContinue) + QStringLiteral("..."));
        f.btOK->resize(125, f.btOK->height());
        f.btCancel->resize(125, f.btCancel->height());
        f.btCancel->show();
        // This layout grows from the top down: caption, message and bottom line with gaps of 20,
        // then 80 from the top of the bottom line to the window's edge. The buttons are placed by
        // hand because PlaceButtonsAtBottom would change the height of the message again.
        resize(width(), f.lbMsgBottom->y() + 80);
        const int top = height() - ButtonBottomGap - f.btOK->height();
        f.btOK->move(f.btOK->x(), top);
        f.btCancel->move(f.btOK->x() + f.btOK->width() + 6, top);
        alignH({f.btOK, f.btCancel}, true, 6);
        break;
    }
    case emdStopInverter:
        ShowPicture(f.imgInvSTOP);
        // Though hidden, OK is still placed with the others, and its y gives the row for the stop
        // button.
        f.btOK->hide();
        f.lbMessage->setText(text);
        f.lbMessage->resize(550, f.lbMessage->height());
        // The top margin of the message serves as the right margin too: 80 + 550 + 10 makes the
        // window 640 wide.
        resize(f.lbMessage->x() + f.lbMessage->width() + f.lbMessage->y(), height());
        PlaceButtonsAtBottom();
        f.btStopInv->setText(GetMLText(mlDefFrmIllStopInv));
        f.btStopInv->move(f.btStopInv->x(), f.btOK->y());
        f.btStopInv->show();
        f.btStopInv->setDefault(true);
        f.btCancel->resize(f.btStopInv->width(), f.btCancel->height());
        f.btCancel->show();
        alignH({f.btStopInv, f.btCancel}, true, 10);
        break;
    case emdContinueAnyway:
        f.lbMessage->setText(text);
        ShowPicture(f.imgInvDig);
        resize(width(), 140);
        PlaceButtonsAtBottom();
        f.btCancel->resize(144, f.btCancel->height());
        f.btAnyWay->resize(144, f.btAnyWay->height());
        // Two buttons of 144 with a gap of 10 are centred: at width 514 the first runs from 108 to
        // 252 and Cancel from 262 to 406, leaving 108 on either side.
        f.btAnyWay->move((width() - (144 + 144 + 10)) / 2, f.btOK->y());
        f.btCancel->move((width() + 10) / 2, f.btOK->y());
        f.btOK->hide();
        f.btAnyWay->show();
        f.btAnyWay->setDefault(true);
        f.btCancel->show();
        break;
    case emdConvChoice: {
        f.lbMessage->setText(text);
        // The message ends at y 90, just above the radio buttons at 100 and 130.
        f.lbMessage->setGeometry(10, f.lbMessage->y(), 400, 80);
        f.rbConvOnlyFuncParameter->setText(GetMLText(mlConvChoiceSetBack));
        f.rbConvAllParameter->setText(GetMLText(mlConvChoiceTakeOver));
        f.rbConvOnlyFuncParameter->adjustSize();
        f.rbConvAllParameter->adjustSize();
        f.rbConvOnlyFuncParameter->move(100, 100);
        f.rbConvAllParameter->move(100, 130);
        f.rbConvOnlyFuncParameter->show();
        f.rbConvAllParameter->show();
        const TMsgDefaultOwner* owner = Owner();
        // Without a living owner the first choice is preset.
        const bool onlyFunc = owner ? owner->ConvOnlyFuncPreset() : true;
        f.rbConvOnlyFuncParameter->setChecked(onlyFunc);
        f.rbConvAllParameter->setChecked(!onlyFunc);
        resize(450, 250);
        const int top = height() - ButtonBottomGap - f.btOK->height();
        f.btOK->move(f.btOK->x(), top);
        centreOK();
        break;
    }
    case emdUpdateInstall: {
        f.btOK->hide();
        ShowPicture(f.imgUpdateNow);
        resize(650, 300);
        f.lbMessage->setGeometry(f.lbMessage->x(), 20, 520, 200);
        // Centres the message: (650 - 520) / 2 puts it at x 65.
        f.lbMessage->move((width() - 520) / 2, 20);
        const TMsgDefaultOwner* owner = Owner();
        // The owner may turn the text into a fuller description; without one the text is shown as
        // it came.
        f.lbMessage->setText(owner ? owner->UpdateDescription(text) : text);
        const int top = height() - ButtonBottomGap - f.btOK->height();
        f.btUpdInstallNow->move(f.btOK->x(), top);
        f.btUpdInstallLater->move(f.btUpdInstallNow->x() + f.btUpdInstallNow->width() + 6, top);
        f.btUpdInstallNow->show();
        f.btUpdInstallNow->setDefault(true);
        f.btUpdInstallLater->show();
        alignH({f.btUpdInstallNow, f.btUpdInstallLater}, true, 6);
        break;
    }
    case emdOK:
    // An unknown kind is shown as a plain message with OK.
    default:
        f.lbMessage->setText(text);
        PlaceButtonsAtBottom();
        centreOK();
        break;
    }
}

TMsgDefaultWindows::~TMsgDefaultWindows() { Free(); }

void TMsgDefaultWindows::Purge(qint64 nowMs) {
    // Runs backwards so that removing an entry does not shift those still to be visited.
    for (qsizetype i = m_windows.size() - 1; i >= 0; --i) {
        TfrmMsgDefault* window = m_windows[i];
        // The entry is a QPointer that became null when the window was destroyed elsewhere, for
        // instance along with its parent.
        if (!window) {
            m_windows.removeAt(i);
            continue;
        }
        // The age counts from creation, not from the answer, so a window still open after that
        // time has to be spared by the visibility test.
        if (nowMs - window->CreationMs() > TfrmMsgDefault::PurgeAgeMs && !window->isVisible()) {
            // Removed before the delete, so the list no longer holds the window while its
            // destructor runs.
            m_windows.removeAt(i);
            delete window;
        }
    }
}

TfrmMsgDefault* TMsgDefaultWindows::Create(const QString& text, const QString& caption, Enum_MsgDefaultKind kind,
                                           QWidget* over, TMsgDefaultOwner* owner, TClock& clock) {
    // One reading serves both the purge and the new window's creation time. A monotonic clock
    // keeps the ages right when the system time is changed.
    const qint64 now = clock.MonotonicMs();
    Purge(now);
    auto* window = new TfrmMsgDefault(m_services, kind, now, owner);
    // Shown over the window the user works in, so that a modal dialog or a
    // stay-on-top window does not cover it; the window is still its own
    // top-level window, and the list forgets it should that window take it
    // along as it goes.
    if (!over)
        over = DialogParent();
    // The flags are passed along because setParent without them would turn the dialog into a child
    // embedded in the other window.
    if (over)
        window->setParent(over, window->windowFlags());
    m_windows.append(window);
    window->BaseLayout();
    // Set before LayoutFor, since a layout may put its own title in place of this one.
    window->setWindowTitle(caption.isEmpty() ? ProductCaption : caption);
    window->LayoutFor(text);
    if (!text.isEmpty())
        m_services.ShowStatusMsg(text, 1, 0);
    return window;
}

bool TMsgDefaultWindows::Visible(Enum_MsgDefaultKind kind) const {
    for (const auto& window : m_windows)
        if (window && window->Kind() == kind && window->isVisible())
            return true;
    return false;
}

// A snapshot without the entries whose windows have gone; the caller gets plain pointers and does
// not own them.
QList<TfrmMsgDefault*> TMsgDefaultWindows::Windows() const {
    QList<TfrmMsgDefault*> windows;
    for (const auto& window : m_windows)
        if (window)
            windows.append(window);
    return windows;
}

void TMsgDefaultWindows::Free() {
    // Taken out of the list first: a window's destructor may show another.
    const QList<QPointer<TfrmMsgDefault>> windows = std::exchange(m_windows, {});
    // The copied list still holds QPointers: if deleting one window takes another with it, that
    // entry becomes null and its delete does nothing.
    for (const QPointer<TfrmMsgDefault>& window : windows)
        delete window.data();
}

// The meaning of the number depends on the kind. The adapt layouts give 0, 1 or 2 from the button
// pressed, the conversion choice gives 0 unless confirmed with OK and otherwise 1 or 2 from the
// radio buttons, and the rest give the dialog result itself.
int MsgDefaultAnswer(const TfrmMsgDefault& window) {
    switch (window.Kind()) {
    case emdAdaptProject:
    case emdAdaptProjectOrInverter:
        return window.AdaptChoice();
    case emdConvChoice:
        if (window.result() != IDOK)
            return 0;
        return window.ConvOnlyFuncChecked() ? 1 : 2;
    default:
        return window.result();
    }
}

int ExecMsgDefault(TMsgDefaultWindows& windows, const QString& text, const QString& caption, int layout,
                   QWidget* over, TMsgDefaultOwner* owner, TClock& clock) {
    // A layout number below 0 or from LayoutCount up is shown as the plain OK message.
    const auto kind = Enum_MsgDefaultKind(
        layout >= 0 && layout < TfrmMsgDefault::LayoutCount ? layout : int(emdOK));
    QPointer<TfrmMsgDefault> window = windows.Create(text, caption, kind, over, owner, clock);
    if (kind == emdComPort)
        return 0; // shows itself; nobody waits for it
    window->exec();
    // The window may have been destroyed with its parent during exec. The 0 then matches the "no
    // choice" answer of the adapt and conversion layouts.
    if (!window)
        return 0;
    const int answer = MsgDefaultAnswer(*window);
    if (kind == emdConvChoice && answer != 0)
        if (TMsgDefaultOwner* choices = window->Owner())
            choices->StoreConvOnlyFunc(answer == 1);
    return answer;
}
