#pragma once

// The distant-control client. Every station keeps one TCP connection to the
// relay server, logs in there with a user name, the password digest and its
// station name, and exchanges frames with other stations through it:
//
// - an inverter whose drive is attached to another station has its requests
//   forwarded (170) to that station; the relay confirms the hand-over (171),
//   and the station's reply (180) is handed back to the inverter's driver;
// - on the service instance (-ASSERVICEINSTANCE) a forwarded request goes
//   into a forwarding-buffer inverter, runs on the local drive in the
//   buffer's slot-9 turn and goes back as 180;
// - short user messages between stations (188), messages of the server (190),
//   the keep-alive ping (160) and the user administration of administrators
//   (400/401, 410/411).
//
// The owner calls Tick() every 30 ms; all work runs on the main thread.
// Frames use the service frame of TRxTxBuff; relayed frames arrive with the
// sending station's name in front of the payload.

#include "comm/CommInverter.h"
#include "comm/InvCommDriver.h"
#include "comm/RxTxBuff.h"
#include "comm/SockConn.h"
#include "common/Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

// One row of the relay's user list.
struct TUserListItemData {
    qint32 UserId = 0;
    QString UserName;
    qint32 AccessRights = 0;  // bit 3 (8): administrator
    double LastLogin = 0;     // date-time as days since 1899-12-30; 0 never
    qint32 LoginCount = 0;
};

// What the client logs in with.
struct TDCtrlLogin {
    QString UserName;
    QString PasswordDigest;  // the 64-character digest, plain (never shown)
    QString StationName;
    QString LanguageCode;
    quint8 Role = 3;         // 1 local service, 3 local user interface
    qint32 ServiceInfo = -1; // the driver service's connected reply
    qint32 Version = 0;
};

// What the client asks of the program around it (the session answers);
// without an owner the defaults below hold.
class TDistantControlOwner {
public:
    virtual ~TDistantControlOwner() = default;
    // What the client logs in with; without a user name it does not connect.
    virtual TDCtrlLogin Login() const { return {}; }
    // The inverter collection.
    virtual QList<TCommInverter*> Inverters() const { return {}; }
    // The forwarding buffers of the service instance: the USB one and the one
    // for a COM port value (nullptr: none).
    virtual TCommInverter* UsbForwarder() const { return nullptr; }
    virtual TCommInverter* SerialForwarder(int /*port*/) const { return nullptr; }
    // The settings' serial-logging switch: forwarded frames are logged.
    virtual bool SerialLogging() const { return false; }
    // The developer's logging switch: the connection's troubles go to the
    // status line only while it is on.
    virtual bool LoggingAllowed() const { return true; }
};

// The client's fixed settings.
struct TDistantControlEnv {
    // Relay host and port ("host" or "host:port" is split by ParseHost).
    QString Host;
    quint16 Port = 5000;
    bool ServiceInstance = false;
    // Receives WM_MYMSG_COMMMANAGERCALLBACK when a forwarded request arrived.
    QPointer<QObject> CallbackTarget;
};

class TDistantControl : public QObject, public TDistantForwarder, private TSockConnOwner {
    Q_OBJECT
public:
    static constexpr qint32 CmdLogin = 150;
    static constexpr qint32 CmdLoginReply = 151;
    static constexpr qint32 CmdPing = 160;
    static constexpr qint32 CmdPingReply = 161;
    static constexpr qint32 CmdForward = 170;
    static constexpr qint32 CmdForwardConfirm = 171;
    static constexpr qint32 CmdForwardReply = 180;
    static constexpr qint32 CmdUserMsg = 188;
    static constexpr qint32 CmdServerMsg = 190;
    static constexpr qint32 CmdAdmin = 400;
    static constexpr qint32 CmdAdminReply = 401;
    static constexpr qint32 CmdUserListRequest = 410;
    static constexpr qint32 CmdUserList = 411;
    // Introduces each timing entry (identifier, ms) at the end of a forward
    // reply; the same on all stations and in the relay.
    static constexpr qint32 TimingMarker = 0x71D3E5A7;
    // The timing entry of the service instance.
    static constexpr qint32 TimingIdService = 102;
    static constexpr qint32 LoggedInCode = 1001;
    static constexpr int MaxRequestLength = 1024;
    static constexpr qint64 LoginRetryMs = 15000;
    static constexpr qint64 PingAfterMs = 15000;
    static constexpr qint64 UserMsgMaxAgeMs = 30000;
    static constexpr qint32 AdminRights = 8;
    static constexpr quint16 DefaultPort = 5000;
    // Boxes the relay or another station can raise at once with texts of
    // their own (server messages, user messages, refused administration).
    static constexpr int MaxPeerBoxes = 4;

    // `owner` answers the client's questions and must outlive it (nullptr:
    // the defaults of TDistantControlOwner); so must `services`, which show
    // the client's status lines and traces and run its deferred calls.
    TDistantControl(TMainServices& services, TDistantControlEnv env,
                    const TDistantControlOwner* owner, TClock& clock = TClock::System(),
                    QObject* parent = nullptr);
    ~TDistantControl() override;

