#pragma once

// The log line of a signal handler that ends the process: the thread it interrupted may
// hold the logger's lock or be inside the heap, so the line is made and written here
// with plain descriptors, in the logger's own format ("hh:mm:ss:zzz CRITICAL :0 -
// <message>", CR LF), on standard error and at the end of the current log file.
namespace application_logger_impl {

// Called by the log file whenever it opens or closes one (-1): the descriptor that the
// line goes to, and this moment's offset of local time, which a signal handler cannot
// ask for.
void publishLogFileForSignalHandlers(int fd);

// Async-signal-safe. `message` is ASCII, at most a few hundred bytes.
void logCriticalFromSignalHandler(const char* message);

}  // namespace application_logger_impl
