#pragma once

// The session's distant control: the relay account of the common
// configuration file, the relay client on the session's fast tick and, on
// the service instance, the forwarding buffers that run other stations'
// requests on this station's drives (and tell those stations of their
// failures). The session owns it and lets go of the client before the
// drivers that forward through it. Main thread only.

#include "inverter/InverterHost.h"

#include <QObject>
#include <QString>

#include <memory>

class TDistantControl;
class TQvSession;

class TSessionDistant final : public QObject, private TInverterHost {
    Q_OBJECT
public:
    explicit TSessionDistant(TQvSession& session);
    ~TSessionDistant() override;

    // What the common configuration file holds: the relay user, the
    // password digest in its stored (scrambled) form, and this station's
    // name (or the command line's override). A change is announced.
    const QString& DCtrlUserName() const { return m_dctrlUserName; }
    const QString& DCtrlPasswordStored() const { return m_dctrlPasswordStored; }
    const QString& StationName() const { return m_stationName; }
    void SetDistantAccount(const QString& userName, const QString& passwordStored, const QString& stationName);
    // Creates the relay client (the fast tick runs it) with the host of
    // -DCTRLALTHOST ("host" or "host:port"), and on the service instance the
    // forwarding buffers that carry other stations' requests: one for USB
    // and twelve for serial ports. Once.
    void Start();
    // The relay client; nullptr before Start and after Stop.
    TDistantControl* Client() const { return m_client.get(); }
    static constexpr int SerialForwarderCount = 12;
    // The session's fast tick: the client logs in, pings and forwards while
    // it has a relay host and a user.
    bool WantsTicks() const;
    void Tick();
    // The client goes (the drivers no longer forward through it).
    void Stop();

signals:
    void distantAccountChanged();

private:
    void CreateForwarders();
    // A forwarding buffer's failure goes to the station it works for.
    void ShowStationMessage(TInverter* inverter, const QString& text, int kind, int extra) override;

    TQvSession& m_session;
    QString m_dctrlUserName;
    QString m_dctrlPasswordStored;
    QString m_stationName;
    std::unique_ptr<TDistantControl> m_client;
};
