#pragma once

// An owner of a batch script that a test fills in: each command the script
// asks of its owner runs the test's function when the test gave one, and
// otherwise answers as a program without that part (no project opened, no
// progress window, no add-inverter list, nobody taking the initialisation).

#include "operation/BatchScript.h"

#include <QList>
#include <QString>

#include <functional>

namespace qvtest {

class TTestScriptOwner final : public TBatchScriptOwner {
public:
    // The exit codes the script ended the program with, in order.
    QList<int> exits;
    std::function<TScriptProjectOpen(const QString& file, QString& why)> openProject;
    std::function<void()> newProject;
    std::function<void(const QString&)> setPrivMode;
    QString dumpFolder;
    std::function<void()> serialLogging;
    std::function<void(const QString& caption, const QString& step)> progressDefineStep;
    std::function<void(bool done)> progressWaitClick;
    std::function<void(QObject* sender)> writeVexo;
    std::function<bool(QString& error)> showAddInverter;
    std::function<bool(QString& error)> detectInverters;
    std::function<void(QObject* sender)> initialiseInverter;

    TScriptProjectOpen OpenProject(const QString& file, QString& why) override {
        return openProject ? openProject(file, why) : TScriptProjectOpen::NotOpened;
    }
    void NewProject() override {
        if (newProject)
            newProject();
    }
    void Exit(int code) override { exits << code; }
    void SetPrivMode(const QString& text) override {
        if (setPrivMode)
            setPrivMode(text);
    }
    QString DumpFolder() const override { return dumpFolder; }
    void SerialLogging() override {
        if (serialLogging)
            serialLogging();
    }
    bool ProgressDefineStep(const QString& caption, const QString& step) override {
        if (!progressDefineStep)
            return false;
        progressDefineStep(caption, step);
        return true;
    }
    bool ProgressWaitClick(bool done) override {
        if (!progressWaitClick)
            return false;
        progressWaitClick(done);
        return true;
    }
    void WriteVexo(QObject* sender) override {
        if (writeVexo)
            writeVexo(sender);
    }
    bool ShowAddInverter(QString& error) override {
        if (showAddInverter)
            return showAddInverter(error);
        error = QStringLiteral("is not available in this program");
        return false;
    }
    bool DetectInverters(QString& error) override {
        if (detectInverters)
            return detectInverters(error);
        error = QStringLiteral("is not available in this program");
        return false;
    }
    bool InitialisationTaken() const override { return bool(initialiseInverter); }
    void InitialiseInverter(QObject* sender) override {
        if (initialiseInverter)
            initialiseInverter(sender);
    }
};

} // namespace qvtest
