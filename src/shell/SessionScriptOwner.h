#pragma once

// The session's answers to its batch script and to its detection of
// connected drives (ScriptRun.cpp).

#include "operation/BatchScript.h"
#include "operation/InverterDetection.h"

class TQvSession;
class TScriptRun;

// The script's commands on the project, the program and its windows: the
// session runs them; the progress window is asked through the services'
// prompt, the initialisation through a window that follows the session.
class TSessionScriptOwner final : public TBatchScriptOwner {
public:
    TSessionScriptOwner(TScriptRun& run, TQvSession& session) : m_run(run), m_session(session) {}
    TScriptProjectOpen OpenProject(const QString& file, QString& why) override;
    void NewProject() override;
    void Exit(int code) override;
    void SetPrivMode(const QString& text) override;
    QString DumpFolder() const override;
    void SerialLogging() override;
    bool ProgressDefineStep(const QString& caption, const QString& step) override;
    bool ProgressWaitClick(bool done) override;
    void WriteVexo(QObject* sender) override;
    bool ShowAddInverter(QString& error) override;
    bool DetectInverters(QString& error) override;
    bool InitialisationTaken() const override;
    void InitialiseInverter(QObject* sender) override;

private:
    TScriptRun& m_run;
    TQvSession& m_session;
};

// The detection's view of the session's inverters, driver service, port
// scanner and project.
class TSessionDetectionOwner final : public TInverterDetectionOwner {
public:
    TSessionDetectionOwner(TScriptRun& run, TQvSession& session) : m_run(run), m_session(session) {}
    TInverterCollection* Inverters() const override;
    TSMngr* Procedures() const override;
    TDriverServiceLink* ServiceLink() const override;
    TScanables* Scanner() const override;
    bool IsUSBInverterPresent() const override;
    TInverter* AddInverterFromIdf(const QString& path) override;
    bool ProjectModified() const override;
    void SetProjectModified(bool modified) override;
    QString SimulatedDriveName(bool usb) const override;
    QString LanguageCode() const override;
    bool DeveloperMode() const override;
    TMainServices& Services() const override;

private:
    TScriptRun& m_run;
    TQvSession& m_session;
};
