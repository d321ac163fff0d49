/*
 * Turns a look-up result into its status text and shows a failed one on the services' status line;
 * a successful look-up yields an empty text.
 */
#include "comm/SeqLookup.h"

#include "common/MainServices.h"

QString TSeqLookup::ProblemText() const {
    switch (Result) {
    case Found: return {};
    case UnknownInverter: return QStringLiteral("  ->InvId is wrong");
    case WrongSeq:
        return QStringLiteral("  ->SeqId is wrong; Expected: %1; Got: %2;").arg(Expected).arg(Given);
    }
    return {};
}

void TSeqLookup::ReportProblem(TMainServices& services) const {
    if (!Ok())
        services.ShowStatusMsg(QStringLiteral("DCtrlMngr: ") + ProblemText(), 1);
}
