#pragma once

// The session's configuration: where the program's data lies (its data
// folders and the folders definition files are looked up in), what the
// start read besides the settings store (the user configuration file, the
// language of this run), the developer's check switches, the serial
// logging, the drive dump that stands in for real drives, and the monitors'
// default layouts, which are options of the store read and set here.
//
// The session owns it, fills it as it starts (the folders at Create, the
// rest with the settings) and follows its changes; windows and tests read
// it and set the switches. Main thread only.

#include "common/LanguageFile.h"
#include "common/OptionKeys.h"
#include "project/IdfFolders.h"
#include "shell/ConfigFiles.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class TQvSession;

class TSessionConfig final : public QObject {
    Q_OBJECT
public:
    explicit TSessionConfig(TQvSession& session);
    ~TSessionConfig() override;

    // The program's folder (the command line's) and the user's and the
    // common data folders (made by the session's Create); empty until known.
    const TDataFolders& DataFolders() const { return m_dataFolders; }
    // Puts `folder` in place of the resolved shared data folder (empty:
    // resolved again); tests point it at their own data files, before the
    // session starts or later.
    void SetSharedDataFolder(const QString& folder);
    // Where the definition files that project and template files name are
    // looked up: the shared folders unless a folder is set (tests and the
    // developer tools point it at their own). The open project follows.
    const TIdfFolders& IdfFolders() const { return m_idfFolders; }
    void SetIdfFolder(const QString& folder);
    // The drive dump (upper-cased file name) the drivers of inverters added
    // from now on answer from, and the driver service hears at its next
    // connect; empty: real drives. -PRIVMODE sets it, a script's
    // "privmodeset" changes it.
    void SetPrivMode(const QString& dumpName);
    const QString& PrivMode() const { return m_privMode; }
    // The serial traffic goes to the session log (-SERIALMON, or a script).
    // Kept here, not read from the option: the switch starts from the
    // command line, not from the stored value, and the drivers ask it for
    // every frame. The option reads it while the session runs (its session
    // value) and a stored change of the option switches it.
    bool SerialLogging() const { return m_serialLogging; }
    void SetSerialLogging(bool on);
    // The developer's check switches: definition files (or the language
    // file) whose check line fails are used all the same. While one is on,
    // its setting (IdfCheckSwitch, LngCheckSwitch) holds the keyword's word,
    // else "-"; at start-up a switch is on when its setting holds the word
    // of a keyword that is not switched off. A change is stored.
    // A switch is read from its setting, and set by storing it (false
    // without a settings store).
    bool IgnoreIdfCheck() const { return CheckSwitchOn(TOptionKey::IdfCheckSwitch); }
    void SetIgnoreIdfCheck(bool on) { SetCheckSwitch(TOptionKey::IdfCheckSwitch, on); }
    bool IgnoreLngCheck() const { return CheckSwitchOn(TOptionKey::LngCheckSwitch); }
    void SetIgnoreLngCheck(bool on) { SetCheckSwitch(TOptionKey::LngCheckSwitch, on); }
    // The user configuration file (qvcfg.ini, read with the settings): the
    // update list's address and a fixed proxy.
    const TUserConfig& UserConfig() const { return m_userConfig; }
    // The language file in use failed its check line (the caption says so).
    bool LanguageCheckFailed() const { return m_languageCheckFailed; }
    // The language of this run: the code the loaded language file names
    // (empty without one). Definition files, templates, parameter lists and
    // the wizards take their texts in it; distant control announces it.
    const QString& LanguageCode() const { return m_languageCode; }
    // The user's parameter-filter folder, with its trailing "/" (Create).
    const QString& ParamFilterDir() const { return m_paramFilterDir; }
    // Where Save As proposes a file without a last folder (Create).
    const QString& PersonalFolder() const { return m_personalFolder; }
    // The default layouts of the on-line monitor line and of the parameter
    // monitor, one list of identifiers (";"-separated) per model class
    // 0..31: the store's options (MonitorLineLayouts, ParamMonitorLayouts),
    // which the windows that lay them out set (and so announce).
    QStringList MonitorLayouts() const;
    void SetMonitorLayouts(const QStringList& layouts);
    QStringList ParamMonitorLayouts() const;
    void SetParamMonitorLayouts(const QStringList& layouts);
    // The value of an option: the store's, its default before the store exists.
    QVariant Option(TOptionKey key) const;
    // After the settings dialog (the options are in the store): false (after
    // telling the user) when the user's settings cannot be written.
    bool SaveOptions();

signals:
    void serialLoggingChanged(bool on);
    // A check switch's setting changed (the definition loaders follow it).
    void checkSwitchesChanged();
    // The language file of this run was loaded (with the settings): the
    // windows that exist take its texts.
    void languageLoaded();

private:
    // The session fills in what its start finds.
    friend class TQvSession;

    // The program's and the data folders change together with the ones
    // definition files are searched in.
    void SetDataFolders(const TDataFolders& folders);
    // The personal folder and the parameter-filter folder (made, with the
    // shipped filters installed into it) of the user's data folders.
    void MakeUserFolders();
    // The user configuration file, and the check switches that are off told
    // in the session log.
    void LoadStartupConfig();
    // The language file of this run, chosen from the stored one (which it
    // then replaces) by its check line: see ChooseStartupLanguageFile. The
    // caller loads it when the choice says so.
    TLngStartupChoice ChooseLanguage();
    // The open project searches the folders as they are now.
    void HandIdfFoldersToProject();
    bool CheckSwitchOn(TOptionKey setting) const;
    void SetCheckSwitch(TOptionKey setting, bool on);

    TQvSession& m_session;
    TDataFolders m_dataFolders;
    // Searches the data folders unless a folder is set (SetDataFolders keeps
    // them alike).
    TIdfFolders m_idfFolders;
    QString m_privMode;
    bool m_serialLogging = false;
    bool m_languageCheckFailed = false;
    QString m_languageCode;
    TUserConfig m_userConfig;
    QString m_paramFilterDir;
    QString m_personalFolder;
};
