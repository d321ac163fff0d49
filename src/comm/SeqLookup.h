#pragma once

// Finding the inverter a reply belongs to: the driver service's USB replies
// and the relay's forward confirmations and replies name the inverter by its
// running number (TInverter.InvNo) and carry the sequence number of the
// request. The reply is the inverter's only when that sequence number is the
// one the inverter waits for (the driver service's with the USB link, the
// forward one with the relay). Both links look up with FindInverterBySeq.

#include <QList>
#include <QString>

class TMainServices;

// What the look-up found.
struct TSeqLookup {
    enum EResult { Found, UnknownInverter, WrongSeq };
    EResult Result = UnknownInverter;
    // The position of the inverter with that number (Found and WrongSeq),
    // else -1.
    qsizetype Index = -1;
    qint32 Expected = 0;
    qint32 Given = 0;

    bool Ok() const { return Result == Found; }
    // The status text of a failed look-up, after "DCtrlMngr: "; empty when
    // found.
    QString ProblemText() const;
    // Shows the failed look-up on the services' status line ("DCtrlMngr: "
    // + text).
    void ReportProblem(TMainServices& services) const;
};

// The inverter of `inverters` whose number (numberOf(inv)) is invNo, and
// whether the sequence number it waits for (expectedOf(inv)) is seq.
template <class TInv, class TNumberOf, class TExpectedOf>
TSeqLookup FindInverterBySeq(const QList<TInv*>& inverters, qint32 seq, qint32 invNo,
                             TNumberOf numberOf, TExpectedOf expectedOf) {
    TSeqLookup found;
    found.Given = seq;
    for (qsizetype k = 0; k < inverters.size(); ++k) {
        TInv* inv = inverters.at(k);
        if (!inv || numberOf(inv) != invNo)
            continue;
        found.Index = k;
        found.Expected = expectedOf(inv);
        found.Result = found.Expected == seq ? TSeqLookup::Found : TSeqLookup::WrongSeq;
        return found;
    }
    return found;
}
