#pragma once

// Registration of the data-access server, so that clients can find and start
// the program.

#include <QString>

// Registers the server under `progId`. With `showResult` the user is told the
// outcome; without it the caller reports. Throws EQvError when it fails.
void RegisterOPCServer(const QString& progId, bool showResult);

// Removes the registration of `progId`; reports like RegisterOPCServer.
void UnregisterOPCServer(const QString& progId, bool showResult);
