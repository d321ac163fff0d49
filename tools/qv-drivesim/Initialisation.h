#pragma once

// The pty drive's initialisation, as its LED panel triggers it (B180 stored
// with 1, by the mode B084 holds): modes 1, 3 and 4 clear the trip history
// (the bytes of the drive's memory that hold it, zero afterwards); modes 2
// to 4 set the rest of the memory back to the drive's factory settings, the
// values its dump gave at the start unless told otherwise. The drive keeps no sequence program, so
// mode 4 does what mode 3 does. Any other mode does nothing. Each run is
// logged as "init: mode M: WHAT" ("trip history cleared", "parameters back
// to factory values", or "nothing done").

#include <QByteArray>
#include <QString>

#include <functional>

class TPrivInv;

class TInitialisation {
public:
    // Takes the drive's memory as it is now for its factory settings.
    TInitialisation(TPrivInv& drive, std::function<void(const QString&)> log);

    // The count bytes from address hold the trip history (none at first).
    void SetTripHistory(int address, int count);
    // The drive's factory settings at address are these bytes, not the
    // dump's.
    void SetFactory(int address, const QByteArray& bytes);
    void Run(int mode);

private:
    bool InTripHistory(int address) const;

    TPrivInv& m_drive;
    std::function<void(const QString&)> m_log;
    QByteArray m_factory;
    int m_tripAddress = -1;
    int m_tripCount = 0;
};
