/*
 * Answers the program's questions with Qt dialogs and translates between the flag and answer codes
 * of the callers and Qt's buttons and icons. Boxes and file dialogs are made on the heap, run
 * modally and watched through a QPointer, because their parent may be destroyed while they are
 * open; in that case the caller gets the default answer or an empty name. The shared message
 * windows are kept in a list owned by the prompt, while the stop question and the APPG notice are
 * only logged.
 */
#include "common/ui/WidgetPrompt.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/DialogParent.h"
#include "common/ui/frmMsgDefault.h"
#include "common/ui/frmMsgParamNotwriteAble.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <array>

namespace {

// The buttons of each box type (the low four bits of the flags), first to
// last, with the answer each gives.
struct TBoxButton {
    int Answer;
    QMessageBox::StandardButton Button;
};
// Indexed directly by the box type, so the order of the rows must follow the values of the type
// flags. Answer 0 marks an unused slot, which the loops skip.
constexpr std::array<std::array<TBoxButton, 3>, 6> BoxButtons{{
    {{{IDOK, QMessageBox::Ok}, {0, QMessageBox::NoButton}, {0, QMessageBox::NoButton}}},
    {{{IDOK, QMessageBox::Ok}, {IDCANCEL, QMessageBox::Cancel}, {0, QMessageBox::NoButton}}},
    {{{IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}}},
    {{{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {IDCANCEL, QMessageBox::Cancel}}},
    {{{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {0, QMessageBox::NoButton}}},
    {{{IDRETRY, QMessageBox::Retry}, {IDCANCEL, QMessageBox::Cancel}, {0, QMessageBox::NoButton}}},
}};

QMessageBox::Icon BoxIcon(int flags) {
    // The icon sits in the second four bits, apart from the box type in the lowest four.
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

TWidgetPrompt::TWidgetPrompt(TMainServices& services, QWidget* window)
    : m_window(window), m_msgDefaultWindows(services) {}

TWidgetPrompt::~TWidgetPrompt() = default;

// Asked anew for each box, since the active window changes between calls.
QWidget* TWidgetPrompt::Parent() const { return DialogParent(m_window); }

void TWidgetPrompt::PrepareBox(QMessageBox& box, const QString& text, const QString& caption,
                               int flags) {
    const int type = flags & 0x0F;
    QMessageBox::Icon icon = BoxIcon(flags);
    QString title = caption;
    // A box that asks Yes or No shows the question mark, and not the
    // generic "Information" caption but the program's name, unless the
    // caller wants its own caption and icon kept.
    if ((type == MB_YESNO || type == MB_YESNOCANCEL) && icon == QMessageBox::Information &&
        !(flags & MB_KEEPCAPTION)) {
        icon = QMessageBox::Question;
        if (caption == GetMLText(mlDlgInformation) && !QGuiApplication::applicationDisplayName().isEmpty())
            title = QGuiApplication::applicationDisplayName();
    }
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    const int wanted = DefaultBoxAnswer(flags);
    // A type beyond the table gets icon, title and text but no buttons; the check also keeps the
    // index below in range.
    if (type >= int(BoxButtons.size()))
        return;
    for (const TBoxButton& button : BoxButtons[size_t(type)]) {
        if (button.Answer == 0)
            continue;
        QAbstractButton* added = box.addButton(button.Button);
        if (button.Answer == wanted)
            box.setDefaultButton(static_cast<QPushButton*>(added));
        // Escape and the close box need a button to stand for: Cancel where there is one, OK in a
        // box with OK alone. For other types the choice is left to QMessageBox.
        if (button.Answer == IDCANCEL || (type == MB_OK && button.Answer == IDOK))
            box.setEscapeButton(added);
    }
}

int TWidgetPrompt::MessageBox(const QString& text, const QString& caption, int flags) {
    // An unknown type is answered before a box is made, as it would have no buttons to close it
    // with. This also keeps the table lookup after exec in range.
    const int type = flags & 0x0F;
    if (type >= int(BoxButtons.size()))
        return IDOK;
    // On the heap: the window it is shown over may go while it is open, and
    // takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(Parent());
    PrepareBox(*box, text, caption, flags);
    const int wanted = DefaultBoxAnswer(flags);
    box->exec();
    // The box went with its parent, so nothing was pressed and the default answer of the flags
    // stands in.
    if (!box)
        return wanted;
    // Read before the delete, because the clicked button belongs to the box.
    const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
    delete box.data();
    for (const TBoxButton& button : BoxButtons[size_t(type)])
        if (button.Answer != 0 && button.Button == pressed)
            return button.Answer;
    return wanted;
}

int TWidgetPrompt::MsgDefault(const QString& text, const QString& caption, int layout) {
    // MsgDefaultOwner is virtual, so a derived prompt can supply an owner for a layout without
    // replacing this method.
    return ExecMsgDefault(m_msgDefaultWindows, text, caption, layout, Parent(), MsgDefaultOwner(layout));
}

QString TWidgetPrompt::OpenFileName(const QString& caption, const QString& folder,
                                    const QString& filter) {
    return ExecFileDialog(caption, folder, filter, false);
}

QString TWidgetPrompt::SaveFileName(const QString& caption, const QString& file,
                                    const QString& filter) {
    return ExecFileDialog(caption, file, filter, true);
}

QString TWidgetPrompt::ExecFileDialog(const QString& caption, const QString& start,
                                      const QString& filter, bool save) {
    // As QFileDialog::getOpenFileName and getSaveFileName ask, but on the
    // heap for the same reason as the boxes.
    QPointer<QFileDialog> dialog = new QFileDialog(Parent(), caption, start, filter);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The result is kept apart from the dialog, which may no longer exist when exec returns.
    const bool taken = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {};
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    // Cancelling and an empty selection both give an empty string, so callers need only one test.
    return taken ? files.value(0) : QString();
}

int TWidgetPrompt::StoppingInverter(const QString& text, const QString& details) {
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the text is not
    // replaced by the details.
    qWarning().noquote() << QStringLiteral("Stopping inverter: %1 %2 (answered Cancel)")
                                .arg(text, details);
    return IDCANCEL;
}

int TWidgetPrompt::ConfirmRead(const QString& text) {
    return MessageBox(text, QStringLiteral("Reading from Inverter"), MB_OKCANCEL | MB_ICONWARNING);
}

void TWidgetPrompt::AppgNotice(const QString& text, const QStringList& params) {
    qInfo().noquote() << "APPG notice:" << text << params.join(QStringLiteral(", "));
}

// The text serves as both the initial value and the result. On cancel it is left as it was.
bool TWidgetPrompt::InputText(const QString& caption, const QString& prompt, QString& text) {
    bool ok = false;
    const QString typed = QInputDialog::getText(Parent(), caption, prompt, QLineEdit::Normal, text, &ok);
    if (ok)
        text = typed;
    return ok;
}

void TWidgetPrompt::ParamNotWriteable(const QString& text) {
    // The pointer is empty when no window was set or it has been destroyed; the notice is then
    // dropped here.
    if (ParamWindow)
        ParamWindow->ShowMessage(text);
}
