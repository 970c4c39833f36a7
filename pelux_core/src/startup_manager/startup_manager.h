#pragma once

// Starting the application when the user logs in.
class StartupManager
{
public:
    // Whether this process was started by the login entry ("--autostart").
    static bool isStartedAtSystemStartup();
    // Registers (true) or removes (false) the login entry.
    static void setStartAtSystemStartup(bool enabled);
};
