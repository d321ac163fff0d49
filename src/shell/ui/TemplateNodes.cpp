#include "shell/ui/TemplateNodes.h"

#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "project/ui/frmTemplateFrame.h"
#include "shell/QvSession.h"
#include "shell/ui/frmMain.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTreeView>

TTemplateNodes::TTemplateNodes(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(QStringLiteral("TemplateNodes"));
    m_holder = main.findChild<QStackedWidget*>(QStringLiteral("pnVisualGroupHolder"));
    m_caption = main.findChild<QLabel*>(QStringLiteral("lbViewCaption"));
    if (auto* tree = main.findChild<QTreeView*>(QStringLiteral("tvView")))
        connect(tree, &QTreeView::doubleClicked, this, &TTemplateNodes::NodeDoubleClicked);
    // The templates go with the project: the frame shows none of them.
    connect(&main.Session(), &TQvSession::projectClosing, this, [this] { NodeSelected(nullptr, QString()); });
}

TTemplateNodes::~TTemplateNodes() = default;

TTemplateNodes* TTemplateNodes::Install(TfrmMain& main) {
    if (TTemplateNodes* existing = Of(main))
        return existing;
    return new TTemplateNodes(main);
}

TTemplateNodes* TTemplateNodes::Of(const TfrmMain& main) {
    return main.findChild<TTemplateNodes*>(QStringLiteral("TemplateNodes"), Qt::FindDirectChildrenOnly);
}

bool TTemplateNodes::InProject(const TTemplate* templ) const {
    const TQvSession& session = m_main.Session();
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
    m_active = InProject(templ) ? templ : nullptr;
    if (!m_active) {
        if (m_frame && !m_frame->isHidden())
            m_frame->hide();
        return;
    }
    if (!m_holder || !showFrame)
        return;
    if (!m_frame) {
        m_frame = new TfrmTemplateFrame(m_main.TemplateWindow(), m_holder);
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
    TTemplate* templ = TreeNodeObject(node).As<TTemplate>();
    if (templ && InProject(templ))
        m_main.TemplateWindow()->ShowTemplate(templ);
}
