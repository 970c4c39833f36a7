#include "error_report/core_crash_reporter.h"

#include "pelux_core/logger/crash_report_file.h"

#include <QDebug>
#include <QLoggingCategory>

void CoreCrashReporter::onCrashReport(const QString& text)
{
    const QLoggingCategory category("crash");
    if (category.isCriticalEnabled())
        QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, category.categoryName())
            .critical()
            .noquote()
            << text;
    // A fault inside the logger's own handler (an observer of its events) keeps this
    // message from reaching it: the report it began must be completed all the same.
    application_logger_impl::completeBegunCrashReport(text);
}
