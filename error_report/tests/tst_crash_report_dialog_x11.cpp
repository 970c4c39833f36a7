// The crash dialog in a real X server, with the kit's style and font as the panel has
// them: its frame, size and content as a person sees them, saved as a screenshot; and
// the crasher's dialog on the same server.
#include "crash_run.h"

#include "error_report/crash_report_dialog.h"
#include "error_report/impl/crash_report_dialog_impl.h"
#include "error_report/impl/error_report_edit_widget.h"
#include "execution_monitor/impl/execution_monitor_impl.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_gui/widgets/mbutton.h"

#include "pelux_test/test_main.h"

#include <QApplication>
#include <QSet>
#include <QTest>
#include <QTextEdit>

class CrashReportDialogX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1.25031316"));
        QApplication::setStyle(MStyle::create(QApplication::style()));
        QApplication::setFont(Typography::global()->applicationFont());
    }

    void dialogAsShown()
    {
        const QString report =
            execution_monitor_impl::crashText(
                QStringLiteral("The thread tried to read from or write to a virtual address that it does not have "
                               "appropriate access to."),
                QStringLiteral("Main Thread"),
                QStringLiteral("/opt/kestal/kestal_server_gui - crasher::nullWrite(), line: 35\n"
                               "/opt/kestal/kestal_server_gui - main, line: 12\n"
                               "/usr/lib/x86_64-linux-gnu/libc.so.6 - __libc_start_main, line: 360"))
            + QStringLiteral("\n\n") + CrashReportDialog::systemInfoText();
        auto* dialog = new error_report_impl::CrashReportDialogImpl(report, nullptr);
        QPointer<QDialog> guard(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(200);

        QCOMPARE(dialog->size(), QSize(550, 640) * dialog->logicalDpiY() / 96);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Fatal Error - Kestal Server GUI"));
        const auto* edit = dialog->editWidget();
        QVERIFY(edit->reportEditor()->isVisible());
        QVERIFY(edit->saveButton()->isVisible() && edit->copyButton()->isVisible());
        QVERIFY(edit->saveButton()->geometry().right() < edit->copyButton()->geometry().left());

        const QImage shot = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString path = pelux_test::screenshotPath(QStringLiteral("crash_report_dialog.png"));
        QVERIFY2(shot.save(path), qPrintable(path));
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));

        dialog->close();
        QTRY_VERIFY(guard.isNull());   // deletes itself on close
    }

    // The thread that reads the X connection faults while the dialog shows: the dialog
    // can get no further events, and the report is on disk, so the process ends at once.
    void faultOnTheXEventThreadUnderTheDialogEndsTheProcess()
    {
        crash_run::CrashRun crash;
        crash.platform = QStringLiteral("xcb");
        crash.run(QStringLiteral("null_write"), QStringLiteral("x_thread_fault"));
        const QString problem = crash_run::completeReportProblem(crash);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

PELUX_TEST_MAIN(CrashReportDialogX11Test)
#include "tst_crash_report_dialog_x11.moc"
