#pragma once

// The templates stored with the project's inverters as the main window shows
// them: the project tree gives each a node under its inverter (after the
// inverter's views), and selecting one makes it the active template and
// shows the template frame in the view holder, where the grid of a view's
// node is shown. The frame's commands and the template window act on the
// active template. The captions of the nodes follow a rename in the template
// window; a template node double-clicked opens its template there.

#include <QObject>
#include <QPointer>

class QLabel;
class QModelIndex;
class QStackedWidget;
class QString;
class TTemplate;
class TMainHost;
class TQvSession;
class TfrmTemplateFrame;

class TTemplateNodes : public QObject {
    Q_OBJECT
public:
    explicit TTemplateNodes(TQvSession& session, TMainHost& host);
    ~TTemplateNodes() override;

    static TTemplateNodes* Install(TQvSession& session, TMainHost& host);
    static TTemplateNodes* Of(const TMainHost& host);

    // The template of the selected template node (TfrmMain.ActiveTemplate);
    // nullptr when another node is selected or the template has left its
    // inverter meanwhile.
    TTemplate* ActiveTemplate() const;
    // The tree's selection changed to the node of `templ` (nullptr: a node
    // of another kind). A template becomes the active one and the frame
    // shows it in the view holder, the caption strip the node's caption;
    // otherwise the frame, when it shows, is hidden. Without `showFrame` (the
    // last selection change while the program closes) the template only
    // becomes the active one.
    void NodeSelected(TTemplate* templ, const QString& nodeCaption, bool showFrame = true);
    // The frame, made on the first selection of a template node.
    TfrmTemplateFrame* Frame() const;

private:
    // Whether the template is stored with an inverter of the project.
    bool InProject(const TTemplate* templ) const;
    void NodeDoubleClicked(const QModelIndex& node);

    TQvSession& m_session;
    TMainHost& m_host;
    QStackedWidget* m_holder = nullptr;
    QLabel* m_caption = nullptr;
    QPointer<TfrmTemplateFrame> m_frame;
    TTemplate* m_active = nullptr;
};
