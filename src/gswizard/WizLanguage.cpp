/*
 * Applies a language file to the wizard, and builds and writes such a file as the start of a
 * translation. Loading first collects the non-blank lines and then feeds them in order to
 * ProcessLanguageLine, where a bracketed line selects the section and the lines after it go to the
 * form target, the message list or the form text setter. Section state therefore carries over from
 * one line to the next. Writing goes the other way, from lists of lines and texts to a file, with
 * line breaks turned into pipes.
 */
#include "gswizard/WizLanguage.h"

#include "common/CommonUtils.h"
#include "common/LanguageFile.h"
#include "gswizard/WizIniLikeFileEngine.h"

#include <QFileInfo>

TWizLanguage::TWizLanguage(TMainServices& services, TLngFormTarget* forms,
                           TFormTextSetter setFormText)
    : m_services(services), m_forms(forms), m_setFormText(std::move(setFormText)) {}

void TWizLanguage::ResetSection() {
    m_section = ESection::None;
    m_formSelected = false;
    m_captionSet = false;
}

// True says only that the file exists: it is also the result when opening failed or an exception
// ended the loading.
bool TWizLanguage::LoadWizLanguageFile(const QString& fileName) {
    m_languageCode.clear();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    try {
        m_messages.clear();
        m_lines.clear();
        // Without this, lines before the first header would fall into the last section of the
        // previous load.
        ResetSection();
        TWizIniLikeFileEngine engine(m_services);
        if (engine.OpenForRead(fileName)) {
            QString line;
            while (engine.ReadLine(line))
                m_lines << line;
            engine.Close();
        }
        for (const QString& line : std::as_const(m_lines))
            ProcessLanguageLine(line);
    } catch (...) {
        // What was applied before stays.
    }
    return true;
}

// Only the first "=" divides, so Label1="a=b" gives the key Label1 and the value a=b. Blanks
// beside the "=" stay in key and value.
void TWizLanguage::SplitKeyValue(const QString& line, QString& key, QString& value) {
    key.clear();
    value.clear();
    const QString trimmed = line.trimmed();
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq < 0)
        return;
    key = trimmed.left(eq);
    value = trimmed.mid(eq + 1);
    if (value.startsWith(QLatin1Char('"')))
        value.remove(0, 1);
    if (value.endsWith(QLatin1Char('"')))
        value.chop(1);
}

void TWizLanguage::ProcessLanguageLine(const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1String("//")))
        return;
    if (line.startsWith(QLatin1Char('['))) {
        // The brackets are the first and the last character.
        const QString name = line.mid(1, line.size() - 2).toLower();
        m_captionSet = false;
        m_formSelected = false;
        if (name == QLatin1String("messages")) {
            m_section = ESection::Messages;
        } else if (name == QLatin1String("hints")) {
            m_section = ESection::Hints;
        } else if (name == QLatin1String("mlconsts")) {
            m_section = ESection::FormTexts;
        } else {
            // Any other name is taken for a form and passed on in its original case. When there is
            // no target, or it does not select the form, the lines up to the next header are
            // skipped.
            m_section = ESection::Form;
            m_formSelected = m_forms && m_forms->SelectForm(line.mid(1, line.size() - 2));
        }
        return;
    }
    QString key, value;
    SplitKeyValue(line, key, value);
    switch (m_section) {
    case ESection::None:
        if (CompareAnsiText(key, QStringLiteral("LanguageCode")) == 0)
            m_languageCode = value;
        break;
    case ESection::Form:
        if (!m_formSelected)
            break;
        // Only the first such line of a section sets the caption; a later one is handled as a
        // component name.
        if (!m_captionSet && key.toLower() == QLatin1String("formcaption")) {
            m_forms->SetFormCaption(value);
            m_captionSet = true;
        } else if (!key.isEmpty()) {
            m_forms->SetComponentText(key, value);
        }
        break;
    case ESection::Hints:
        if (m_forms && !key.isEmpty())
            m_forms->ApplyLngHint(key, PipeToLineBreaks(value));
        break;
    case ESection::Messages: {
        bool ok = false;
        // A key that is not a number drops the line. Numbers are not compared with earlier ones,
        // so a repeated number gives two entries.
        const int number = key.toInt(&ok);
        if (ok)
            m_messages.append({number, QString(value).replace(QLatin1String("\\n"), QLatin1String("\r\n"))});
        break;
    }
    case ESection::FormTexts:
        // A line without "=" arrives here with an empty key, which the setter has to tolerate.
        if (m_setFormText)
            m_setFormText(key, PipeToLineBreaks(value));
        break;
    }
}

// "a|b|" becomes "a", LF CR, "b|": the pipe at the end is copied unchanged.
QString PipeToLineBreaks(const QString& text) {
    if (!text.contains(QLatin1Char('|')))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('|') && i + 1 < text.size())
            out += QStringLiteral("\n\r");
        else
            out += text[i];
    }
    return out;
}

// "a", CR LF, "b", LF gives "a|b". Two equal characters in a row are two breaks, so "a", LF, LF,
// "b" gives "a||b".
QString LineBreaksToPipe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            out += c;
            continue;
        }
        // CR LF and LF CR are one break.
        if (i + 1 < text.size() && (text[i + 1] == QLatin1Char('\r') || text[i + 1] == QLatin1Char('\n')) &&
            text[i + 1] != c)
            ++i;
        if (i + 1 < text.size())
            out += QLatin1Char('|');
    }
    return out;
}

bool NextPipeItem(int& index, const QString& text, QString& item) {
    return NextLngListItem(text, index, item);
}

QStringList WizLanguageFileLines(const QStringList& formLines, const QStringList& hintLines,
                                 const QStringList& formTextNames, const QStringList& formTexts) {
    // The first line needs its blanks: WriteWizLanguageFile overwrites two of them with CR LF.
    // With fewer than two, the overwriting would run into the line's own end.
    QStringList lines{QStringLiteral("   "), QStringLiteral("LanguageCode=")};
    lines << formLines;
    if (!hintLines.isEmpty()) {
        lines << QStringLiteral("[Hints]");
        lines << hintLines;
    }
    lines << QString() << QStringLiteral("[MLConsts]");
    // The names decide how many lines there are; a name without a text gets an empty value.
    for (qsizetype i = 0; i < formTextNames.size(); ++i)
        lines << formTextNames[i] + QLatin1Char('=') + LineBreaksToPipe(formTexts.value(i));
    return lines;
}

bool WriteWizLanguageFile(TMainServices& services, const QString& fileName,
                          const QStringList& lines) {
    TWizIniLikeFileEngine engine(services);
    if (!engine.OpenForWrite(fileName))
        return false;
    // The mark takes three bytes in UTF-8, so the five bytes put at position 0 below cover it and
    // the first two characters of the first line.
    engine.Write(QString(QChar(0xFEFF)));
    engine.WriteLines(lines);
    // The file begins with the mark, an empty line and a line of one blank.
    engine.Overwrite(0, QByteArray("\xEF\xBB\xBF\r\n", 5));
    return engine.Close();
}
