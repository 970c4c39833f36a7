/*
 * Runs child processes for tests and reports how they ended. runProgram starts a program, feeds it
 * input, waits for it and kills it when the wait runs out, recording everything in a ChildResult
 * that describe() renders for failure messages. runScenario runs the test executable itself again
 * with a scenario name and, optionally, a user id passed through the environment.
 * letFaultSignalsReachTheMonitor and secondUserId prepare the environment and the user for such
 * runs.
 */
#include "pelux_test/child_process.h"

#include "pelux_test/test_main.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

namespace pelux_test {

// The state is chosen in priority order. Not started wins over timed out, which wins over crashed,
// which wins over the exit code. Output bytes are decoded as UTF-8.
QString ChildResult::describe() const
{
    QString state;
    if (!started)
        state = QStringLiteral("did not start");
    else if (timedOut)
        state = QStringLiteral("timed out");
    else if (crashed)
        state = QStringLiteral("crashed");
    else
        state = QStringLiteral("exit code %1").arg(exitCode);
    return QStringLiteral("%1\n--- stdout ---\n%2\n--- stderr ---\n%3")
        .arg(state, QString::fromUtf8(standardOutput), QString::fromUtf8(standardError));
}

ChildResult runProgram(const QString& program, const ChildOptions& options)
{
    ChildResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(options.arguments);
    process.setProcessEnvironment(options.environment);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.start();
    // A program that never starts leaves every field at its default, with started false.
    if (!process.waitForStarted(options.timeoutMs))
        return result;
    result.started = true;
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    // Closing stdin even when nothing was written lets a child that reads input see its end
    // instead of blocking.
    process.closeWriteChannel();
    // timeoutMs is spent once on starting and again on finishing. After a kill, up to 5 s more is
    // allowed to reap the child.
    if (!process.waitForFinished(options.timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    // After a timeout, crashed and exitCode keep their defaults, so describe reports the timeout
    // alone.
    if (!result.timedOut) {
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitCode();
    }
    return result;
}

// Appends to existing sanitizer options with ':' instead of replacing them, and asks the
// sanitizers not to handle these fault signals.
void letFaultSignalsReachTheMonitor(QProcessEnvironment* environment)
{
    const auto add = [environment](const QString& name, const QString& added) {
        const QString existing = environment->value(name);
        environment->insert(name, existing.isEmpty() ? added : existing + QLatin1Char(':') + added);
    };
    const QString noSignals =
        QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0");
    add(QStringLiteral("ASAN_OPTIONS"), noSignals + QStringLiteral(":allow_user_segv_handler=1"));
    add(QStringLiteral("UBSAN_OPTIONS"), noSignals);
}

// Gives -1 unless the process runs as root and a "nobody" entry exists with a non-zero uid.
int secondUserId()
{
    if (::getuid() != 0)
        return -1;
    const passwd* entry = ::getpwnam("nobody");
    return entry && entry->pw_uid != 0 ? int(entry->pw_uid) : -1;
}

// Options are copied, and the scenario option and name go in front of the caller's arguments.
ChildResult runScenario(const QString& name, const ChildOptions& options)
{
    ChildOptions childOptions = options;
    if (options.runAsUser >= 0)
        childOptions.environment.insert(QString::fromLatin1(kRunAsVariable), QString::number(options.runAsUser));
    childOptions.arguments = QStringList{QString::fromLatin1(kScenarioOption), name} + options.arguments;
    return runProgram(QCoreApplication::applicationFilePath(), childOptions);
}

}  // namespace pelux_test
