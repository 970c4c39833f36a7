/*
 * Helpers for the crash tests. run launches the crasher as a child process, optionally through a
 * wrapper command line, with HOME and the XDG folders inside a temporary directory and the chosen
 * Qt platform, and it stores the child's result. The report readers then look inside that same
 * directory. completeReportProblem checks a run step by step: exit status, a single report file,
 * its header, the body's fixed start and section heads, then the dialog count. It returns the
 * first mismatch as text, or an empty string when all pass. callStackOf and markerLine let tests
 * compare the reported frames with marked lines of the crasher's source.
 */
#include "crash_run.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace crash_run {

namespace {

// Both strings are matched exactly as they appear in a report body; callStackOf takes the text
// between them.
const QString kCallStackHead = QStringLiteral("\n\nCall stack:\n");
const QString kClosing = QStringLiteral("\n\nSorry, but this error is unrecoverable, application will be closed.");

}  // namespace

QString crasherPath()
{
    return QStringLiteral(PELUX_CRASHER_PATH);
}

QString crasherLibraryPath()
{
    return QStringLiteral(PELUX_CRASHER_LIBRARY_PATH);
}

// Returns a 1-based line number: if the third line ends with "// fault: x", markerLine("x") gives
// 3. trimmed drops trailing spaces and a CR first. Returns -1 when the file can't be read or no
// line matches.
int markerLine(const QString& marker, const QString& source)
{
    QFile file(source.isEmpty() ? QStringLiteral(PELUX_CRASHER_SOURCE) : source);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().endsWith("// fault: " + marker.toUtf8()))
            return i + 1;
    }
    return -1;
}

QString CrashRun::reportsDir() const
{
    // Inside the data folder that run gives the child as XDG_DATA_HOME, so each CrashRun sees only
    // its own child's reports.
    return home.path() + QStringLiteral("/data/Kestal/Kestal Server GUI/crash_reports");
}

QStringList CrashRun::reports() const
{
    // Files only, sorted by name.
    return QDir(reportsDir()).entryList(QDir::Files, QDir::Name);
}

QByteArray CrashRun::report(const QString& name) const
{
    QFile file(reportsDir() + QLatin1Char('/') + name);
    // An unreadable file reads as empty, which then fails the header check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CrashRun::run(const QString& crashCase, const QString& dialogMode, long spin)
{
    pelux_test::ChildOptions options;
    // The wrapper's words come first. Below, the first element is taken off as the program, so
    // with no wrapper the crasher itself is run.
    options.arguments = wrapper + QStringList{crasherPath(), crashCase};
    options.timeoutMs = 90000;
    QProcessEnvironment& env = options.environment;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Left out of the environment entirely when empty.
    if (!dialogMode.isEmpty())
        env.insert(QStringLiteral("PELUX_CRASHER_DIALOG"), dialogMode);
    env.insert(QStringLiteral("PELUX_CRASHER_SPIN"), QString::number(spin));
    pelux_test::letFaultSignalsReachTheMonitor(&env);
    const QString program = options.arguments.takeFirst();
    result = pelux_test::runProgram(program, options);
}

QByteArray expectedHeader(const QString& fileName)
{
    // Matches names of the form crash-dd-MM-yyyy-hh-mm-ss.log, optionally with _N before .log. The
    // captured time is read as UTC and printed in Qt::TextDate form.
    static const QRegularExpression nameForm(QStringLiteral(
        "^crash-(\\d\\d-\\d\\d-\\d\\d\\d\\d-\\d\\d-\\d\\d-\\d\\d)(_\\d+)?\\.log$"));
    const QRegularExpressionMatch match = nameForm.match(fileName);
    if (!match.hasMatch())
        return "<bad file name " + fileName.toUtf8() + ">";
    // Impossible digits, such as a month of 13, give an invalid QDateTime whose text is empty, so
    // the header then won't match.
    QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("dd-MM-yyyy-hh-mm-ss"));
    time.setTimeSpec(Qt::UTC);
    // The header uses CRLF line ends, unlike the LF in the body checked by completeReportProblem.
    return "Please, send this crash report to application manufacturer.\r\n\r\n"
           "Timestamp: " + time.toString(Qt::TextDate).toUtf8() + "\r\n"
           "Application: Kestal Server GUI\r\n"
           "Version: 2.5.1.25031316\r\n"
           "Platform: " + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n";
}

QStringList callStackOf(const QByteArray& content)
{
    const QString text = QString::fromUtf8(content);
    const qsizetype head = text.indexOf(kCallStackHead);
    // The closing text is searched for only after the head, so an earlier occurrence is ignored;
    // if either string is missing, there is no whole call stack.
    const qsizetype end = head < 0 ? -1 : text.indexOf(kClosing, head);
    if (end < 0)
        return {};
    const qsizetype start = head + kCallStackHead.size();
    // A head followed directly by the closing text means a stack with no frames. It returns an
    // empty list rather than split's single empty string.
    if (end == start)
        return {};
    return text.mid(start, end - start).split(QLatin1Char('\n'));
}

QString completeReportProblem(const CrashRun& crash, Dialog dialog)
{
    // Each check returns at its first failure, so the message names the earliest problem.
    if (!crash.result.exitedWith(kFatalAppExitStatus))
        return QStringLiteral("ended: ") + crash.result.describe();
    const QStringList reports = crash.reports();
    // Zero reports and several reports both fail, and the file names are listed.
    if (reports.size() != 1)
        return QStringLiteral("reports: ") + reports.join(QLatin1Char(' '));
    const QByteArray content = crash.report(reports.first());
    const QByteArray header = expectedHeader(reports.first());
    if (!content.startsWith(header))
        return QStringLiteral("header: ") + QString::fromUtf8(content.left(600));
    const QString body = QString::fromUtf8(content.mid(header.size()));
    const QString start = QStringLiteral("Unable to continue because of a hardware or system error:\n\n\"")
        + QLatin1String(kAccessViolation) + QStringLiteral("\"\n\nThread: Main Thread") + kCallStackHead;
    const QString end = kClosing + QStringLiteral("\n\n-------------------- Application Info\n\n");
    const QString logs = QStringLiteral("\n\n-------------------- Logs\n\n");
    // The body must start with the access violation message and the call stack head, and contain
    // the closing text followed by the Application Info head. It must also contain the Logs head
    // and end with the two newlines that SystemInfoWriter::end writes.
    if (!body.startsWith(start) || !body.contains(end) || !body.contains(logs) || !body.endsWith(QStringLiteral("\n\n")))
        return QStringLiteral("cut report (%1 bytes): ").arg(content.size()) + body.left(300) + QStringLiteral(" ... ")
            + body.right(200);
    if (!dialogIsAsExpected(crash, dialog))
        return QStringLiteral("dialog: ") + crash.result.describe();
    return QString();
}

bool dialogIsAsExpected(const CrashRun& crash, Dialog dialog)
{
    // Counts stdout lines carrying the exact expected title. Any "dialog shown:" line with another
    // title makes the two counts differ, and the check fails.
    const qsizetype shown = crash.result.standardOutput.count("dialog shown: Fatal Error - Kestal Server GUI\n");
    if (crash.result.standardOutput.count("dialog shown:") != shown)
        return false;
    switch (dialog) {
    case Dialog::Shown: return shown == 1;
    case Dialog::NotShown: return shown == 0;
    // Zero or one showing both pass.
    case Dialog::MaybeShown: return shown <= 1;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

}  // namespace crash_run
