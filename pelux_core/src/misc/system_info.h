#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct CpuInfo
{
    bool error = false;
    QString cpuName;
    bool processBinaryTranslated = false;
};

// Sizes in bytes.
struct MemoryInfo
{
    bool error = false;
    quint64 totalRam = 0;
    quint64 freeRam = 0;
    quint64 processRam = 0;
};

struct OsInfo
{
    bool error = false;
    QString osName;
    QStringList processes;
};

// Facts about the machine and this process for crash reports. A failed probe gives
// its record with error set and everything else empty.
class SystemInfo
{
public:
    static CpuInfo cpuInfo();
    static MemoryInfo memoryInfo();
    static OsInfo osInfo();
};
