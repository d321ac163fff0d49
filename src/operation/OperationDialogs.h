#pragma once

// The questions a drive operation asks before it changes something on a
// drive: the write confirmation (with its model, which decides what will be
// written), the Direct-mode choice, the compatibility notice, the
// remote-control choice and the store-needed notice. The control bar asks
// them through the Ask functions below, which hand them to the prompt the
// user interface installed (common/UserPrompt.h): the main window's shows
// its modal windows, a test's answers by script. Without a prompt, or with
// one that has no window for them, the question is written to the developer
// trace and answered by the window's default button (the store-needed notice
// by Cancel: stay on-line).

#include "common/OptionKeys.h"

#include <QList>
#include <QString>
#include <QStringList>

class TInverter;
class TInvParam;
class TMainServices;
class TOperationContext;

// Modal results of the operation windows.
inline constexpr int MrOK = 1;
inline constexpr int MrCancel = 2;
inline constexpr int MrYes = 6;
inline constexpr int MrAll = 8;

struct TConfirmBox {
    bool Enabled = false;
    bool Checked = false;
};

// What the write confirmation shows and what its choices mean.
class TWriteConfirmation {
public:
    // The boxes' remembered states are read from and kept in the settings
    // of `operation` (a context without a store: the defaults, nothing kept).
    explicit TWriteConfirmation(TOperationContext& operation) : m_operation(operation) {}

    // Setting ids of the boxes' remembered states.
    static constexpr TOptionKey SettingMotorData = TOptionKey::ConfirmMotorData;
    static constexpr TOptionKey SettingVexo = TOptionKey::ConfirmSequenceProgram;
    static constexpr TOptionKey SettingSeqParams = TOptionKey::ConfirmSequenceParams;

    // Fills the confirmation for one write of the marked parameters.
    // `scriptWrite` is set while a batch script waits for this write.
    void Prepare(TInverter* inverter, const QList<TInvParam*>& marked, bool scriptWrite);
    // Enables and presets the motor-data and sequence-parameter boxes.
    void UpdateOptions();
    // Rebuilds the details and the OK button.
    void UpdateDetails();
    // Adds the parameters to the exclusion list (add) or takes them out.
    void ExcludeParams(bool add, const QList<TInvParam*>& params);
    // The boxes' click handlers (a click on a disabled box changes nothing).
    void ClickMotorBox(bool checked);
    void ClickSeqParamBox(bool checked);
    void ClickVexoBox(bool checked);
    // Whether the sequence program is to be written as well.
    bool WriteVexo() const { return VexoBox.Enabled && VexoBox.Checked; }
    // The window closes with the result: the boxes' states are remembered.
    void Close(int result);
    // The parameters to write: the marked ones less the excluded ones.
    QList<TInvParam*> ToWrite() const;

    TInverter* Inverter = nullptr;
    QList<TInvParam*> Marked;
    QList<TInvParam*> Excluded;
    QList<TInvParam*> MotorData;  // H030..H034, H230..H234 of the inverter
    QList<TInvParam*> SeqParams;  // P100..P131 of the inverter
    TConfirmBox MotorBox;         // "Overwrite Autotuning motor data"
    TConfirmBox SeqParamBox;      // "Overwrite P100..P131 Parameters"
    TConfirmBox VexoBox;          // "Write Vexo Programm as well"
    bool SeqParamRemembered = false;
    bool Filling = false;
    bool SomethingToWrite = false;
    QString Message;
    // Lines of the details memo; the caller may append its own notes after
    // Prepare (they are kept by UpdateDetails).
    QStringList Details;
    QStringList Notes;
    bool OkEnabled = false;
    bool OkVisible = true;

private:
    bool MarkedHasAny(const QList<TInvParam*>& list) const;
    void ApplyBox(const TConfirmBox& box, const QList<TInvParam*>& list);
    TOperationContext& Operation() const { return m_operation; }

    TOperationContext& m_operation;
};

// The lines of the compatibility notice.
struct TCompatibilityInfo {
    QString ProjectLabel;
    QString ConnectedLabel;
    QString ProjectVersion;
    QString ConnectedVersion;
    QString Details;
};

// The remote-control choice: the two boxes as the caller presets them.
struct TRemoteControlChoice {
    TConfirmBox Freq;
    TConfirmBox Run;
    // The captions with the model's remote values, as the window shows them.
    QString FreqCaption;
    QString RunCaption;
    // OK is enabled while an enabled box is checked.
    bool OkEnabled() const {
        return (Freq.Enabled && Freq.Checked) || (Run.Enabled && Run.Checked);
    }
};

// Each asks through the prompt of `services` and answers the modal result
// of its window. The write confirmation is closed with the result (its
// boxes' states are remembered).
int AskWrite(TMainServices& services, TWriteConfirmation& confirmation);
// Message and differing identifiers; 6 Read, 8 Write, 2 Cancel.
int AskDirectMode(TMainServices& services, const QString& message, const QStringList& idents);
int AskCompatibility(TMainServices& services, const TCompatibilityInfo& info);
int AskRemoteControl(TMainServices& services, TRemoteControlChoice& choice);
// 8 Stop&Store, 1 Ignore, 2 Cancel.
int AskStoreNeeded(TMainServices& services, const QString& text);

// The store-needed notice's text for the unstored parameters.
QString StoreNeededText(const QList<TInvParam*>& unstored);
// The Direct-mode window's details for the differing parameters.
QStringList DirectModeDetails(const QStringList& idents);
// The remote-control box captions: the caption plus the model's remote value
// (" (A001=" ... ")" or " (AA101=" ... ")" on models with the newer codes).
QString RemoteCaption(const QString& caption, bool frequency, bool newCodes, int remoteValue);
