#include "pelux_core/logger/console_output.h"

#include "pelux_core/os_layer/signal_disposition.h"

#include <QByteArray>

#include <cstdio>

namespace application_logger_impl {

void prepareConsoleOutput()
{
    os_layer::ignoreBrokenPipeSignal();
}

void writeToStandardError(QByteArrayView text, QByteArrayView end)
{
    // Unbuffered: joined first, so that the line stays one write among other writers'.
    QByteArray line;
    line.reserve(text.size() + end.size());
    line.append(text).append(end);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void writeToStandardOutput(QByteArrayView text, QByteArrayView end)
{
    std::fwrite(text.data(), 1, size_t(text.size()), stdout);
    std::fwrite(end.data(), 1, size_t(end.size()), stdout);
    std::fflush(stdout);
}

}  // namespace application_logger_impl
