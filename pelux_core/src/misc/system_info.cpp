/*
 * Gathers the CPU name, memory sizes in bytes, and OS name with running process names through
 * os_layer probes. Any failed probe yields a record with only error set, and memory and
 * process-list failures are also logged at critical level without a source location.
 */
#include "pelux_core/misc/system_info.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_core/os_layer/system_probes.h"

#include <QSysInfo>

namespace {

// These messages carry no source location.
void logCritical(const char* text)
{
    unlocatedLogger().critical("%s", text);
}

}  // namespace

CpuInfo SystemInfo::cpuInfo()
{
    QString name;
    if (!os_layer::processorName(&name)) {
        CpuInfo failed;
        failed.error = true;
        return failed;
    }
    // processBinaryTranslated is always reported false here.
    return CpuInfo{false, name, false};
}

MemoryInfo SystemInfo::memoryInfo()
{
    // Built up front so both memory probes return the same failed record; a failure of the first
    // probe skips the second.
    MemoryInfo failed;
    failed.error = true;
    quint64 total = 0;
    quint64 available = 0;
    if (!os_layer::physicalMemory(&total, &available)) {
        logCritical("Error on GlobalMemoryStatusEx call");
        return failed;
    }
    quint64 resident = 0;
    if (!os_layer::processResidentMemory(&resident)) {
        logCritical("Error on GetProcessMemoryInfo call");
        return failed;
    }
    return MemoryInfo{false, total, available, resident};
}

OsInfo SystemInfo::osInfo()
{
    const QString osName = QSysInfo::prettyProductName();
    QStringList processes;
    if (!os_layer::processNames(&processes)) {
        logCritical("Error on CreateToolhelp32Snapshot call");
        OsInfo failed;
        failed.error = true;
        return failed;
    }
    return OsInfo{false, osName, processes};
}
