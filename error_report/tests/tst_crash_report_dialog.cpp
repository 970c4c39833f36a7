/*
 * Tests the crash report dialog through its implementation class, with no crash involved: its
 * title, flags and size, which parts show, what Copy and Save produce, how texts fall back to
 * English and how the system info text is laid out. Modal file dialogs are answered by
 * FileDialogAnswer, which polls from a timer queued before the click that opens the dialog, so the
 * poll runs inside that dialog's own event loop. The dpi check runs the dialog_device_size
 * scenario in a child process, so that each dpi gets a fresh QApplication. initTestCase sets the
 * application name, which shows in the title and the system info that later tests compare.
 */
#include "error_report/crash_report_dialog.h"
#include "error_report/impl/crash_report_dialog_impl.h"
#include "error_report/impl/error_report_edit_widget.h"
#include "error_report/impl/error_report_texts.h"
#include "error_report/localized_string.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/widgets/mbutton.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace error_report_impl;

namespace {

// Shared report text; the editor, clipboard and saved-file checks compare against it exactly, so
// changing it changes all their expectations at once.
const QString kReport = QStringLiteral("Unable to continue because of a hardware or system error:\n\n\"x\"\n\n"
                                       "Thread: Main Thread\n\nCall stack:\nf, line: 3\n\n\xe4\xf6 done\n\n");

// Answers the next file dialog, once it is up, and remembers what it proposed.
struct FileDialogAnswer
{
    // Filled by poll from the dialog it finds; these fields mean something only once seen is true.
    QString caption;
    QString proposedFile;
    QString proposedDir;
    QStringList filters;
    // Tests assert this so that a click that returned without any dialog showing cannot pass
    // unnoticed.
    bool seen = false;

    // Call before the click: the click blocks in the file dialog's modal loop, and the queued poll
    // runs there. An empty name cancels the dialog instead of saving.
    void answerWith(const QString& fileName)
    {
        QTimer::singleShot(0, [this, fileName] { poll(fileName); });
    }

private:
    // Retries every 10 ms until a QFileDialog is the active modal widget, records what it
    // proposes, then rejects or accepts it so that the click which opened it can return.
    void poll(const QString& fileName)
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, [this, fileName] { poll(fileName); });
            return;
        }
        seen = true;
        caption = dialog->windowTitle();
        proposedDir = dialog->directory().absolutePath();
        // The name field is looked up by object name in the toolkit's own dialog; if none is
        // found, the proposed file stays empty and the name check fails.
        const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>(QStringLiteral("fileNameEdit"));
        proposedFile = edits.isEmpty() ? QString() : edits.first()->text();
        filters = dialog->nameFilters();
        if (fileName.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(fileName);
            // As the user's Save does.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    }
};

// The dialog's size in device pixels on a screen of the dpi the environment gives.
PELUX_SCENARIO(dialog_device_size)
{
    QApplication app(argc, argv);
    CrashReportDialogImpl dialog(kReport, nullptr);
    // Prints the line the parent test looks for and flushes, since the child's output is read only
    // after it ends; the parent expects 550x640 at 96 dpi and 1100x1280 at 192.
    const QSize device = dialog.sizeHint() * dialog.devicePixelRatio();
    std::printf("RESULT size=%dx%d\n", device.width(), device.height());
    std::fflush(stdout);
    return 0;
}

}  // namespace

class CrashReportDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // The name set here shows in the window title and in the system info text checked further
    // down.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        // The tests drive the toolkit's own file dialog.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void dialogHasItsTitleFlagsAndSize()
    {
        CrashReportDialogImpl dialog(kReport, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Fatal Error - Kestal Server GUI"));
        // Compared as one number, so any flag added to or dropped from the dialog fails here; the
        // next check names the part that matters.
        QCOMPARE(int(dialog.windowFlags()), 0x0A003001);
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(dialog.testAttribute(Qt::WA_DeleteOnClose));
        // The base size of 550x640 scaled by DpiScaler, and the minimum hint equals it.
        QCOMPARE(dialog.sizeHint(), DpiScaler(&dialog).scaled(QSize(550, 640)));
        QCOMPARE(dialog.minimumSizeHint(), dialog.sizeHint());
        // Only at 96 dpi does scaling leave the size as it is; other dpis are checked in child
        // processes.
        if (dialog.logicalDpiY() == 96)
            QCOMPARE(dialog.sizeHint(), QSize(550, 640));
        // A first size is capped at two thirds of the screen; the X server's is big enough.
        const QSize room = dialog.screen()->availableSize() * 2 / 3;
        if (room.width() < 550 || room.height() < 640)
            return;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), dialog.sizeHint());
    }

    void dialogSizeFollowsTheScreenDpi_data()
    {
        QTest::addColumn<QString>("dpi");
        QTest::addColumn<QByteArray>("size");
        QTest::newRow("96 dpi") << "96" << QByteArray("550x640");
        QTest::newRow("192 dpi") << "192" << QByteArray("1100x1280");
    }
    // Each row starts a new process with QT_FONT_DPI set, so the dpi is in force from the start;
    // 192 dpi doubles both sides.
    void dialogSizeFollowsTheScreenDpi()
    {
        QFETCH(QString, dpi);
        QFETCH(QByteArray, size);
        pelux_test::ChildOptions options;
        options.environment.insert(QStringLiteral("QT_FONT_DPI"), dpi);
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("dialog_device_size"), options);
        // describe() puts the child's exit and output into the failure message.
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QVERIFY2(result.standardOutput.contains("RESULT size=" + size + "\n"), qPrintable(result.describe()));
    }

    // Only the editor and the two buttons show: the header label exists and keeps its text but
    // stays hidden, and the save error label is hidden until a save fails.
    void onlyTheEditorAndTheButtonsShow()
    {
        CrashReportDialogImpl dialog(kReport, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ErrorReportEditWidget* edit = dialog.editWidget();
        QVERIFY(edit->headerLabel() && !edit->headerLabel()->isVisible());
        QVERIFY(edit->reportEditor()->isVisible() && edit->saveButton()->isVisible() && edit->copyButton()->isVisible());
        QVERIFY(!edit->saveErrorLabel()->isVisible());
        QCOMPARE(edit->headerLabel()->text(),
                 QStringLiteral("<div style='text-align:center;'><h3 style='margin: 0;'>Technical information that "
                                "will be sent to us:</h3><p style='margin: 0; color: #ff3b30;'>Leave this field blank "
                                "if you don't want to send this information to us</p></div>"));
        QCOMPARE(edit->saveButton()->text(), QStringLiteral("Save as..."));
        QCOMPARE(edit->copyButton()->text(), QStringLiteral("Copy to Clipboard"));
        QCOMPARE(edit->saveButton()->toolTip(), edit->saveButton()->text());
        QCOMPARE(edit->copyButton()->toolTip(), edit->copyButton()->text());
        // At the right edge, "Save as..." first.
        const QRect save = edit->saveButton()->geometry();
        const QRect copy = edit->copyButton()->geometry();
        QVERIFY2(save.right() < copy.left(), qPrintable(QStringLiteral("%1 %2").arg(save.right()).arg(copy.left())));
        QCOMPARE(copy.right(), edit->width() - 1);
        QVERIFY(edit->reportEditor()->geometry().bottom() < save.top());
        QCOMPARE(edit->reportEditor()->toPlainText(), kReport);
        QCOMPARE(edit->reportEditor()->lineWrapMode(), QTextEdit::WidgetWidth);
        QVERIFY(!edit->reportEditor()->isReadOnly());
        // A tab stop spans four spaces of the editor's font.
        QCOMPARE(edit->reportEditor()->tabStopDistance(),
                 4.0 * edit->reportEditor()->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    }

    // Copy takes the editor's current text, including what was typed, not the report as it was
    // passed in.
    void copyTakesTheEditedText()
    {
        CrashReportDialogImpl dialog(kReport, nullptr);
        QTextEdit* editor = dialog.editWidget()->reportEditor();
        editor->moveCursor(QTextCursor::Start);
        QTest::keyClicks(editor, "typed ");
        QTest::mouseClick(dialog.editWidget()->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("typed ") + kReport);
    }

    // Appends typed ASCII and an inserted non-ASCII character, then saves through the file dialog;
    // the file must hold the edited text encoded as UTF-8.
    void saveWritesTheEditedTextAsUtf8()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("saved.log"));
        CrashReportDialogImpl dialog(kReport, nullptr);
        QTextEdit* editor = dialog.editWidget()->reportEditor();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, " edited");
        editor->insertPlainText(QString::fromUtf8("\xc3\xbc"));
        FileDialogAnswer answer;
        answer.answerWith(target);
        QTest::mouseClick(dialog.editWidget()->saveButton(), Qt::LeftButton);
        QVERIFY(answer.seen);
        QCOMPARE(answer.caption, QStringLiteral("Save Error Report"));
        QCOMPARE(answer.filters, QStringList{QStringLiteral("Text Files (*.log *.txt)")});
        QCOMPARE(answer.proposedDir, QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
        // The proposed name is crash-, two two-digit groups, a four-digit group, three two-digit
        // groups, then .log.
        QVERIFY2(QRegularExpression(QStringLiteral("^crash-\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.log$"))
                     .match(answer.proposedFile).hasMatch(),
                 qPrintable(answer.proposedFile));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), (kReport + QString::fromUtf8(" edited\xc3\xbc")).toUtf8());
        QVERIFY(!dialog.editWidget()->saveErrorLabel()->isVisibleTo(&dialog));
    }

    // An empty answer rejects the file dialog: nothing is logged as critical and no error shows.
    void cancelledSaveWritesNothing()
    {
        QTemporaryDir dir;
        CrashReportDialogImpl dialog(kReport, nullptr);
        FileDialogAnswer answer;
        answer.answerWith(QString());
        pelux_test::MessageCapture capture;
        QTest::mouseClick(dialog.editWidget()->saveButton(), Qt::LeftButton);
        QVERIFY(answer.seen);
        QCOMPARE(capture.messagesOfType(QtCriticalMsg).size(), 0);
        QVERIFY(!dialog.editWidget()->saveErrorLabel()->isVisibleTo(&dialog));
    }

    void failedSaveIsToldInTheDialogAndLogged()
    {
        // A folder where no file can be made, not even by root.
        const QString target = QStringLiteral("/proc/self/saved.log");
        CrashReportDialogImpl dialog(kReport, nullptr);
        // Shown so that the error label's isVisible can become true; the tests above use
        // isVisibleTo, which also works on a dialog that was never shown.
        dialog.show();
        FileDialogAnswer answer;
        answer.answerWith(target);
        pelux_test::MessageCapture capture;
        QTest::mouseClick(dialog.editWidget()->saveButton(), Qt::LeftButton);
        QVERIFY(answer.seen);
        const QList<pelux_test::CapturedMessage> critical = capture.messagesOfType(QtCriticalMsg);
        // Exactly one critical message, starting with the quoted path; the label shows the path,
        // then ": " and a reason, and no file is left behind.
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.first().text.startsWith(QStringLiteral("Can't open file for write:  \"") + target + '"'),
                 qPrintable(critical.first().text));
        QLabel* error = dialog.editWidget()->saveErrorLabel();
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().startsWith(target + QStringLiteral(": ")), qPrintable(error->text()));
        QVERIFY(!QFile::exists(target));
    }

    void textsFallBackToEnglish_data()
    {
        // Languages are integer codes; rows whose texts are empty, and the unknown code 42, must
        // all fall back to English.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("copy");
        QTest::newRow("English") << 1 << "Fatal Error" << "Copy to Clipboard";
        QTest::newRow("German") << 0 << "Fataler Fehler" << "In die Zwischenablage kopieren";
        QTest::newRow("French") << 3 << "Erreur fatale" << "Copier dans le presse-papier";
        QTest::newRow("Russian") << 5 << "Фатальная ошибка" << "Копировать в буфер обмена";
        QTest::newRow("Chinese") << 8 << "致命错误" << "复制到剪贴板";
        for (const int empty : {2, 4, 6, 7})
            QTest::addRow("empty %d", empty) << empty << "Fatal Error" << "Copy to Clipboard";
        QTest::newRow("unknown") << 42 << "Fatal Error" << "Copy to Clipboard";
    }
    void textsFallBackToEnglish()
    {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, copy);
        // currentLanguage is global; it is put back before the comparisons, since a failing
        // QCOMPARE returns at once and would otherwise leave it changed for later tests.
        const int before = LocalizedString::currentLanguage;
        LocalizedString::currentLanguage = language;
        const QString shownTitle = fatalErrorText().text();
        const QString shownCopy = copyToClipboardText().text();
        LocalizedString::currentLanguage = before;
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownCopy, copy);
        // A string with no English entry and only an empty one gives an empty text.
        QCOMPARE(LocalizedString({{0, QString()}}).text(), QString());
    }

    void systemInfoTextHasItsSections()
    {
        const QString text = CrashReportDialog::systemInfoText();
        const QStringList heads{QStringLiteral("Application Info"), QStringLiteral("Process Info"),
                                QStringLiteral("Hardware Info"), QStringLiteral("OS Info"),
                                QStringLiteral("Active Profiles"), QStringLiteral("Logs")};
        // Each head must be found after the one before it, starting from -1, so a missing head
        // (index -1) or two swapped heads fail.
        qsizetype at = -1;
        for (const QString& head : heads) {
            const qsizetype next = text.indexOf(QStringLiteral("-------------------- ") + head + QLatin1Char('\n'));
            QVERIFY2(next > at, qPrintable(head));
            at = next;
        }
        QVERIFY(text.startsWith(QStringLiteral("-------------------- Application Info\n\n"
                                               "Application Name: Kestal Server GUI\nApplication Version: ")));
        QVERIFY(text.contains(QStringLiteral("\nDistribution Channel: Web\n\n")));
        QVERIFY(text.contains(QStringLiteral("\nProcess Binary Translated: false\n\n")));
        // No profiles: the head, two empty lines, the next head.
        QVERIFY(text.contains(QStringLiteral("-------------------- Active Profiles\n\n\n-------------------- Logs\n\n")));
        QVERIFY(text.endsWith(QStringLiteral("\n\n")));
        // Process lines break with CR LF; no other CR before the log tail (whose lines are
        // log lines, ending in CR LF).
        const qsizetype processes = text.indexOf(QStringLiteral("\nOS Processes: "));
        const qsizetype processesEnd = text.indexOf(QStringLiteral("\n\n-------------------- Active Profiles"));
        QVERIFY(processes > 0 && processesEnd > processes);
        const QString list = text.mid(processes + 1, processesEnd - processes - 1);
        // Either the process list is a single line, or every line break in it is a CR LF.
        QVERIFY(!list.contains(QLatin1Char('\n')) || list.count(QLatin1Char('\n')) == list.count(QStringLiteral("\r\n")));
        const QString beforeLogs = text.left(text.indexOf(QStringLiteral("-------------------- Logs\n")));
        // All CRs before the Logs head must lie in the process list.
        QCOMPARE(beforeLogs.count(QLatin1Char('\r')), list.count(QLatin1Char('\r')));
        static const QRegularExpression ram(QStringLiteral("\nSystem Total RAM \\(MB\\): (\\d+)\n"));
        QVERIFY(ram.match(text).hasMatch());
    }
};

// The moc output is included here because the Q_OBJECT class is declared in this source file.
PELUX_TEST_MAIN(CrashReportDialogTest)
#include "tst_crash_report_dialog.moc"
