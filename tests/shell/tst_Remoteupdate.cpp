// The remote update against a loopback HTTP server: the update list, the
// choice of the version offered, the checksum of the download, what is kept
// in the update folder; and the list reader and the download underneath.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "shell/Remoteupdate.h"
#include "shell/WebDownload.h"
#include "shell/XmlLiteReader.h"
#include "support/HttpFixture.h"
#include "support/QvTest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using qvtest::THttpFixture;

namespace {

// A failed check in here leaves this function but not the test that called it; the failure is
// still recorded. WriteOnly cuts an existing file to nothing first, so a second Write replaces the
// content.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Sha(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

struct TListEntry {
    QByteArray Version;
    QByteArray Url;
    QByteArray Sha256; // empty: no element
    QByteArray Changes;
};

// Version, Url and Sha256 go in unescaped, so a test must not pass markup characters in them.
// Changes sits in a CDATA section and may hold anything but its end mark. An empty Sha256 leaves
// the element out altogether, which is how an entry without a checksum is made.
QByteArray List(const QList<TListEntry>& entries) {
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuorvelInfo>\n";
    for (const TListEntry& e : entries) {
        text += "  <updateentry>\n    <vernum>" + e.Version + "</vernum>\n    <date>2026-12-01</date>\n";
        text += "    <downloadurl>" + e.Url + "</downloadurl>\n";
        if (!e.Sha256.isEmpty())
            text += "    <sha256>" + e.Sha256 + "</sha256>\n";
        text += "    <changes><![CDATA[" + e.Changes + "]]></changes>\n  </updateentry>\n";
    }
    return text + "</QuorvelInfo>\n";
}

// An update object over a folder of its own, recording what it reports.
struct TScene {
    // The callbacks hold this, so a scene has to stay where it was built.
    TScene() {
        TRemoteupdate::TCallbacks callbacks;
        callbacks.Status = [this](const QString& text) { Status << text; };
        callbacks.Notify = [this](int kind) { Notified << kind; };
        callbacks.ShowFolder = [this](const QString& folder) { Shown << folder; };
        // This only names the folder. Tests that put files there before a check call mkpath
        // themselves.
        Folder = Dir.path() + QStringLiteral("/updates/");
        Update = std::make_unique<TRemoteupdate>(Services, std::move(callbacks), Folder,
                                                 Dir.path() + QLatin1Char('/'));
    }
    // Runs a check and waits for the given number of downloads to end.
    void Check(const QString& version, const QString& url, int downloads) {
        // The spy has to be in place before the check starts, or an early end would be missed. It
        // counts the list and the update file alike: 1 means the list alone was fetched, 2 the
        // list and then a file.
        QSignalSpy done(&Update->Download(), &TWebDownload::done);
        Update->Check(version, url);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), downloads, 20000);
        // Lets work still queued after the last signal run, so that the caller sees the final
        // state.
        QCoreApplication::processEvents();
    }
    // Hidden files are included so that a leftover with a leading dot would show up too. A folder
    // that does not exist gives an empty list, so isEmpty also holds when nothing was ever
    // created.
    QStringList FolderFiles() const { return QDir(Folder).entryList(QDir::Files | QDir::Hidden); }
    // Looks for a part of a line, because a status line may carry more than the message itself.
    bool StatusHas(const QString& text) const {
        for (const QString& line : Status)
            if (line.contains(text))
                return true;
        return false;
    }

    TMainServices Services;
    QTemporaryDir Dir;
    QString Folder;
    THttpFixture Server;
    std::unique_ptr<TRemoteupdate> Update;
    QStringList Status;
    QList<int> Notified;
    QStringList Shown;
};

// The two contents differ, so the bytes found on disk tell which version was downloaded.
const QByteArray kFile2 = "update file of version 2.0";
const QByteArray kFile3 = "update file of version 3.0";

} // namespace

