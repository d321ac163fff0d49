#pragma once

// "Test form": a developer window that sends single commands of the serial
// operator-panel protocol by hand and dumps a drive's internal address space
// through its debug address and result parameters. It always works on the
// driver the scheduler last gave an inverter for polling, and shows that
// driver's learned navigation table of the remote operator panel. It stays on
// top of the other windows. Every button does nothing while there is no
// serial driver to work on.
//
// "Do IT!" waits for each exchange while the event loop runs, at most
// ExchangeTimeOutMs: a drive that does not answer ends the dump with a line
// in the session log instead of holding the window for ever.

#include <QStringList>
#include <QWidget>

#include <functional>

class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TInvCommDriver;

class TfrmTest : public QWidget {
    Q_OBJECT
public:
    struct TContext {
        // The driver the scheduler last polled; nullptr when none.
        std::function<TInvCommDriver*()> Driver;
        // Whether a driver taken before is still there (a dump runs over
        // several turns of the event loop).
        std::function<bool(const TInvCommDriver*)> DriverExists;
        // A line into the session log (empty: the dump's lines are only
        // kept in the window's own log).
        std::function<void(const QString&)> LogLine;
    };

    // How long "Do IT!" waits for one exchange.
    static constexpr int DefaultExchangeTimeOutMs = 3000;
    // The pause between the address write and the result read.
    static constexpr int DumpPauseMs = 10;

    explicit TfrmTest(TContext context, QWidget* parent = nullptr);
    ~TfrmTest() override;

    int ExchangeTimeOutMs = DefaultExchangeTimeOutMs;

    // The serial driver the buttons work on (and whose learned table the
    // list shows); nullptr when none.
    TInvCommDriver* Driver();

    // "Do IT!": the address-space dump.
    void btDoItClick();
    // A "SetKey ..." button's key, sent with 09h or 13h as chosen.
    void SetKeyClick(quint16 key);
    // "Read CORE start----", the "Adr$..." lines and the time-out line.
    const QStringList& DumpLog() const { return m_dumpLog; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class EWait { Idle, TimedOut, Gone };
    QPushButton* AddButton(QLayout* layout, const QString& name, const QString& caption,
                           const std::function<void()>& click);
    QLineEdit* AddEdit(QLayout* layout, const QString& name, const QString& label, const QString& text);
    void ShowLearned(const QStringList& lines);
    void Log(const QString& line);
    quint16 KeyCode() const;
    // Sends the command the protocol has just built on the driver.
    static void SendBuilt(TInvCommDriver& d, quint8 command);
    void Cmd01WriteBin();
    void Cmd05ReadBin();
    // Waits until the driver's handshake is idle, the time-out has passed,
    // or the driver, the window or the program goes.
    EWait WaitIdle(TInvCommDriver* d, int timeOutMs);

    TContext m_context;
    TInvCommDriver* m_driver = nullptr;
    QLineEdit* m_keyCode = nullptr;
    QLineEdit* m_binAddress = nullptr;
    QLineEdit* m_binValue = nullptr;
    QLineEdit* m_binSize = nullptr;
    QLineEdit* m_debugAddress = nullptr;
    QLineEdit* m_debugResult = nullptr;
    QLineEdit* m_startAddress = nullptr;
    QLineEdit* m_readCount = nullptr;
    QRadioButton* m_uses09 = nullptr;
    QRadioButton* m_uses13 = nullptr;
    QPlainTextEdit* m_lookup = nullptr;
    QStringList m_dumpLog;
    bool m_dumping = false;
};
