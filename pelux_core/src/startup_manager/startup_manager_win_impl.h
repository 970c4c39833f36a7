#pragma once

#include <QString>

// The login entry as a value of the user's "Run" key, named after the application,
// holding the executable's path followed by " --autostart".
class StartupManagerWinImpl
{
public:
    static bool isStartedAtSystemStartup();
    static void registerApplication();
    static void unregisterApplication();

    static const QString& runKeyPath();
    // The application name, else the executable's file name without ".exe"; fixed at
    // the first call.
    static const QString& runValueName();
    // The entry's command line for an executable path.
    static QString commandLineFor(const QString& executablePath);
};