// Tests of the update build a TScene each, so no stored version, folder or request list carries
// over from one test or data row to the next.
class tst_Remoteupdate : public QObject {
    Q_OBJECT

private slots:
    // --- The list reader -----------------------------------------------------
    void listReader_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QStringList>("changes"); // every entry's lines joined by "|"
        QTest::addColumn<QString>("firstSha");
        // Given in upper case and expected in lower case: the reader must bring the checksum to
        // one case, since Sha() and toHex write lower case.
        const QByteArray sha(64, 'A');
        // The note lines come back trimmed and without the blank one: "one\r\n two \n\nthree"
        // gives one, two and three. Notes that are empty give no lines at all.
        QTest::newRow("entries in file order")
            << List({{"1.2", "https://h/a", sha, "one\r\n two \n\nthree"}, {"1.1", "https://h/b", {}, ""}})
            << QStringList{"1.2", "1.1"} << QStringList{"one|two|three", ""} << QString(64, QLatin1Char('a'));
        QTest::newRow("names ignore case, comments and unknown elements are skipped")
            << QByteArray("<QUORVELINFO><!-- a comment --><UpdateEntry x=\"1 2\"><VerNum>2.0</VerNum>"
                          "<other>z</other><Changes>only</Changes></UpdateEntry></QUORVELINFO>")
            << QStringList{"2.0"} << QStringList{"only"} << QString();
        QTest::newRow("entry outside the root is not taken")
            << QByteArray("<updateentry><vernum>9</vernum></updateentry>") << QStringList{} << QStringList{}
            << QString();
        // The end tag for date does not fit the open vernum, so everything up to the line break is
        // dropped, the second vernum with its 4 included. The next line then closes vernum and the
        // entry as usual, leaving version 3.
        QTest::newRow("a wrong end tag skips the rest of its line")
            << QByteArray("<quorvelinfo><updateentry><vernum>3</date><vernum>4</vernum>\n</vernum></updateentry>"
                          "</quorvelinfo>")
            << QStringList{"3"} << QStringList{""} << QString();
        // The text stops inside the element name, so no entry has begun yet. Compare the quoted
        // attribute row of largeMalformedList, where a space has ended the name and the entry does
        // count.
        QTest::newRow("empty and broken text") << QByteArray("<quorvelinfo><updateentry") << QStringList{}
                                               << QStringList{} << QString();
        // A line break falls inside the comment's end mark, the quoted value, the end of the empty
        // element and the end tag of vernum. Each must still be recognised. The first entry is an
        // empty element, hence its empty version; the second has 5.
        QTest::newRow("end marks and quoted values cut by line breaks")
            << QByteArray("<quorvelinfo><!-- c -\n-><updateentry k=\"a\nb\" /\n><updateentry><vernum>5<\n/vernum>"
                          "</updateentry></quorvelinfo>")
            << QStringList{"", "5"} << QStringList{"", ""} << QString();
    }
    void listReader() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, versions);
        QFETCH(QStringList, changes);
        QFETCH(QString, firstSha);
        const QList<TUpdateEntry> entries = TRemoteupdate::ReadListText(text);
        QStringList gotVersions, gotChanges;
        for (const TUpdateEntry& e : entries) {
            gotVersions << e.Version;
            gotChanges << e.Changes.Lines().join(QLatin1Char('|'));
        }
        QCOMPARE(gotVersions, versions);
        QCOMPARE(gotChanges, changes);
        // Rows that expect no entries have no first one to look at, so their checksum column goes
        // unused.
        if (!entries.isEmpty())
            QCOMPARE(entries.first().Sha256, firstSha);
    }

    // A large list left unfinished inside a comment, a quoted value, a
    // CDATA section or a tag is read to its end at once: what came before
    // is taken, the rest is not.
    void largeMalformedList_data() {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QStringList>("versions");
        QTest::newRow("comment") << QByteArray("<!-- ") << QStringList{"1.0"};
        QTest::newRow("quoted attribute") << QByteArray("<updateentry note=\"") << QStringList{"1.0", ""};
        // The entry has begun, so it is listed, but its unfinished notes leave its version empty.
        // The rows with a comment or a declaration open no second entry and yield just 1.0.
        QTest::newRow("CDATA") << QByteArray("<updateentry><changes><![CDATA[") << QStringList{"1.0", ""};
        QTest::newRow("declaration") << QByteArray("<!DOCTYPE ") << QStringList{"1.0"};
        QTest::newRow("end tag") << QByteArray("<updateentry></updateentry ") << QStringList{"1.0", ""};
        // Text is handed on once a tag ends it. This vernum never gets one, so the version stays
        // empty rather than becoming megabytes of filler.
        QTest::newRow("text") << QByteArray("<updateentry><vernum>") << QStringList{"1.0", ""};
    }
    void largeMalformedList() {
        QFETCH(QByteArray, opening);
        QFETCH(QStringList, versions);
        QByteArray text = "<quorvelinfo><updateentry><vernum>1.0</vernum></updateentry>\n" + opening;
        // The filler has no quote, angle bracket or dash, so it cannot close the opened token by
        // accident.
        const QByteArray line = "filler text of an update list that never ends its token\n";
        // Lines of 56 bytes make about 56,000 of them. A reader that went back to the start of the
        // open token at every new line would need time growing with the square of the size, and
        // would be seen to hang here.
        while (text.size() < 3 * 1024 * 1024)
            text += line;
        QStringList got;
        for (const TUpdateEntry& e : TRemoteupdate::ReadListText(text))
            got << e.Version;
        QCOMPARE(got, versions);
    }

    // The reader's events: element path, attributes, empty elements and the
    // error text of a wrong end tag.
    void readerEvents() {
        QStringList events, errors;
        TXmlLiteReader reader([&errors](const QString& text) { errors << text; });
        reader.ParseText("<a k=\"v w\" n=1><b/><c>t</C>\n</x> rest</a>\n</a>",
                         [&events](const QString& name, const QString& value, const TXmlLiteReader& r,
                                   TXmlLiteReader::TEvent event) {
                             // Each event becomes number:name=value@path. The three texts go into
                             // one arg call, so a percent sign in one of them is not taken for a
                             // place to fill by the next.
                             events << QStringLiteral("%1:%2=%3@%4").arg(int(event)).arg(name, value, r.Path());
                         });
        QCOMPARE(events, (QStringList{"1:=@", "2:a=@a/", "6:k=v w@a/", "6:n=1@a/", "7:=@a/", "2:b=@a/b/",
                                      "4:b=@a/b/", "2:c=@a/c/", "5:t=@a/c/", "3:C=@a/c/", "3:a=@a/"}));
        // The message names the path still open and the tag that did not fit. Lines count from 1,
        // and x stands after the first line break.
        QCOMPARE(errors, QStringList{"Error on closing section \"a/\", attempting to close: \"x\"; Line: 2;"});
    }

    // --- The download ------------------------------------------------------------
    void download_data() {
        QTest::addColumn<QString>("path"); // served by the fixture; a full address when it has a scheme
        // As the rows use them: 1 is a complete file, 2 a body that is cut short or empty, 3 an
        // address that is not allowed, 5 a file the server does not have.
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("complete") << "/file.bin" << 1 << QByteArray("0123456789");
        QTest::newRow("not found") << "/missing.bin" << 5 << QByteArray();
        QTest::newRow("cut off") << "/cut.bin" << 2 << QByteArray();
        QTest::newRow("empty") << "/empty.bin" << 2 << QByteArray();
        QTest::newRow("plain http to another host") << "http://example.invalid/file.bin" << 3 << QByteArray();
        // The host is the loopback one that plain http may use, so it is the scheme that gets this
        // refused.
        QTest::newRow("another scheme") << "ftp://127.0.0.1/file.bin" << 3 << QByteArray();
        QTest::newRow("a file address") << "file:///etc/passwd" << 3 << QByteArray();
    }
    void download() {
        QFETCH(QString, path);
        QFETCH(int, result);
        QFETCH(QByteArray, content);
        THttpFixture server;
        QVERIFY(server.Listening());
        server.Serve(QStringLiteral("/file.bin"), "0123456789");
        server.Serve(QStringLiteral("/cut.bin"), "0123456789", 4);
        server.Serve(QStringLiteral("/empty.bin"), "");
        QStringList log;
        TWebDownload download([&log](const QString& text) { log << text; });
        QSignalSpy done(&download, &TWebDownload::done);
        // Full addresses go in unchanged. The other rows get the fixture's address in front, which
        // is known only once the server is listening.
        download.StartDownload(path.contains(QLatin1String("://")) ? path : server.Url(path));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(download.Result(), result);
        // Success leaves the log empty; every other result has to give at least one line of
        // explanation.
        QCOMPARE(log.isEmpty(), result == 1);
        // Exactly one request means that a failed download is not tried again by itself.
        if (result != 3)
            QCOMPARE(server.Requests().size(), 1);
        // The file passes to the caller, and the pointer is null unless the download was complete.
        // A partial body can therefore not be picked up by mistake.
        const std::unique_ptr<QTemporaryFile> file = download.TakeFile();
        QCOMPARE(bool(file), result == 1);
        if (file) {
            QVERIFY(file->fileName().startsWith(QDir::tempPath()));
            // The mask leaves the read bits of group and others, and none may be set: other users
            // of the machine cannot read the download in the shared temporary folder.
            QCOMPARE(QFile::permissions(file->fileName()) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
            // Opened anew by name, so the bytes come from the disk and not from the buffer or
            // position of the file object just taken.
            QFile read(file->fileName());
            QVERIFY(read.open(QIODevice::ReadOnly));
            QCOMPARE(read.readAll(), content);
        }
    }

    // The network access is made when first needed, with the proxy chosen
    // before; a later choice reaches it too.
    void networkAccessMadeWhenFirstNeeded() {
        TWebDownload download;
        download.SetProxy(true, QStringLiteral("proxy.invalid:3128"));
        // Choosing a proxy must not create the manager; the choice is kept until Manager() is
        // called.
        QVERIFY(!download.findChild<QNetworkAccessManager*>());
        QNetworkAccessManager* manager = download.Manager();
        // The manager is a child of the download and so is deleted along with it. There is just
        // the one.
        QCOMPARE(download.findChildren<QNetworkAccessManager*>(), QList<QNetworkAccessManager*>{manager});
        QCOMPARE(manager->proxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(manager->proxy().hostName(), QStringLiteral("proxy.invalid"));
        QCOMPARE(manager->proxy().port(), quint16(3128));
        download.SetProxy(false, QString());
        // The same object is kept, so the new choice has to be applied to it in place.
        QCOMPARE(download.Manager(), manager);
        // DefaultProxy makes Qt follow the application's proxy setting; it is not the same as
        // NoProxy, which would force a direct connection.
        QCOMPARE(manager->proxy().type(), QNetworkProxy::DefaultProxy);
    }

    void allowedAddressesAndPlainNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("name");
        QTest::newRow("https") << "https://updates.example/q/quorvel-2.0.tar.gz" << true << "quorvel-2.0.tar.gz";
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/a/b.exe" << true << "b.exe";
        QTest::newRow("http localhost") << "http://localhost/list.xml" << true << "list.xml";
        QTest::newRow("http v6 loopback") << "http://[::1]/x" << true << "x";
        // The name is still worked out for an address that is refused: the two functions do not
        // depend on each other.
        QTest::newRow("http elsewhere") << "http://updates.example/x" << false << "x";
        // Decoded, the last part reads ../../evil.sh. The name must be cut after decoding, because
        // cutting at plain slashes alone would leave a path that climbs out of the update folder.
        QTest::newRow("encoded separators") << "https://h/a/..%2F..%2Fevil.sh" << true << "evil.sh";
        // Backslashes separate too: the last part is .bashrc, and its leading dot is then dropped
        // so that no hidden file is made.
        QTest::newRow("backslashes") << "https://h/a%5C..%5C.bashrc" << true << "bashrc";
        QTest::newRow("leading dots") << "https://h/...profile" << true << "profile";
        // With nothing after the slash a fixed name is used, so the result is not empty and does
        // not stand for the folder itself.
        QTest::newRow("no file name") << "https://h/" << true << "download";
        // A user name in the address gets it refused even with https.
        QTest::newRow("user in the address") << "https://u:p@h/x" << false << "x";
    }
    void allowedAddressesAndPlainNames() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QFETCH(QString, name);
        QCOMPARE(TWebDownload::IsAllowedUrl(QUrl(url)), allowed);
        QCOMPARE(TWebDownload::PlainFileName(url), name);
    }

    // --- The update ------------------------------------------------------------------
    void nothingNewer() {
        TScene s;
        // The listed version equals the running one, and equal is not newer. The file has an
        // address and a valid checksum, so the version is the only reason it is not fetched.
        s.Server.Serve(QStringLiteral("/list.xml"), List({{"1.0", s.Server.Url("/f2").toUtf8(), Sha(kFile2), "a"}}));
        s.Check(QStringLiteral("1.0"), s.Server.Url(QStringLiteral("/list.xml")), 1);
        QCOMPARE(s.Update->Info(), GetMLText(mlUpdNoNewAvail));
        QVERIFY(s.StatusHas(GetMLText(mlUpdNoNewAvail)));
        QCOMPARE(s.Update->State(), TRemoteupdate::rsIdle);
        QVERIFY(!s.Update->InstallButtonShown());
        QCOMPARE(s.Server.Requests(), QStringList{"/list.xml"});
    }

    // A list larger than its bound is refused with the reason; nothing of
    // it is read.
    void oversizedListIsRefused() {
        TScene s;
        // The list itself is well formed and offers 2.0; the spaces behind it push the size over
        // the bound. If the start were read in spite of the size, q-2.0.bin would be requested and
        // the checks below would fail.
        s.Server.Serve(QStringLiteral("/big.xml"),
                       List({{"2.0", s.Server.Url("/q-2.0.bin").toUtf8(), Sha(kFile2), "two"}}) +
                           QByteArray(TRemoteupdate::MaxListBytes, ' '));
        const QString url = s.Server.Url(QStringLiteral("/big.xml"));
        s.Check(QStringLiteral("1.0"), url, 1);
        QCOMPARE(s.Update->Download().Result(), 2);
        // Info has the general message with the address; the exact reason goes to the status
        // lines, checked next.
        QCOMPARE(s.Update->Info(), FormatMLText(mlUpdDlError, {url}));
        QVERIFY(s.StatusHas(QStringLiteral("(Error: the download is larger than %1 bytes and is refused)")
                                .arg(TRemoteupdate::MaxListBytes)));
        QCOMPARE(s.Server.Requests(), QStringList{"/big.xml"});
        QVERIFY(s.FolderFiles().isEmpty());
        QVERIFY(!s.Update->InstallButtonShown());
    }

    void unreadableOrMissingList_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("info");
        // The server's address is not known while the rows are built, so a mark stands in for it
        // and the test replaces it.
        QTest::newRow("not found") << "/nolist.xml" << FormatMLText(mlUpdDlError, {QStringLiteral("%URL%")});
        // A page without the list's root element yields no entries. That ends like a list with
        // nothing newer and not as a download error.
        QTest::newRow("not a list") << "/garbage.xml" << GetMLText(mlUpdNoNewAvail);
    }
    void unreadableOrMissingList() {
        QFETCH(QString, path);
        QFETCH(QString, info);
        TScene s;
        s.Server.Serve(QStringLiteral("/garbage.xml"), "<html><body>nothing</body>");
        s.Check(QStringLiteral("1.0"), s.Server.Url(path), 1);
        QCOMPARE(s.Update->Info(), QString(info).replace(QStringLiteral("%URL%"), s.Server.Url(path)));
        QVERIFY(!s.Update->InstallButtonShown());
        QVERIFY(s.FolderFiles().isEmpty());
    }

    // Two newer entries listed oldest first: the first newer one is offered,
    // with the changes of both; its file is checked and kept.
    void firstNewerEntryIsOfferedWithTheNotesOfAll() {
        TScene s;
        s.Server.Serve(QStringLiteral("/q-2.0.bin"), kFile2);
        s.Server.Serve(QStringLiteral("/q-3.0.bin"), kFile3);
        s.Server.Serve(QStringLiteral("/list.xml"),
                       List({{"1.0", s.Server.Url("/old").toUtf8(), Sha("x"), "old change"},
                             {"2.0", s.Server.Url("/q-2.0.bin").toUtf8(), Sha(kFile2), "two a\ntwo b"},
                             {"3.0", s.Server.Url("/q-3.0.bin").toUtf8(), Sha(kFile3), "three"}}));
        // With 1.5 running, 1.0 is passed over and 2.0 is the first one above it. The two
        // downloads are the list and that file; 3.0 is not requested although it is newer still.
        s.Check(QStringLiteral("1.5"), s.Server.Url(QStringLiteral("/list.xml")), 2);
        QCOMPARE(s.Server.Requests(), (QStringList{"/list.xml", "/q-2.0.bin"}));
        QCOMPARE(s.Update->StoredVersion(), QStringLiteral("2.0"));
        QCOMPARE(s.Update->StoredInstaller(), s.Folder + QStringLiteral("q-2.0.bin"));
        QCOMPARE(qvtest::ReadBytes(s.Update->StoredInstaller()), kFile2);
        // The hint comes first, then the note lines of 2.0 and 3.0, each on a new line and
        // indented by two spaces. "old change" is absent because 1.0 is not newer than 1.5.
        QCOMPARE(s.Update->StoredNotes(), FormatMLText(mlUpdInstallHint, {QStringLiteral("2.0")}) +
                                              QStringLiteral("\r\n  two a\r\n  two b\r\n  three"));
        QVERIFY(s.Update->InstallButtonShown());
        QCOMPARE(s.Update->Info(), FormatMLText(mlUpdNewVerAvail, {QStringLiteral("2.0")}));
        QCOMPARE(s.Notified, QList<int>{1});
        QCOMPARE(s.Update->State(), TRemoteupdate::rsIdle);
        // No installer can be chosen for that file: it is left to the user,
        // in its folder.
        s.Update->InstallClick();
        // InstallClick only adds a notification of kind 2 here; starting the installer is a
        // separate call.
        QCOMPARE(s.Notified, (QList<int>{1, 2}));
        // A path where nothing exists, so no real helper can be started by the test. The message
        // below is still the one about the installer, not the one about the helper: the kind of
        // file is judged first.
        s.Update->SetHelperProgram(s.Dir.filePath(QStringLiteral("no-helper")));
        s.Update->StartInstaller();
        QCOMPARE(s.Status.last(), FormatMLText(mlUpdNoInstaller, {s.Update->StoredInstaller()}));
        // cleanPath drops the slash at the end of Folder; the folder is reported without it.
        QCOMPARE(s.Shown, QStringList{QDir::cleanPath(s.Folder)});
    }

    // Installing a package: the helper beside the program gets the file, the
    // list's SHA-256, this process to wait for and the program to start
    // again, as a list of arguments. A file changed since its check, or no
    // helper, installs nothing and says so.
    void installHandsTheFileToTheHelper_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("helper");
        QTest::addColumn<int>("message");
        QTest::newRow("handed over") << false << true << int(mlUpdHandedOver);
        QTest::newRow("changed since the download") << true << true << int(mlUpdNotMatching);
        QTest::newRow("no helper") << false << false << int(mlUpdNoHelper);
    }
    void installHandsTheFileToTheHelper() {
        QFETCH(bool, changed);
        QFETCH(bool, helper);
        QFETCH(int, message);
        TScene s;
        // The content opens as a Debian package does and the address ends in .deb, so name and
        // content agree.
        const QByteArray package = "!<arch>\ndebian-binary   0  0 0 100644  4 `\n2.0\n";
        s.Server.Serve(QStringLiteral("/q-2.0.deb"), package);
        s.Server.Serve(QStringLiteral("/list.xml"),
                       List({{"2.0", s.Server.Url("/q-2.0.deb").toUtf8(), Sha(package), "two"}}));
        s.Check(QStringLiteral("1.0"), s.Server.Url(QStringLiteral("/list.xml")), 2);
        const QString file = s.Update->StoredInstaller();
        QCOMPARE(file, s.Folder + QStringLiteral("q-2.0.deb"));
        // The file passed its check during the download and is altered only now. StartInstaller
        // has to compute the checksum again to notice.
        if (changed)
            Write(file, package + "more");
        // A helper of the test's own records what it was given.
        const QString record = s.Dir.filePath(QStringLiteral("helper.args"));
        const QString program = s.Dir.filePath(QStringLiteral("helper"));
        // The script writes each argument on a line of its own, so the exact split into arguments
        // can be compared and not just their joined text.
        Write(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.toUtf8() + "\"\n");
        // Write sets no execute permission. In the row without a helper the script does exist but
        // cannot be run, and that must count as no helper.
        if (helper)
            QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        s.Update->SetHelperProgram(program);
        // Drops the lines of the check, so that the comparison below sees exactly what
        // StartInstaller said.
        s.Status.clear();
        s.Update->StartInstaller();
        // The messages take different arguments: version and file when handed over, helper and
        // file when there is no helper, the file alone when the checksum does not match.
        const QString said = message == int(mlUpdHandedOver) ? FormatMLText(mlUpdHandedOver, {QStringLiteral("2.0"), file})
                             : message == int(mlUpdNoHelper) ? FormatMLText(mlUpdNoHelper, {program, file})
                                                             : FormatMLText(quint16(message), {file});
        QCOMPARE(s.Status, QStringList{said});
        if (message != int(mlUpdHandedOver)) {
            // Nothing was started; the file waits in its folder.
            QCOMPARE(s.Shown, QStringList{QDir::cleanPath(s.Folder)});
            QVERIFY(!QFileInfo::exists(record));
            return;
        }
        QVERIFY(s.Shown.isEmpty());
        // The helper is a process of its own and may finish later. The shell creates the record
        // empty before printf fills it, so the wait is for a size and not for the file to exist.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 20000);
        QFile in(record);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The checksum passed on is that of the package as listed, which lets the helper check the
        // file once more after this process has ended.
        QCOMPARE(QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"-WAITPID", QString::number(QCoreApplication::applicationPid()), "-LAUNCH", file,
                              "-LAUNCHARG", "-runafterinstall", "-SHA256", QString::fromLatin1(Sha(package)),
                              "-RESTART", QCoreApplication::applicationFilePath()}));
    }

    // The newest version downloaded before and still there: no download,
    // message 408 and the button. Deleted meanwhile: fetched again.
    void alreadyDownloadedOrDeleted_data() {
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("already downloaded") << true;
        QTest::newRow("deleted by the user") << false;
    }
    void alreadyDownloadedOrDeleted() {
        QFETCH(bool, fileKept);
        TScene s;
        // The scene does not create the folder, and Write would fail without it.
        QDir().mkpath(s.Folder);
        const QString kept = s.Folder + QStringLiteral("q-2.0.bin");
        if (fileKept)
            Write(kept, kFile2);
        // Puts the object in the state that an earlier download leaves: version, path and notes.
        // In the second row the path leads nowhere, so a matching version alone must not count as
        // downloaded.
        s.Update->SetStored(QStringLiteral("2.0"), kept, QStringLiteral("stored notes"));
        s.Server.Serve(QStringLiteral("/q-2.0.bin"), kFile2);
        s.Server.Serve(QStringLiteral("/list.xml"),
                       List({{"2.0", s.Server.Url("/q-2.0.bin").toUtf8(), Sha(kFile2), "two"}}));
        // With the file still there only the list is fetched; otherwise the file follows as a
        // second download.
        s.Check(QStringLiteral("1.0"), s.Server.Url(QStringLiteral("/list.xml")), fileKept ? 1 : 2);
        QCOMPARE(s.StatusHas(GetMLText(mlUpdNewVerAlreadyDl)), fileKept);
        QCOMPARE(s.Server.Requests().size(), fileKept ? 1 : 2);
        QVERIFY(s.Update->InstallButtonShown());
        // The user is notified once either way, also when nothing had to be fetched.
        QCOMPARE(s.Notified, QList<int>{1});
        QCOMPARE(s.Update->StoredInstaller(), kept);
        QCOMPARE(qvtest::ReadBytes(kept), kFile2);
    }

    // A download that does not match its checksum, or whose entry has none,
    // is not kept and not offered; nor is one cut short.
    void badDownloadsAreNeverOffered_data() {
        QTest::addColumn<QByteArray>("sha");
        // The number of bytes after which the served file breaks off; -1 serves it whole.
        QTest::addColumn<qsizetype>("cutAt");
        QTest::addColumn<int>("downloads");
        QTest::addColumn<int>("message");
        // A wrong checksum shows only once the file has arrived, hence two downloads. A missing
        // one, or one like "abc" that cannot be a SHA-256, rules the entry out beforehand, and the
        // file is not requested.
        QTest::newRow("wrong checksum") << Sha("another file") << qsizetype(-1) << 2 << int(mlUpdDlError);
        QTest::newRow("no checksum") << QByteArray() << qsizetype(-1) << 1 << int(mlUpdDlError);
        QTest::newRow("checksum that is no SHA-256") << QByteArray("abc") << qsizetype(-1) << 1
                                                     << int(mlUpdDlError);
        // The checksum is the right one for the whole file, so the missing bytes are the only
        // cause of the refusal.
        QTest::newRow("cut off") << Sha(kFile2) << qsizetype(5) << 2 << int(mlUpdDlError);
    }
    void badDownloadsAreNeverOffered() {
        QFETCH(QByteArray, sha);
        QFETCH(qsizetype, cutAt);
        QFETCH(int, downloads);
        QFETCH(int, message);
        TScene s;
        s.Server.Serve(QStringLiteral("/q-2.0.bin"), kFile2, cutAt);
        const QString fileUrl = s.Server.Url(QStringLiteral("/q-2.0.bin"));
        s.Server.Serve(QStringLiteral("/list.xml"), List({{"2.0", fileUrl.toUtf8(), sha, "two"}}));
        s.Check(QStringLiteral("1.0"), s.Server.Url(QStringLiteral("/list.xml")), downloads);
        QCOMPARE(s.Server.Requests().size(), downloads);
        // Every row gives the same message with the address of the file, not that of the list.
        QCOMPARE(s.Update->Info(), FormatMLText(quint16(message), {fileUrl}));
        QVERIFY(s.StatusHas(s.Update->Info()));
        QVERIFY(!s.Update->InstallButtonShown());
        QVERIFY(s.Notified.isEmpty());
        // The refused file must be neither remembered nor left on disk, or a later start could
        // offer it.
        QVERIFY(s.Update->StoredInstaller().isEmpty());
        QVERIFY(s.FolderFiles().isEmpty());
    }

    // A new update replaces the one this program kept before, and nothing
    // else of the folder.
    void onlyTheEarlierUpdateIsRemoved() {
        TScene s;
        QDir().mkpath(s.Folder);
        Write(s.Folder + QStringLiteral("q-1.5.exe"), "earlier update");
        // It has the same ending as the earlier update, so a removal by file type would take it as
        // well. What decides is the path given to SetStored.
        Write(s.Folder + QStringLiteral("users-own.exe"), "not ours");
        s.Update->SetStored(QStringLiteral("1.5"), s.Folder + QStringLiteral("q-1.5.exe"), {});
        s.Server.Serve(QStringLiteral("/q-2.0.exe"), kFile2);
        s.Server.Serve(QStringLiteral("/list.xml"),
                       List({{"2.0", s.Server.Url("/q-2.0.exe").toUtf8(), Sha(kFile2), "two"}}));
        s.Check(QStringLiteral("1.0"), s.Server.Url(QStringLiteral("/list.xml")), 2);
        // entryList sorts by name, so the order of the two is fixed.
        QCOMPARE(s.FolderFiles(), (QStringList{"q-2.0.exe", "users-own.exe"}));
    }

    // Without a configured list nothing goes on the network.
    void noListNoRequest() {
        TScene s;
        // Called directly and not through the scene's Check, as there is no download to wait for.
        s.Update->Check(QStringLiteral("1.0"), QString());
        // Gives a request that had been queued the chance to start before the checks look for one.
        QCoreApplication::processEvents();
        QCOMPARE(s.Update->State(), TRemoteupdate::rsIdle);
        QCOMPARE(s.Update->Info(), GetMLText(mlUpdNotStarted));
        QVERIFY(s.Server.Requests().isEmpty());
        QVERIFY(!s.Update->Download().Running());
    }
};

// Makes a QCoreApplication without a display. The network access, the waits and the process
// details compared in the helper test all need it.
QTEST_GUILESS_MAIN(tst_Remoteupdate)
#include "tst_Remoteupdate.moc"
