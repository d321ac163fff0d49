// Language files are outside input: any bytes must load, apply to windows,
// verify and pick their multi-language texts without harm.
//
// The first byte picks the language code; the rest is written as a language
// file and loaded into a small test window (labels, buttons, a combo box,
// a group box, a tab page, lamps, a menu and an action), fed line by line to
// ProcessLngLine, checked for its check line and taken as a text for
// PickLangText. A later window of the same section is then translated from
// the kept lines.

#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/Translation.h"
#include "common/ui/FlexiGroupBox.h"
#include "common/ui/LanguageForms.h"
#include "common/ui/QvLed.h"
#include "common/ui/QvRotoLabel.h"
#include "common/ui/TranslateForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

// The system's font configuration keeps a few blocks until the process ends;
// that library is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::unique_ptr<QWidget> makeWindow(const QString& name) {
    auto w = std::make_unique<QWidget>();
    w->setObjectName(name);
    auto* layout = new QVBoxLayout(w.get());
    auto add = [&](QWidget* c, const char* objectName) {
        c->setObjectName(QLatin1String(objectName));
        layout->addWidget(c);
    };
    add(new QLabel(QStringLiteral("One")), "lbOne");
    add(new QPushButton(QStringLiteral("Go")), "btGo");
    add(new QCheckBox(QStringLiteral("Check")), "cbCheck");
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo->setCurrentIndex(2);
    add(combo, "cbChoice");
    add(new QGroupBox(QStringLiteral("Box")), "gbBox");
    auto* tabs = new QTabWidget;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsPage"));
    tabs->addTab(page, QStringLiteral("Page"));
    add(tabs, "pcTabs");
    add(new TQvLed, "plLamp");
    add(new TQvRotoLabel, "rlSide");
    add(new TFlexiGroupBox, "fgFlexi");
    auto* menu = new QMenu(QStringLiteral("Menu"), w.get());
    menu->setObjectName(QStringLiteral("mnuTop"));
    QAction* action = menu->addAction(QStringLiteral("Do"));
    action->setObjectName(QStringLiteral("acDo"));
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quiet);
        static int argc = 1;
        static char name[] = "fuzz_LanguageFile";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    static QTemporaryDir dir;
    (void)app;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString file = dir.filePath(QStringLiteral("fuzz.lng"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 0;
        out.write(bytes);
    }
    InitMLTexts();
    // The windows stay from run to run: making them is what takes the time.
    static std::unique_ptr<QWidget> window = makeWindow(QStringLiteral("frmTest"));
    static std::unique_ptr<QWidget> later = makeWindow(QStringLiteral("frmLater"));
    LoadLanguageFile(file);
    ResetLngParser();
    const QString text = QString::fromUtf8(bytes);
    for (const QString& line : text.split(QLatin1Char('\n')))
        ProcessLngLine(line);
    ResetLngParser();
    (void)CheckLngFileCrc(file, false);
    TranslateForm(later.get(), QStringLiteral("frmTest"));
    (void)PickLangText(text, (data[0] & 1) ? QStringLiteral("de") : QString());
    (void)FormatMLText(mlDlgError, {QStringLiteral("x"), 1});
    return 0;
}
