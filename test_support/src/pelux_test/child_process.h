#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pelux_test {

struct ChildResult
{
    bool started = false;
    bool timedOut = false;       // killed after the time limit
    bool crashed = false;        // ended by a signal
    int exitCode = -1;           // valid when neither crashed nor timedOut
    QByteArray standardOutput;
    QByteArray standardError;

    bool exitedWith(int code) const { return started && !timedOut && !crashed && exitCode == code; }
    QString describe() const;    // for QVERIFY2 messages
};

struct ChildOptions
{
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString workingDirectory;
    QByteArray standardInput;
    int timeoutMs = 30000;
    // A scenario run by runScenario becomes this user before it starts (-1: stays).
    int runAsUser = -1;
};

// Under the sanitizer build the sanitizers take the fault signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) for their own reports: a child whose faults must reach the
// execution monitor, as they do in a build without sanitizers, gets their handling
// switched off in its ASAN_OPTIONS and UBSAN_OPTIONS (added to what is there).
void letFaultSignalsReachTheMonitor(QProcessEnvironment* environment);

// A second local user ("nobody") for tests of what another user can do; -1 unless the
// tests run as root, which alone can become it.
int secondUserId();

// Runs a program to its end and collects its exit status and both output streams.
ChildResult runProgram(const QString& program, const ChildOptions& options = {});

// Runs this test executable again as a child that executes the scenario registered
// under `name` (see PELUX_SCENARIO) instead of the tests; extra arguments follow it.
ChildResult runScenario(const QString& name, const ChildOptions& options = {});

}  // namespace pelux_test
