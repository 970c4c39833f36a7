#pragma once

#include <QString>
#include <QStringList>

namespace os_layer {

// Facts about the machine and this process, read from the proc file system under
// procRoot() ("/proc" unless set otherwise, for example to fixture files).
QString procRoot();
void setProcRoot(const QString& root);

// The processor's marketing name; false when the system does not give one.
bool processorName(QString* name);

// Total and available physical memory in bytes; false when unknown.
bool physicalMemory(quint64* total, quint64* available);

// The resident set (working set) of this process in bytes; false when unknown.
bool processResidentMemory(quint64* bytes);

// Executable file names of the running processes in process-id order, one per
// process; false when the process table cannot be read.
bool processNames(QStringList* names);

}  // namespace os_layer