    // "host" or "host:port"; a missing or bad port gives DefaultPort.
    static void ParseHost(const QString& text, QString& host, quint16& port);

    void Tick();
    // The client needs its ticks: it has a relay host and a user name.
    bool WantsTicks() const { return Configured(); }
    void ForwardRequest(TInvCommDriver& driver, const QByteArray& request,
                        TCommInverter* inverter, const QByteArray& dataPart, qint32 modbusAdr,
                        qint32 expectedLen, qint32 extraWait) override;
    // The slot-9 turn of a forwarding buffer: its request goes to the drive.
    void AltCommTick(TCommInverter* inverter);
    // A message for the station that asked last.
    void QueueUserMsg(const QString& text, quint8 kind, qint32 extra);
    // The administration window: asks for the user list anew.
    void RequestUserList(qint32 value);
    // Replaces the waiting administration frames by one 400 frame.
    void SendAdminRequest(qint32 deleteId, qint32 editId, const QString& userName,
                          const QString& newDigest, qint32 rights, const QString& adminDigest);
    void ParseFrames(TRxTxBuff& rx);
    void OnDisconnect();

    // The inverter with that number whose awaited sequence number (the
    // forward one with `forward`, else the driver service's) is `seq`;
    // nullptr with a status line when none.
    TCommInverter* FindInverterBySeq(const QList<TCommInverter*>& inverters, qint32 seq,
                                     qint32 invNo, bool forward);

    void StopwatchStart(qint32 seq);
    qint32 StopwatchElapsed(qint32 seq) const;

    TSockConn& Conn() { return *m_conn; }
    bool LoggedIn() const { return m_conn->LoggedIn; }
    int LoginAttempts() const { return m_loginAttempts; }
    bool AdminButtonShown() const { return m_adminShown; }
    qint32 SendCount() const { return m_sendCount; }
    // Bytes that reached the parser since the start (taken or still held).
    qint64 BytesReceived() const { return m_bytesTaken + m_bytesHeld; }
    const QString& Requester() const { return m_requester; }
    TDistantControlEnv& Env() { return m_env; }
    TMainServices& Services() const { return m_services; }

signals:
    // The Administrate button of the status window.
    void AdminButtonVisibilityChanged(bool visible);
    // The administrator view: the list is being refreshed, or has arrived.
    void UserListRefreshing();
    void UserListArrived(const QList<TUserListItemData>& users);
    // The relay refused an administration request (or its list).
    void AdminError(const QString& text);

private:
    bool Configured() const;
    void ShowAdminButton(qint32 rights);
    void AppendLogin();
    void SendForwardReplies();
    void SendUserMsg();
    void HandleFrame(TRxTxBuff& r);
    void HandleLoginReply(TRxTxBuff& r);
    void HandleForwardRequest(TRxTxBuff& r);
    void HandleConfirmation(TRxTxBuff& r);
    void HandleForwardReply(TRxTxBuff& r);
    void HandleUserMsg(TRxTxBuff& r);
    void HandleServerMsg(TRxTxBuff& r);
    void HandleUserList(TRxTxBuff& r);
    void FailExchange(TCommInverter* inverter, const QString& text);
    // A message of the relay or another station for the status line, the
    // session log and a deferred box (1 information, 2 error). While the
    // box of the same text and kind is up, a repeat only shows on the status
    // line and is counted; the count goes to the log when the box closes.
    void PeerMessage(const QString& text, qint32 boxKind);
    void LogForwarded(const QString& station, int kind, const QByteArray& request);
    QList<TCommInverter*> Inverters() const;
    // Also the connection's questions, passed on to the owner.
    bool SerialLogging() const override;
    bool LoggingAllowed() const override;
    void Status(const QString& text, qint32 boxKind = 0);
    void Trace(const QString& text);

    TMainServices& m_services;
    TDistantControlEnv m_env;
    const TDistantControlOwner& m_owner;
    TClock& m_clock;
    std::unique_ptr<TSockConn> m_conn;
    TRxTxBuff m_txFrames{4096, 128};
    TRxTxBuff m_adminFrames{1024, 0};
    int m_loginAttempts = 0;
    QString m_loginUser, m_loginStation;
    qint64 m_sinceLogin = 1000000;
    qint64 m_sinceSend = 0;
    qint64 m_lastTickMs = -1;
    qint32 m_sendCount = 0;
    qint64 m_bytesTaken = 0;
    qint64 m_bytesHeld = 0;
    qint32 m_forwardSeq = 0;
    bool m_notConfiguredShown = false;
    bool m_adminShown = false;
    QString m_requester;
    qint64 m_requestMs = 0;
    bool m_userMsgWaiting = false;
    QString m_userMsgText;
    quint8 m_userMsgKind = 0;
    qint32 m_userMsgExtra = 0;
    qint32 m_stopwatchSeq = 0;
    qint64 m_stopwatchStart = 0;
    bool m_stopwatchRunning = false;
    // The peers' boxes queued or on screen (kind and text), with the repeats
    // that came meanwhile.
    QHash<QString, qint32> m_peerBoxes;
};
