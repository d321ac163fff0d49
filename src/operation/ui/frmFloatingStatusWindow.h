#pragma once

// The floating control-bar window: the control bar of the inverter selected
// in the project tree, floating above the main window or docked into its top
// or bottom dock area. With "Stay connected to same inverter" pressed the bar
// stays with its inverter whatever is selected. It cannot be closed while the
// shown inverter is on-line.

#include <QDockWidget>
#include <QPointer>

#include <functional>

class QLabel;
class QToolButton;
class TInverter;
class TfrInvControlBarPanel;

class TfrmFloatingStatusWindow : public QDockWidget {
    Q_OBJECT
public:
    explicit TfrmFloatingStatusWindow(QWidget* parent = nullptr);
    ~TfrmFloatingStatusWindow() override;

    TfrInvControlBarPanel* Panel() const { return m_panel; }
    // The inverter selected in the project tree (nullptr: none); ignored
    // while the bar is fixed to its inverter.
    void SelectionChanged(TInverter* inverter);
    // The bar shows this inverter, whatever the fix button says.
    void BindTo(TInverter* inverter);
    TInverter* BoundInverter() const;
    bool FixedToInverter() const;
    void SetFixedToInverter(bool fixed);
    // What the main window selects now (for re-following after unfixing).
    std::function<TInverter*()> SelectedInverter;

    QToolButton* FixButton() const { return m_fix; }

    // Where the window was last docked (top or bottom) and where it last
    // stood while floating; the main window keeps both with its layout.
    Qt::DockWidgetArea LastDockArea = Qt::BottomDockWidgetArea;
    QPoint FloatingPos;
    bool Docked() const { return !isFloating(); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void btFixToInverterClick();

    QToolButton* m_fix = nullptr;
    QLabel* m_fixLabel = nullptr;
    TfrInvControlBarPanel* m_panel = nullptr;
};
