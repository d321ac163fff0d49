#pragma once

// Registration of the data-access server, so that clients can find the
// program and the session bus can start it. The bus finds the program
// through a service file in the user's folder of bus services; clients that
// look for data-access servers find a small discovery entry of ours that
// lists the server with the categories it implements. Nothing else of the
// machine is touched.

#include <QString>

class TMainServices;

// The service file of the server's bus name in the user's data folder.
QString OPCServiceFileName(const QString& progId);
// The discovery entry of the server in the user's data folder.
QString OPCDiscoveryFileName(const QString& progId);

// -REGSERVER: writes the service file that starts `programPath` with
// -Embedding when a client calls the name. False with the reason when the
// file could not be written.
bool RegisterServerClass(const QString& progId, const QString& programPath, QString* error);
// -UNREGSERVER: removes the service file. True when no file is left.
bool UnregisterServerClass(const QString& progId, QString* error);
// At every start: writes the service file when there is none; one that
// exists is left as it is.
void EnsureServerClassRegistered(const QString& progId, const QString& programPath);

// Writes the service file and the discovery entry with the server's
// categories. The result text says whether both were really written; with
// `showResultOn` it is shown in a message box of those services (nullptr:
// not shown). True on success.
bool RegisterOPCServer(const QString& progId, TMainServices* showResultOn,
                       QString* resultText = nullptr);
// Takes the server out of its categories (removes the discovery entry); the
// service file stays. Reports like RegisterOPCServer.
bool UnregisterOPCServer(const QString& progId, TMainServices* showResultOn,
                         QString* resultText = nullptr);
