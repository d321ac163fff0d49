#include "support/QvTest.h"

#include <QFile>
#include <QDir>

namespace qvtest {

QString Fixture(const QString& relativePath) {
    return QDir(QStringLiteral(QV_FIXTURES_DIR)).filePath(relativePath);
}

QString ToolPath(const QString& name) {
    return QDir(QStringLiteral(QV_TOOLS_DIR)).filePath(name + QLatin1Char('/') + name);
}

QString AppPath() { return QDir(QStringLiteral(QV_APP_DIR)).filePath(QStringLiteral("quorvel")); }

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Utf16Le(const QString& text, bool withBom) {
    QByteArray out;
    if (withBom)
        out.append("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace qvtest
