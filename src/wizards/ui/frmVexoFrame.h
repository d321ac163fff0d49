#pragma once

// The sequence program (Vexo) of an inverter, shown in the main window's view
// area when the program's node of the project tree is selected: the
// program's name, its raw size and a warning when the image does not look
// consistent. The program is only read from, written to and stored with the
// drive; it cannot be edited here.

#include <QPointer>
#include <QWidget>

class QLabel;
class QFrame;
class TInverter;

class TfrmVexoFrame : public QWidget {
    Q_OBJECT
public:
    explicit TfrmVexoFrame(QWidget* parent = nullptr);

    // Fills the frame from the inverter's program image (nullptr: none).
    void ShowProgram(TInverter* inverter);
    // The inverter whose program is shown; nullptr when none (or it went).
    TInverter* ShownInverter() const;

private:
    QLabel* m_name = nullptr;
    QLabel* m_rawSize = nullptr;
    QLabel* m_consistency = nullptr;
    TInverter* m_inverter = nullptr;
    QPointer<QObject> m_inverterAlive; // the inverter's notifier
};
