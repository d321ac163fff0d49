#pragma once

// The developer and service diagnostics of the main window: the hidden
// keywords typed into the project tree (shell/DevKeywords.h), the modes they
// switch, the expression monitor, and in developer mode the button
// "btLogInternalData" under the message log. Every keyword used writes a
// line to the session log, naming the keyword's entry, never its word.
// In developer mode also the self-test's "btTrg" and "cbTrgAll".

#include "common/OptionKeys.h"
#include "shell/DevKeywords.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QWidget;
class QPushButton;
class TfrmExpressionMonitor;
class TfrmTest;
class TfrmTestFn;
class QTreeView;
class TMainHost;
class TQvSession;

class TDevTools : public QObject {
    Q_OBJECT
public:
    TDevTools(TQvSession& session, TMainHost& host);
    ~TDevTools() override;

    // Made once the settings are loaded (the first show); opens the
    // expression monitor when its option (setting 244) is on.
    static TDevTools* Install(TQvSession& session, TMainHost& host);
    static TDevTools* Of(const TMainHost& host);

    const TDevKeywords& Keywords() const { return m_keywords; }
    // The expression monitor, made on the first call.
    TfrmExpressionMonitor* ExpressionMonitor();

    // The modes that last until the program ends.
    bool KpxDebugMode = false;
    bool ValidationEnabled = false;
    // The EEPROM-option developer modes the service keywords set: bit value
    // 2 the 120 % mode, 4 the 150 % mode; shown in the window caption.
    quint8 EepromDevModes = 0;
    // The caption's mark of the modes in force (empty: none).
    QString EepromDevModesCaption() const;

    // The tree's key-down handler: a Qt key with its modifiers. True when
    // the key builds a keyword (its second or a later key): the tree must
    // not also search its nodes for it, and what the keyword's first key
    // searched in the tree is undone.
    bool tvViewKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void RunKeyword(Enum_DevKeyword keyword);

    // Plain copies of every definition file of the shared data folder, as
    // "DEC" + name, written into `targetFolder` (the user's data folder).
    static int DecodeAllIdfs(const QString& sourceFolder, const QString& targetFolder);
    // The inverters of the project to the message log.
    void LogInternalState();
    // The developer trace of the lookup counters, inverters and drivers.
    void btLogInternalDataClick();
    // The self-test ("btTrg"); with "cbTrgAll" checked also its longer part.
    void btTrgClick();
    // The self-test, with or without its longer part: the number
    // recognition and the per-model steps (shell/ui/SelfTestSteps.h).
    void RunSelfTest(bool all);
    TfrmTestFn* TestWindow() const { return m_testFn; }
    // The self-test's project loading: every project of the developer test
    // folder (a setting) is opened and compared with its file; at most
    // MaxTestProjects within MaxProjectLoadingMs.
    static constexpr int MaxTestProjects = 100;
    static constexpr int MaxProjectLoadingMs = 120000;
    void RunProjectLoading();
    // "TrgCompareDefsToCsv...": the active inverter's defaults and ranges
    // against a reference table the user picks; the result goes to
    // QVCompare.txt in the temporary folder (answered, empty when none).
    QString btTrgCompareDefsToCsvClick();
    // The protocol test window, made on first use.
    TfrmTest* ProtocolTestWindow();
    // Asks for a text and writes its remote-access digest to the message log.
    void PhraseDigest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addTimeOutSimulation(QWidget* panel);
    void Info(const QString& text);
    void MemoLine(const QString& line);

    TQvSession& m_session;
    // Whether m_session still exists: the main window's session goes before
    // the window's children, these tools among them.
    QPointer<TQvSession> m_sessionAlive;
    TMainHost& m_host;
    TDevKeywords m_keywords;
    // The tree, its current node before the previous key, and whether the
    // keys since then build one keyword.
    QPointer<QTreeView> m_tree;
    QPersistentModelIndex m_nodeBeforeLastKey;
    bool m_buildingWord = false;
    TfrmExpressionMonitor* m_monitor = nullptr;
    QPushButton* m_logInternal = nullptr;
    QPushButton* m_trg = nullptr;
    QCheckBox* m_trgAll = nullptr;
    QPushButton* m_trgCompare = nullptr;
    // The time-out simulation: "TimeOut 0" to "TimeOut 5", the replies
    // still to be dropped.
    QComboBox* m_simTimeOut = nullptr;
    TfrmTestFn* m_testFn = nullptr;
    TfrmTest* m_frmTest = nullptr;
};
