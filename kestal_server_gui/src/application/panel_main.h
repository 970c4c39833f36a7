#pragma once

// The panel's whole run, in the order its services need: names, logger, crash callback,
// application object, single-instance guard, main window, event loop under the
// execution monitor. The program's main() is this. Returns the exit code: 1 at once,
// after a critical line that names the process limit, when no thread can be started.
int runPanel(int argc, char** argv);

// The event loop of the existing application object under the execution monitor: the
// loop's exit code, or 1 when a thrown exception ended it (a failure that whatever
// started the panel must see).
int runMonitoredEventLoop();

// What SIGTERM, SIGINT and SIGHUP do to the running panel: log which one came and
// quit as the tray's Quit does, so the server is ended in order.
void quitOnSignal(int signal);

// Brings the first main window among the top-level widgets to the front: what a second
// start of the panel asks this one to do.
void showAndActivateMainWindow();

// "Kestal Server GUI", with " Debug" in a debug build.
const char* panelApplicationName();
