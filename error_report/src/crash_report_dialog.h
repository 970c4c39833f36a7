#pragma once

#include <QDialog>
#include <QString>

class QWidget;

// The crash report dialog's public face, and the crash callback that shows it.
class CrashReportDialog : public QDialog
{
public:
    explicit CrashReportDialog(QWidget* parent);

    // The crash callback: adds the system information to the crash text, hands the
    // report to the logger and shows it modally on the application's thread; returns
    // when the dialog has closed. Called off that thread, it waits there for the
    // application's thread to do it.
    static void showCrashReport(const QString& crashText);

    static QString systemInfoText();
};
