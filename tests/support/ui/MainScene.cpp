#include "support/ui/MainScene.h"

#include "common/MainServices.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/ui/frmMain.h"

#include <QSettings>
#include <QTest>

namespace qvtest {

void ResetMainWindowState() {
    MainServices().Closing = false;
    QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"))
        .setValue(QStringLiteral("Settings/cbStartupAction"), 0);
}

TMainScene::TMainScene() = default;

TMainScene::~TMainScene() {
    form.reset();
    MainServices().Callbacks = TMainServiceCallbacks();
}

TfrmMain& TMainScene::Form() {
    if (!form)
        form = std::make_unique<TfrmMain>();
    return *form;
}

bool TMainScene::Show() {
    Form().show();
    if (!QTest::qWaitFor([this] { return form->StartupFinished; }, 10000))
        return false;
    MainServices().Callbacks.MessageBox = [this](const QString& text, const QString&, int) {
        boxes << text;
        return answers.isEmpty() ? IDOK : answers.takeFirst();
    };
    return true;
}

TProductionLine* TMainScene::NewProjectWithLine() {
    Form().Project = std::make_unique<TQVProject>();
    Form().Project->Lines.append(new TProductionLine);
    return Form().Project->Lines.last();
}

} // namespace qvtest
