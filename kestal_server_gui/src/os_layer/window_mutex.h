#pragma once

#include <QString>

namespace os_layer {

// A per-user named object that exists for as long as the process that created it, in
// the shape of CreateMutexW without initial ownership: the panel creates it with its
// main window and never looks at it again; an installer or updater can tell from it
// that a panel runs.
//
// On this OS it is a shared flock on "<runtime dir>/<name>.lock" (the name's "Local\"
// prefix, which names the per-session namespace there, becomes the per-user runtime
// directory). The descriptor is close-on-exec, so the server never holds it, and the
// kernel drops the lock however the process ends. Anyone asking whether a panel runs
// tries an exclusive lock without waiting: it fails while one does.
//
// Creating it twice in one process holds it once. Failure is not reported: the panel
// runs the same without it.
void createWindowMutex(const QString& name);

// Whether some process holds the named object (for tests and tools).
bool isWindowMutexHeld(const QString& name);

}  // namespace os_layer
