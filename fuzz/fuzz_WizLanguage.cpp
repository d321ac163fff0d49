// The getting-started wizard's language files are outside input: any bytes
// must load through the wizard's line reader, select forms, set component
// texts, hints and form texts, and leave form texts that format safely.
//
// The bytes are written as a language file and loaded; the same text is then
// fed line by line to ProcessLanguageLine, and every form text is formatted
// with two arguments. The windows are a target that accepts every form.

#include "common/LanguageFile.h"
#include "common/MainServices.h"
#include "gswizard/WizFormTexts.h"
#include "gswizard/WizLanguage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Every form exists; what is set is only measured, so that nothing is
// optimised away.
class TAnyForm : public TLngFormTarget {
public:
    qsizetype Seen = 0;
    bool SelectForm(const QString& name) override {
        Seen += name.size();
        return true;
    }
    void SetFormCaption(const QString& text) override { Seen += text.size(); }
    void SetComponentText(const QString& component, const QString& text) override {
        QString item;
        for (int index = 0; NextPipeItem(index, text, item) && index < 64;)
            Seen += item.size();
        Seen += component.size();
    }
    void ApplyLngHint(const QString& key, const QString& text) override {
        Seen += key.size() + LineBreaksToPipe(text).size();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QCoreApplication* app = [] {
        qInstallMessageHandler(quiet);
        static int argc = 1;
        static char name[] = "fuzz_WizLanguage";
        static char* argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);
    }();
    static QTemporaryDir dir;
    (void)app;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString file = dir.filePath(QStringLiteral("fuzz.lng"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 0;
        out.write(bytes);
    }
    TMainServices services;
    TAnyForm forms;
    TWizFormTexts texts;
    TWizLanguage language(services, &forms, [&texts](const QString& name, const QString& text) {
        texts.SetFormTextByName(name, text);
    });
    language.LoadWizLanguageFile(file);
    language.ResetSection();
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n')))
        language.ProcessLanguageLine(line);
    for (int i = 0; i < texts.FormTextCount(); ++i)
        forms.Seen += texts.FormatFormText(i, {QStringLiteral("1"), QStringLiteral("2")}).size();
    return forms.Seen < 0 ? 1 : 0;
}
