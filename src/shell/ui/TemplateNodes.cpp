/*
 * Links template nodes in the project tree to their display: selecting one shows a frame in the
 * main window's view holder, double-clicking one opens the template window. The selected template
 * is kept as a plain pointer and tested against the project's user inverters whenever it is asked
 * for, so one that left the project reads as no selection.
 */
#include "shell/ui/TemplateNodes.h"

#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "project/ui/frmTemplateFrame.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"

#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTreeView>

TTemplateNodes::TTemplateNodes(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(QStringLiteral("TemplateNodes"));
    // The widgets are looked up by object name. A missing one is tolerated: without the holder no
    // frame is made, without the label no caption is set.
    m_holder = host.HostWindow()->findChild<QStackedWidget*>(QStringLiteral("pnVisualGroupHolder"));
    m_caption = host.HostWindow()->findChild<QLabel*>(QStringLiteral("lbViewCaption"));
    if (auto* tree = host.HostWindow()->findChild<QTreeView*>(QStringLiteral("tvView")))
        connect(tree, &QTreeView::doubleClicked, this, &TTemplateNodes::NodeDoubleClicked);
    // The templates go with the project: the frame shows none of them.
    connect(&session.Projects(), &TProjectWorkflow::projectClosing, this,
            [this] { NodeSelected(nullptr, QString()); });
}

TTemplateNodes::~TTemplateNodes() = default;

TTemplateNodes* TTemplateNodes::Install(TQvSession& session, TMainHost& host) {
    if (TTemplateNodes* existing = Of(host))
        return existing;
    return new TTemplateNodes(session, host);
}

TTemplateNodes* TTemplateNodes::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TTemplateNodes*>(QStringLiteral("TemplateNodes"),
                                                         Qt::FindDirectChildrenOnly);
}

// Compares addresses only and never dereferences the argument, so a pointer to a deleted template
// may be passed. The const_cast is there just to match the list's element type.
bool TTemplateNodes::InProject(const TTemplate* templ) const {
    const TQvSession& session = m_session;
    if (!templ || !session.Project() || !session.Inverters())
        return false;
    for (const TInverter* inv : session.Inverters()->UserInverters())
        if (inv->Templates.contains(const_cast<TTemplate*>(templ)))
            return true;
    return false;
}

TfrmTemplateFrame* TTemplateNodes::Frame() const {
    return m_frame;
}

TTemplate* TTemplateNodes::ActiveTemplate() const {
    return InProject(m_active) ? m_active : nullptr;
}

void TTemplateNodes::NodeSelected(TTemplate* templ, const QString& nodeCaption, bool showFrame) {
    // Recorded even when showFrame is false, so ActiveTemplate() follows the selection without the
    // view changing.
    m_active = InProject(templ) ? templ : nullptr;
    if (!m_active) {
        if (m_frame && !m_frame->isHidden())
            m_frame->hide();
        return;
    }
    if (!m_holder || !showFrame)
        return;
    if (!m_frame) {
        // Made once, with the holder as parent, and only hidden when the selection is cleared.
        m_frame = new TfrmTemplateFrame(m_host.TemplateWindow(), m_holder);
        m_frame->setAutoFillBackground(true);
        m_holder->addWidget(m_frame);
    }
    m_frame->UpdateTemplateInfo();
    if (m_caption)
        m_caption->setText(QLatin1Char(' ') + nodeCaption);
    // A page hidden while it was the current one is shown again first: the
    // holder does nothing when it is made current once more.
    m_frame->show();
    m_holder->setCurrentWidget(m_frame);
    m_frame->raise();
}

void TTemplateNodes::NodeDoubleClicked(const QModelIndex& node) {
    // Nodes that stand for something else give no template and are ignored.
    TTemplate* templ = TreeNodeObject(node).As<TTemplate>();
    if (templ && InProject(templ))
        m_host.TemplateWindow()->ShowTemplate(templ);
}
