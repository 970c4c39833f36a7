#include "logger/console_output.h"

#include "os_layer/signal_disposition.h"

#include <cstdio>

namespace application_logger_impl {

void prepareConsoleOutput()
{
    os_layer::ignoreBrokenPipeSignal();
}

void writeToStandardError(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void writeToStandardOutput(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace application_logger_impl
