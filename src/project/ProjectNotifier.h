#pragma once

// What happens to the open project, announced as typed signals. The project
// owns its notifier and emits through it; the session's project workflow
// forwards what the windows follow (TProjectWorkflow::projectModifiedChanged).

#include <QObject>

class TProjectNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The project's modified mark (TQVProject::IsModified) changed: a change
    // of the project or an edit of one of its inverters' parameters set it,
    // a save, a load or a new project cleared it.
    void ModifiedChanged(bool modified);
};
