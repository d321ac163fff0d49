#pragma once

// The service engineer's USB read-out window: every coil and holding
// register of a drive attached over USB, listed raw (TAsisUSBInfo). It binds
// to the main window's active inverter on every show when that is of class
// 26, 30 or 31; it stops the read-out and gives its slot up when it closes
// (and when the main window tells it that the project closes).

#include "wizards/AsisUSBInfo.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QPlainTextEdit;
class QPushButton;
class TMyFormBoundToInvInfoPanel;

class TfrmAsisUSBInfo : public QWidget {
    Q_OBJECT
public:
    struct TContext {
        // The context of the program's inverters, where the window's client
        // binds itself to its slot (nullptr: it gets no turns).
        TInverterContext* Inverters = nullptr;
        std::function<TInverter*()> ActiveInverter;
        std::function<bool(const TInverter*)> InProject;
    };

    explicit TfrmAsisUSBInfo(TContext context, QWidget* parent = nullptr);
    ~TfrmAsisUSBInfo() override;

    TAsisUSBInfo& ReadOut() { return m_usb; }
    // Stops the read-out and releases the slot (window or project closing).
    void Release();

    // How often at most the list grows on screen while lines come fast.
    static constexpr int ShowIntervalMs = 100;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A read-out adds a line per request, thousands a second: a line is
    // shown at once when none was shown for ShowIntervalMs, else it waits
    // for the next showing with the others that came meanwhile, so that the
    // memo is laid out, scrolled and painted a few times a second instead of
    // once per request.
    void AddLine(const QString& line);
    void ShowPendingLines();

    TContext m_context;
    TAsisUSBInfo m_usb;
    std::unique_ptr<TMyFormBoundToInvInfoPanel> m_binding;
    QWidget* pnActInv = nullptr;
    QPushButton* btDumpStart = nullptr;
    QPushButton* btDumpStop = nullptr;
    QPlainTextEdit* memBulk = nullptr;
    QStringList m_pendingLines;
    QTimer m_showTimer;
};
