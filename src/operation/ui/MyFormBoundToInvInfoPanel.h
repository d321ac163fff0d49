#pragma once

// The header panel of an alternative client's window: a blue label in the
// window's top strip that says which inverter the window is bound to
// ("<none>" before the first binding, "[???]" after a failed one).

#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QWidget;
class TInverter;

class TMyFormBoundToInvInfoPanel {
public:
    // Whether an inverter belongs to the open project (false too when no
    // project is open).
    using TInProject = std::function<bool(const TInverter*)>;

    TMyFormBoundToInvInfoPanel(QWidget& panel, TInProject inProject);
    ~TMyFormBoundToInvInfoPanel();

    // Binds the inverter and shows its caption; with no project, nullptr or
    // an inverter outside the project the object becomes unbound, shows
    // "[???]" and answers false.
    bool BindInverter(TInverter* inverter);
    TInverter* Inverter() const { return m_inverter; }
    QLabel* InfoLabel() const { return m_label; }

private:
    QWidget& m_panel;
    QPointer<QLabel> m_label;
    TInProject m_inProject;
    TInverter* m_inverter = nullptr;
};
