/*
 * Fetches one address into a temporary file and brings each download that is not replaced or
 * destroyed to its end in Finish. StartDownload clears the previous run's state, checks the
 * address and hooks the reply's signals; ReadAvailable moves arriving data into the file and
 * counts it, and ReplyFinished turns the flags, the network error and the HTTP status into a
 * result code. The flags m_aborted, m_tooLarge and m_writeFailed are set before the reply is
 * aborted, because QNetworkReply::abort() emits finished and so runs ReplyFinished inside the
 * call. A complete file stays in m_file until TakeFile, the next StartDownload or destruction.
 */
#include "shell/WebDownload.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

TWebDownload::TWebDownload(TLogCallback log, QObject* parent) : QObject(parent), m_log(std::move(log)) {}

TWebDownload::~TWebDownload() {
    if (m_reply) {
        // Disconnected first: abort() emits finished, which would otherwise call ReplyFinished on
        // an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void TWebDownload::SetProxy(bool enabled, const QString& value) {
    if (!enabled) {
        m_proxy = QNetworkProxy(QNetworkProxy::DefaultProxy);
    } else {
        // The last colon splits host and port: "proxy:3128" gives host "proxy" and port 3128,
        // while "proxy" alone gets port 8080.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        const QString host = colon < 0 ? value : value.left(colon);
        const quint16 port = colon < 0 ? 8080 : quint16(value.mid(colon + 1).toUInt());
        m_proxy = QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
    }
    // Before the first download there is no manager; Manager() applies the stored m_proxy when it
    // makes one.
    if (m_manager)
        m_manager->setProxy(m_proxy);
}

QNetworkAccessManager* TWebDownload::Manager() {
    // Made at the first download, not with the object: the program's start
    // does not pay for setting up the network access.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setProxy(m_proxy);
    }
    return m_manager;
}

