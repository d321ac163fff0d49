#include "opcserver/OPCRegistration.h"

#include "common/QvError.h"

// The data-access server is not part of this build yet: registering it must
// not look as if it worked.

void RegisterOPCServer(const QString& progId, bool /*showResult*/) {
    throw EQvError(QStringLiteral("The data-access server %1 cannot be registered: the server is "
                                  "not available in this build")
                       .arg(progId));
}

void UnregisterOPCServer(const QString& progId, bool /*showResult*/) {
    throw EQvError(QStringLiteral("The data-access server %1 cannot be unregistered: the server "
                                  "is not available in this build")
                       .arg(progId));
}
