/*
 * Shows the host's active template on a page and carries out the page's commands through the
 * template window. The frame stores no template itself: each command asks the window's host for
 * the active one at that moment, and a missing window, host or template ends it quietly. News
 * travels the other way through the window's signals, which refresh the labels and switch the
 * buttons. A duplicate passes through an in-memory save and read before the window takes ownership
 * of it, while a removal detaches the template before the host frees it.
 */
#include "project/ui/frmTemplateFrame.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "common/ui/TranslateForm.h"

#include <QBuffer>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A day count since 1899-12-30 (the fraction the time of day) as a time.
QDateTime TimeOfDays(double days) {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // The cast cuts off decimals, so adding 0.5 first rounds a non-negative count to the nearest
    // millisecond: 1.5 days give 129600000.5, cut to 129600000, which is noon of 1899-12-31.
    return epoch.addMSecs(qint64(days * 86400000.0 + 0.5));
}

} // namespace

TfrmTemplateFrame::TfrmTemplateFrame(TfrmTemplate* window, QWidget* parent)
    : QWidget(parent), m_window(window) {
    setObjectName(QStringLiteral("frmTemplateFrame"));
    auto* layout = new QVBoxLayout(this);
    auto* info = new QGridLayout;
    auto* nameCaption = new QLabel(QStringLiteral("Name:"), this);
    nameCaption->setObjectName(QStringLiteral("lbCName"));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("lbName"));
    auto* timeCaption = new QLabel(QStringLiteral("Last time applied at:"), this);
    timeCaption->setObjectName(QStringLiteral("lbCAppliedTime"));
    m_appliedTime = new QLabel(this);
    m_appliedTime->setObjectName(QStringLiteral("lbAppliedTime"));
    info->addWidget(nameCaption, 0, 0);
    info->addWidget(m_name, 0, 1);
    info->addWidget(timeCaption, 1, 0);
    info->addWidget(m_appliedTime, 1, 1);
    info->setColumnStretch(1, 1);
    layout->addLayout(info);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("memDescription"));
    m_description->setReadOnly(true);
    layout->addWidget(m_description, 1);
    auto* buttons = new QHBoxLayout;
    m_show = new QPushButton(QStringLiteral("Show Template..."), this);
    m_show->setObjectName(QStringLiteral("btShowTemplate"));
    m_duplicate = new QPushButton(QStringLiteral("Duplicate Template..."), this);
    m_duplicate->setObjectName(QStringLiteral("btDuplicateTemplate"));
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_remove->setObjectName(QStringLiteral("btRemoveTemplate"));
    buttons->addWidget(m_show);
    buttons->addWidget(m_duplicate);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);

    connect(m_show, &QPushButton::clicked, this, [this] { ShowTemplate(); });
    connect(m_duplicate, &QPushButton::clicked, this, [this] { DuplicateTemplate(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { RemoveTemplate(); });
    // The window may be null; the buttons then stay enabled, but their commands return without
    // effect.
    if (m_window) {
        connect(m_window, &TfrmTemplate::ShownChanged, this,
                [this](bool shown) { setButtonsEnabled(!shown); });
        connect(m_window, &TfrmTemplate::TemplateInfoChanged, this, [this] { UpdateTemplateInfo(); });
        // The typed name reaches the label only when the renamed template is the one the tree
        // shows now. The pointers are compared, not followed.
        connect(m_window, &TfrmTemplate::NameTyped, this, [this](TTemplate* templ, const QString& name) {
            TTemplateWindowHost* host = m_window->Host();
            if (host && host->ActiveTemplate() == templ)
                m_name->setText(name);
        });
        // ShownChanged reports changes from now on, so a window that is already visible needs its
        // state read once here.
        setButtonsEnabled(!m_window->isVisible());
    }
    TranslateStartupForm(this);
    UpdateTemplateInfo();
}

TfrmTemplateFrame::~TfrmTemplateFrame() = default;

void TfrmTemplateFrame::setButtonsEnabled(bool enabled) {
    for (QPushButton* b : {m_show, m_duplicate, m_remove})
        b->setEnabled(enabled);
}

void TfrmTemplateFrame::UpdateTemplateInfo() {
    TTemplateWindowHost* host = m_window ? m_window->Host() : nullptr;
    TTemplate* t = host ? host->ActiveTemplate() : nullptr;
    if (!t) {
        m_appliedTime->clear();
        m_description->clear();
        return;
    }
    // 0 means not applied yet and shows as a dash; as a day count it would come out as the epoch,
    // 1899-12-30.
    m_appliedTime->setText(t->AppliedTime == 0 ? QStringLiteral("-")
                                               : TimeDateToStr(TimeOfDays(t->AppliedTime)));
    m_description->setPlainText(t->Description.join(QLatin1Char('\n')));
    m_name->setText(t->TName);
}

void TfrmTemplateFrame::ShowTemplate() {
    TTemplateWindowHost* host = m_window ? m_window->Host() : nullptr;
    if (!host || !host->ActiveTemplate())
        return;
    m_window->ShowTemplate(host->ActiveTemplate());
}

// The template needs an inverter because the copy is read back for it and its clock dates the
// added description line. A failed write or an EQvError puts the reason on the status line and
// leaves the window as it was.
void TfrmTemplateFrame::DuplicateTemplate() {
    TTemplateWindowHost* host = m_window ? m_window->Host() : nullptr;
    TTemplate* t = host ? host->ActiveTemplate() : nullptr;
    if (!t || !t->Inverter())
        return;
    TMainServices& main = m_window->Services();
    std::unique_ptr<TTemplate> copy;
    try {
        // Through the stored form, as a file would carry it.
        TIniLikeFileEngine out;
        std::unique_ptr<QBuffer> text = out.OpenMemoryForWrite();
        // Saving may alter the changed mark, so it is put back whether or not the write succeeded;
        // duplicating must not make the source look saved.
        const bool wasModified = t->Modified;
        // The operands run left to right and stop at the first failure, so Close follows a
        // complete write and the buffer is read only after both.
        const bool written = text && t->SaveToEngine(out) && out.Close();
        t->Modified = wasModified;
        if (!written) {
            main.ShowStatusMsg(out.LastError(), 1, 4);
            return;
        }
        // Declared before the reader and thus destroyed after it, so the reader does not outlive
        // its device.
        QBuffer in;
        in.setData(text->data());
        in.open(QIODevice::ReadOnly);
        TIniLikeFileEngine reader;
        if (reader.OpenStream(&in))
            copy = ReadTemplate(reader, t->Inverter(), 5, main, false,
                                m_window && m_window->Host() ? m_window->Host()->IdfFolders()
                                                             : TIdfFolders());
    } catch (const EQvError& e) {
        main.ShowStatusMsg(e.message(), 1, 4);
        return;
    }
    // Empty when the stream did not open or the read gave no template.
    if (!copy)
        return;
    const QString oldName = t->TName;
    copy->Description.prepend(
        FormatMLText(mlTemplDuplAt, {oldName, TimeDateToStr(t->Inverter()->Clock().WallTime())}));
    copy->TName = GetMLText(mlTemplDuplCaptPref) + QLatin1Char(' ') + oldName;
    // Cleared after the name and description were altered, so closing an untouched duplicate does
    // not raise the question about saving a changed template.
    copy->Modified = false;
    copy->Attached = false;
    // The window owns the template from here on and the local pointer is empty, so changes to the
    // copy belong above this line.
    m_window->ShowOwnTemplate(std::move(copy));
    m_window->show();
    m_window->raise();
}

// False means there was no active template or the question was not answered with OK; nothing has
// been altered in either case.
bool TfrmTemplateFrame::RemoveTemplate() {
    TTemplateWindowHost* host = m_window ? m_window->Host() : nullptr;
    TTemplate* t = host ? host->ActiveTemplate() : nullptr;
    if (!t)
        return false;
    if (m_window->Services().MsgBox(GetMLText(mlPFilterDeleteConf), GetMLText(mlDlgInformation),
                                    MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return false;
    m_window->SetTemplate(t);
    // Detached while the object still exists, because FreeTemplate ends its life.
    t->DetachFromInverter();
    host->FreeTemplate(t);
    UpdateTemplateInfo();
    return true;
}
