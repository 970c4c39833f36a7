/*
 * Builds the crash report and shows it. showCrashReport first moves to the application's thread
 * with a blocking queued call when needed. It then appends systemInfoText to the crash text and
 * passes the whole report to CoreCrashReporter. Only under a QApplication does it end the
 * monitor's report deadline and run the dialog modally. systemInfoText fills a SystemInfoWriter
 * one section at a time, each a head line, entries and an end: application, process, hardware, OS,
 * active profiles and the log tail.
 */
#include "error_report/crash_report_dialog.h"

#include "error_report/core_crash_reporter.h"
#include "error_report/impl/crash_report_dialog_impl.h"
#include "execution_monitor/execution_monitor.h"
#include "pelux_core/config/application_config.h"
#include "pelux_core/config/profile.h"
#include "pelux_core/logger/application_logger.h"
#include "pelux_core/misc/system_info.h"
#include "pelux_core/prime/distribution_channel.h"
#include "pelux_core/xml_util/XmlContent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

constexpr quint64 kBytesPerMegabyte = 1048576;
// Passed to recentLogText as the size of the log tail put in the Logs section.
constexpr int kLogTailBytes = 1048576;

// Accumulates the report text. entry starts each value on a new line, so a section reads "----
// Title\n\nKey: value\nKey2: value2\n\n": head's newline plus the first entry's leading one make
// the blank line under the title, and end adds the closing two newlines.
class SystemInfoWriter
{
public:
    void head(const QString& title) { m_text += QStringLiteral("-------------------- ") + title + QLatin1Char('\n'); }
    // An empty key writes the value alone, as the profile XML and the logs are written.
    void entry(const QString& key, const QString& value)
    {
        m_text += QLatin1Char('\n');
        if (!key.isEmpty())
            m_text += key + QStringLiteral(": ");
        m_text += value;
    }
    void end() { m_text += QStringLiteral("\n\n"); }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Integer division truncates: 1572864 bytes gives "1", and anything under 1048576 gives "0".
QString megabytes(quint64 bytes)
{
    return QString::number(bytes / kBytesPerMegabyte);
}

}  // namespace

CrashReportDialog::CrashReportDialog(QWidget* parent)
    : QDialog(parent)
{
}

void CrashReportDialog::showCrashReport(const QString& crashText)
{
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application instance there is no other thread to hop to, so the work runs here; a
    // blocking queued call to the calling thread itself would never return, hence the thread
    // comparison.
    if (application && application->thread() != QThread::currentThread()) {
        // The dialog belongs on the application's thread; this one waits for it there.
        QMetaObject::invokeMethod(
            application, [crashText] { showCrashReport(crashText); }, Qt::BlockingQueuedConnection);
        return;
    }
    // The same full text goes to the logger and to the dialog, so the file on disk and the window
    // hold one report.
    const QString report = crashText + QStringLiteral("\n\n") + systemInfoText();
    CoreCrashReporter::onCrashReport(report);
    // Without a widget application (before it exists, after it is gone, or in a
    // process without widgets) there is nothing to show a dialog with: the report is
    // on disk, and that is all that can be done.
    if (!qobject_cast<QApplication*>(application))
        return;
    // Ended just before the modal wait, which lasts as long as the user keeps the dialog open.
    ExecutionMonitor::endReportDeadline();
    // No parent, so the dialog is its own window; the WA_DeleteOnClose set in its constructor
    // frees it once closed.
    auto* dialog = new error_report_impl::CrashReportDialogImpl(report, nullptr);
    dialog->exec();
}

// The sections appear in the report in this order; the crash tests look for the Application Info
// head right after the crash text and for the Logs head after it.
QString CrashReportDialog::systemInfoText()
{
    const OsInfo os = SystemInfo::osInfo();
    const CpuInfo cpu = SystemInfo::cpuInfo();
    const MemoryInfo memory = SystemInfo::memoryInfo();

    SystemInfoWriter out;
    out.head(QStringLiteral("Application Info"));
    out.entry(QStringLiteral("Application Name"), QCoreApplication::applicationName());
    out.entry(QStringLiteral("Application Version"), QCoreApplication::applicationVersion());
    out.entry(QStringLiteral("Distribution Channel"), DistributionChannel::channelName());
    out.end();

    out.head(QStringLiteral("Process Info"));
    out.entry(QStringLiteral("Process Use RAM (MB)"), megabytes(memory.processRam));
    out.entry(QStringLiteral("Process Binary Translated"),
              cpu.processBinaryTranslated ? QStringLiteral("true") : QStringLiteral("false"));
    out.end();

    out.head(QStringLiteral("Hardware Info"));
    out.entry(QStringLiteral("CPU Name"), cpu.cpuName);
    out.entry(QStringLiteral("System Total RAM (MB)"), megabytes(memory.totalRam));
    out.entry(QStringLiteral("System Free RAM (MB)"), megabytes(memory.freeRam));
    out.end();

    out.head(QStringLiteral("OS Info"));
    out.entry(QStringLiteral("OS Name"), os.osName);
    // All process names go into one entry, separated by CRLF.
    out.entry(QStringLiteral("OS Processes"), os.processes.join(QStringLiteral("\r\n")));
    out.end();

    out.head(QStringLiteral("Active Profiles"));
    // A crash before the configuration store is made, or after it is gone, has none.
    const QList<Profile*> profiles =
        ApplicationConfig::hasGlobal() ? ApplicationConfig::global()->activeProfiles() : QList<Profile*>();
    // Each profile gives a name entry followed by its XML as a keyless entry.
    for (const Profile* profile : profiles) {
        out.entry(QStringLiteral("----------Profile Name"), profile->name());
        XmlContent xml;
        profile->toXml(xml);
        out.entry(QString(), xml.content());
    }
    out.end();

    out.head(QStringLiteral("Logs"));
    out.entry(QString(), ApplicationLogger::global()->recentLogText(kLogTailBytes));
    out.end();
    return out.text();
}
