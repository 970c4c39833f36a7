#pragma once

#include <QByteArray>

// The logger's console: the C standard streams.
namespace application_logger_impl {

// Makes a failing console write harmless: on this OS writing to a closed pipe or
// terminal would otherwise end the process (os_layer::ignoreBrokenPipeSignal).
void prepareConsoleOutput();

// Without a flush: standard error is unbuffered.
void writeToStandardError(const QByteArray& bytes);
// Flushed at once, so that a console shows the line.
void writeToStandardOutput(const QByteArray& bytes);

}  // namespace application_logger_impl
