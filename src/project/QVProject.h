#pragma once

// The open project: its production lines, inverters, templates and
// properties, stored in the project file.

#include <QList>
#include <QString>

class TInvParam;
class TProductionLine;
class TVisualGroup;

class TQVProject {
public:
    TQVProject() = default; // an empty, unmodified project
    TQVProject(const TQVProject&) = delete;
    TQVProject& operator=(const TQVProject&) = delete;

    TInvParam* NameParam = nullptr; // the "Project name" property
    TVisualGroup* PropertyGroup = nullptr;
    QList<TProductionLine*> Lines; // in project order
    QString FileName;              // empty for a project never saved
    bool Modified = false;
    QString FocusPosition;        // the saved tree selection
    qint32 EmptyCountdownMs = -1; // until the add-inverter dialog opens; -1 never

    // Sets or clears the modified flag; the reason only tags the call.
    void SetModified(bool modified, qint32 /*reason*/) { Modified = modified; }

    void Clear();
    bool HasInverters() const;
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName, bool adopt);
    void ApplyGridLines();
    void DisableTabStops();
    void ReleaseWizardInterfaces(bool onlyExited);
};
