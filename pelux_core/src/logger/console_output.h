#pragma once

#include <QByteArrayView>

// The logger's console: the C standard streams.
namespace application_logger_impl {

// Makes a failing console write harmless: on this OS writing to a closed pipe or
// terminal would otherwise end the process (os_layer::ignoreBrokenPipeSignal).
void prepareConsoleOutput();

// A line and its line end, as one write without a flush: standard error is unbuffered.
void writeToStandardError(QByteArrayView text, QByteArrayView end);
// Flushed at once, so that a console shows the line.
void writeToStandardOutput(QByteArrayView text, QByteArrayView end);

}  // namespace application_logger_impl
