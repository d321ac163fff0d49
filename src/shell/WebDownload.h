#pragma once

// Downloads one address at a time into a private temporary file, on the main
// thread's event loop (QNetworkAccessManager does not block it).
//
// Only two kinds of address are fetched: https, with the system's
// certificate checks (certificate errors are never ignored), and plain http
// to a loopback host. Anything else is refused as an address that is not
// supported.
//
// Result codes of a download:
//   1 complete: more than 0 bytes, and as many as the server announced;
//   2 nothing or not all received (empty answer, abort, cut off), or
//     larger than the download's bound (refused with that reason);
//   3 the address is not supported;
//   5 no temporary file, or the request failed before any data came
//     (no connection, certificate refused, an HTTP error status);
//   7 reading failed after data had come.

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTemporaryFile;
class QUrl;

class TWebDownload : public QObject {
    Q_OBJECT
public:
    // Largest download kept unless a smaller bound is given.
    static constexpr qint64 MaxBytes = qint64(15000000) * 1024;

    using TLogCallback = std::function<void(const QString& text)>;

    explicit TWebDownload(TLogCallback log = {}, QObject* parent = nullptr);
    ~TWebDownload() override;

    // A manual proxy ("host:port"), used while enabled; otherwise the
    // system's proxy settings apply.
    void SetProxy(bool enabled, const QString& value);
    // The network access the downloads go through, made at the first one.
    QNetworkAccessManager* Manager();

    // Starts fetching the address; a download still running is aborted
    // first. A download larger than maxBytes (announced or received) is
    // refused: result 2, with the reason in ErrorText().
    void StartDownload(const QString& url, qint64 maxBytes = MaxBytes);
    void Abort();
    bool Running() const { return m_reply != nullptr; }

    QString Url() const { return m_url; }
    // The address's last path element as a plain file name.
    QString TargetFileName() const { return m_target; }
    // The file the last download was written to (empty when none was made).
    QString TempFileName() const;
    // Hands the downloaded file over; the caller removes it (a
    // QTemporaryFile removes itself when destroyed).
    std::unique_ptr<QTemporaryFile> TakeFile();
    int Result() const { return m_result; }
    // The reason of the last download's failure as it was logged; empty
    // after a complete download.
    QString ErrorText() const { return m_errorText; }
    qint64 BytesReceived() const { return m_bytes; }

    // Whether the address may be fetched: https, or http to a loopback host.
    static bool IsAllowedUrl(const QUrl& url);
    // The last path element of the address with separators and leading dots
    // removed; "download" when nothing is left.
    static QString PlainFileName(const QString& url);

signals:
    void progress(qint64 bytes);
    // The download has ended, with Result() set.
    void done(TWebDownload* download);

private:
    void Finish(int result, const QString& text);
    void ReadAvailable();
    void ReplyFinished();
    // Refuses the download as larger than its bound.
    void RefuseTooLarge();

    TLogCallback m_log;
    QNetworkAccessManager* m_manager = nullptr;
    QNetworkProxy m_proxy{QNetworkProxy::DefaultProxy};
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_url;
    QString m_target;
    int m_result = 0;
    qint64 m_bytes = 0;
    qint64 m_maxBytes = MaxBytes;
    QString m_errorText;
    bool m_aborted = false;
    bool m_tooLarge = false;
    bool m_writeFailed = false;
};
