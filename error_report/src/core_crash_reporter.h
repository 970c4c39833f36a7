#pragma once

#include <QString>

// Hands a crash report to the logger, which writes its crash report file.
class CoreCrashReporter
{
public:
    // A critical message of the logging category "crash", the text unquoted, so the
    // message handler receives it exactly.
    static void onCrashReport(const QString& text);
};
