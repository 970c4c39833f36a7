#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

// Crash report files. A crash must leave its report on disk even when the process can
// get no further, so the report is made in up to three steps that all complete the
// same file:
//  1. beginCrashReport, from the fault's signal handler: only calls that are safe
//     there, with the directory opened and the header's fixed parts formatted ahead
//     by prepareCrashReports;
//  2. continueCrashReport, once the crash text is built;
//  3. writeCrashReportFile, from the logger's "crash" category, with the full report.
// A report that was not begun (any other "crash" message) is written by step 3 alone.
namespace application_logger_impl {

// Opens the crash reports directory and formats the header's fixed parts. The logger
// calls it at start-up; calling it again opens the directory anew.
void prepareCrashReports();

// Formats the header's "Application:", "Version:" and "Platform:" lines again, for
// names and versions set after start-up.
void refreshCrashReportHeader();

// Async-signal-safe. Creates a new crash report file in the prepared directory, named
// by the current UTC time and never over an existing file, and writes the header and
// `text` (UTF-8). Only one report per process is begun: later calls return false, as
// does a failure, which leaves the file with what was written.
bool beginCrashReport(const char* text, size_t size);

// Replaces the begun report's text by `text` (UTF-8), which must continue it. False
// when no report was begun, `text` does not continue it or a write failed.
bool continueCrashReport(const QByteArray& text);

// Writes the file of a critical "crash" message: the fixed header, then the text
// unchanged. A begun report that the text continues is completed and closed; any
// other text gets a new file, never over an existing one. Returns the file's path; on
// failure an empty string, after a critical message naming the path and the error.
QString writeCrashReportFile(const QString& crashText);

// Completes a begun report that `crashText` continues, as writeCrashReportFile does,
// and does nothing otherwise (nothing begun, or completed already). For a report whose
// "crash" message could not reach the logger, such as one raised while the logger's
// handler runs on the same thread. Returns the path, or an empty string.
QString completeBegunCrashReport(const QString& crashText);

// The header of a report made at `utc`, from "Please, send..." to the empty line
// that ends it.
QByteArray crashReportHeader(const QDateTime& utc);

// Async-signal-safe formatters; each returns the length written without the
// terminating NUL, or 0 when the buffer is too small.
// Qt::TextDate of a UTC time: "Mon Jan 6 10:15:02 2025 GMT".
size_t formatUtcTextDate(int64_t seconds, char* buffer, size_t size);
// "crash-dd-MM-yyyy-hh-mm-ss.log", with "_<number>" before ".log" for numbers above 1.
size_t formatCrashReportFileName(int64_t seconds, int number, char* buffer, size_t size);

// For tests: forgets a begun report (closing its file), so that a process can begin
// another one.
void resetBegunCrashReportForTest();

}  // namespace application_logger_impl