bool TWebDownload::IsAllowedUrl(const QUrl& url) {
    // An address that carries a user name or password is refused, even with https.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Plain http only where nothing leaves this machine.
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString TWebDownload::PlainFileName(const QString& url) {
    // Decoding comes before the cuts, so an encoded separator (%2F, %5C) cuts the name as well.
    // The path "/a/b.zip" gives "b.zip"; with no separator lastIndexOf returns -1 and the whole
    // text is kept.
    QString name = QUrl(url).path(QUrl::FullyDecoded);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    name.remove(QChar(0));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString TWebDownload::TempFileName() const { return m_file ? m_file->fileName() : QString(); }

// Leaves m_file null, so TempFileName() is empty afterwards and the next StartDownload does not
// delete the file.
std::unique_ptr<QTemporaryFile> TWebDownload::TakeFile() { return std::move(m_file); }

void TWebDownload::StartDownload(const QString& url, qint64 maxBytes) {
    if (m_reply) {
        // The old reply is disconnected before its abort, so a replaced download ends without a
        // done signal.
        QNetworkReply* old = m_reply;
        m_reply = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    m_url = url;
    m_target = PlainFileName(url);
    m_result = 0;
    m_bytes = 0;
    m_maxBytes = maxBytes;
    m_errorText.clear();
    m_aborted = false;
    m_tooLarge = false;
    m_writeFailed = false;
    m_file.reset();

    const QUrl address(url, QUrl::StrictMode);
    if (!IsAllowedUrl(address)) {
        // Told from the event loop, as every other end of a download.
        QMetaObject::invokeMethod(
            this, [this] { Finish(3, QStringLiteral("Error: Url ") + Quoted(m_url) + QStringLiteral(" not supported")); },
            Qt::QueuedConnection);
        return;
    }
    // QTemporaryFile replaces XXXXXX with a unique part, so two downloads of the same target do
    // not share a file.
    m_file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QLatin1Char('/') + m_target +
                                              QStringLiteral(".XXXXXX.dat"));
    if (!m_file->open()) {
        m_file.reset();
        QMetaObject::invokeMethod(
            this,
            [this] {
                Finish(5, QStringLiteral("Error: Could not save to temporary file in folder ") + Quoted(QDir::tempPath()));
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(address);
    // A redirection is followed only to an address this class would fetch.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    m_reply = Manager()->get(request);
    // The reply waits at a redirection until redirectAllowed is emitted. A relative target is
    // resolved against the reply's current address before the check. A refusal leaves m_aborted
    // false, so with no bytes received it ends as a failed request, result 5.
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (!m_reply)
            return;
        if (IsAllowedUrl(m_reply->url().resolved(target)))
            emit m_reply->redirectAllowed();
        else
            m_reply->abort();
    });
    // A length announced beyond the bound is refused before its data come.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_reply)
            return;
        // Without an announced length this check is skipped, and the count in ReadAvailable keeps
        // the bound.
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > m_maxBytes)
            RefuseTooLarge();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &TWebDownload::ReadAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &TWebDownload::ReplyFinished);
}

void TWebDownload::Abort() {
    if (!m_reply)
        return;
    m_aborted = true;
    m_reply->abort();
}

void TWebDownload::ReadAvailable() {
    // ReplyFinished calls this too, for data still unread; the flags keep that call from writing
    // after an abort or a failed write.
    if (!m_reply || !m_file || m_aborted || m_writeFailed)
        return;
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    // With a bound of 100 and 90 bytes stored, a block of 10 is kept and one of 11 is refused
    // unwritten. The refusal may run ReplyFinished before it returns, hence the immediate return.
    if (m_bytes + data.size() > m_maxBytes) {
        RefuseTooLarge();
        return;
    }
    if (m_file->write(data) != data.size()) {
        m_writeFailed = true;
        m_reply->abort();
        return;
    }
    m_bytes += data.size();
    emit progress(m_bytes);
}

void TWebDownload::RefuseTooLarge() {
    m_tooLarge = true;
    Abort();
}

void TWebDownload::ReplyFinished() {
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    ReadAvailable();
    // Cleared after ReadAvailable, which needs it, and before Finish, so a done handler finds
    // Running() false and can start the next download. The local pointer stays usable because
    // deleteLater waits for the event loop.
    m_reply = nullptr;
    reply->deleteLater();
    if (m_file)
        m_file->flush();

    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // The flags are tested before the network error, since an abort made here also leaves an error
    // in the reply and would be reported as a failed request.
    if (m_writeFailed) {
        Finish(7, QStringLiteral("Error: writing ") + Quoted(TempFileName()) + QStringLiteral(" failed: ") +
                      m_file->errorString());
    } else if (m_tooLarge) {
        Finish(2, QStringLiteral("Error: the download is larger than %1 bytes and is refused").arg(m_maxBytes));
    } else if (m_aborted) {
        Finish(2, {});
    } else if (error != QNetworkReply::NoError && m_bytes == 0) {
        Finish(5, QStringLiteral("Error: request failed with error %1; %2").arg(int(error)).arg(reply->errorString()));
    } else if (status >= 400) {
        Finish(5, QStringLiteral("Error: request failed with HTTP status %1;").arg(status));
    } else if (error == QNetworkReply::RemoteHostClosedError ||
               (announced.isValid() && announced.toLongLong() != m_bytes) || m_bytes == 0) {
        // 600 bytes of an announced 1000 end here, whatever error cut them off; an error after
        // data with no announced length goes on to result 7.
        Finish(2, {});
    } else if (error != QNetworkReply::NoError) {
        Finish(7, QStringLiteral("Error: reading failed with error %1; %2").arg(int(error)).arg(reply->errorString()));
    } else {
        Finish(1, {});
    }
}

void TWebDownload::Finish(int result, const QString& text) {
    m_result = result;
    m_errorText = text;
    if (result != 1) {
        // Nothing of a failed download is kept.
        m_file.reset();
        if (m_log)
            m_log(QStringLiteral("WebDownload finished with result: %1; %2").arg(result).arg(text));
    }
    // Emitted last, when the result, the text and the file are settled: the handler may take the
    // file or start another download.
    emit done(this);
}
