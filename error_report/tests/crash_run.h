#pragma once

// What the crash tests share: running the crasher program as a child with per-user
// folders of its own, and reading the crash report it leaves behind.
//
// Under the sanitizer build the sanitizers would take the fault signals for their own
// reports; the children run with the sanitizers' signal handling switched off
// (handle_segv=0 and the like), so that the monitor under test gets them, as it does
// in a build without sanitizers.
#include "pelux_test/child_process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace crash_run {

inline constexpr int kFatalAppExitStatus = 0x15;   // the low byte of STATUS_FATAL_APP_EXIT
inline constexpr char kAccessViolation[] =
    "The thread tried to read from or write to a virtual address that it does not have appropriate access to.";

QString crasherPath();
QString crasherLibraryPath();

// The line of `source` (the crasher's by default) that carries "fault: <marker>".
int markerLine(const QString& marker, const QString& source = QString());

struct CrashRun
{
    QTemporaryDir home;
    pelux_test::ChildResult result;

    QString platform = QStringLiteral("offscreen");
    // Runs the crasher through this command line (a user change, a limit), when not empty.
    QStringList wrapper;

    QString reportsDir() const;
    QStringList reports() const;
    QByteArray report(const QString& name) const;

    void run(const QString& crashCase, const QString& dialogMode = QString(), long spin = 0);
};

// The header of a report file of that name, from the time in its name.
QByteArray expectedHeader(const QString& fileName);

// The frames of a report's call stack; empty when the report has no whole call stack.
QStringList callStackOf(const QByteArray& content);

enum class Dialog { Shown, NotShown, MaybeShown };

// Whether the crash dialog, with its title, showed as often as asked.
bool dialogIsAsExpected(const CrashRun& crash, Dialog dialog);

// Empty when the child ended after one complete report of an access violation on the
// main thread, with its dialog shown once (or as asked); otherwise what was wrong.
QString completeReportProblem(const CrashRun& crash, Dialog dialog = Dialog::Shown);

}  // namespace crash_run
