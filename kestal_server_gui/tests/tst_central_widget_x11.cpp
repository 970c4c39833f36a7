/*
 * Tests the central panel as it looks on a real X server. One test shows the panel and writes log
 * lines of four levels into its viewer. It then checks the row order of the buttons, the editor
 * widths and the size of the log, and counts pixels to see that each level's word is painted in
 * its own colour. Another test destroys a panel while its focused port editor holds an edit and
 * expects the new port to be stored once. A third checks that the running look disables the
 * editors. The two helpers find widgets by grid cell and count pixels of exactly one colour.
 */
#include "kestal_server_gui/central/central_widget.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/server_launch_config.h"
#include "kestal_server_gui/log_view/process_viewer.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mline_edit.h"

#include "pelux_test/test_main.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLayoutItem>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Assumes the panel's layout is a QGridLayout; gives nullptr for an empty cell or a cell holding a
// non-widget item.
QWidget* at(CentralWidget& panel, int row, int column)
{
    QLayoutItem* item = static_cast<QGridLayout*>(panel.layout())->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

// Counts exact opaque RGB matches only, so anti-aliased edge pixels of a word are not counted.
int pixelsOfColour(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                ++count;
        }
    }
    return count;
}

}  // namespace

// The panel as a person sees it in a real X server.
class CentralWidgetX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The names are set before the first Config::global() call, so the global config is
        // created under them.
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        Config::global();
    }

    void panelShowsOptionsButtonsAndTheColouredLog()
    {
        CentralWidget panel;
        panel.resize(720, 420);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The log viewer sits in row 3, column 0 of the grid.
        auto* viewer = dynamic_cast<ProcessViewer*>(at(panel, 3, 0));
        QVERIFY(viewer);
        viewer->appendText(QStringLiteral("12:00:00:000 INFO Server::run:1 - listening on 127.0.0.1:7777\r\n"));
        viewer->appendText(QStringLiteral("12:00:01:000 WARNING Server::run:2 - no client yet\r\n"));
        viewer->appendText(QStringLiteral("12:00:02:000 CRITICAL Server::run:3 - storage is read-only\r\n"));
        viewer->logMessage(LogLevel::Fatal, QStringLiteral("Process crashed. Exit code: 11."));
        // Gives the viewer time to lay out and paint the appended lines before geometry and pixels
        // are read.
        QTest::qWait(100);

        QWidget* clearLog = at(panel, 0, 5);
        QWidget* settings = at(panel, 0, 6);
        QWidget* startStop = at(panel, 0, 7);
        QWidget* storage = at(panel, 1, 1);
        QWidget* other = at(panel, 2, 1);
        QVERIFY(clearLog && settings && startStop && storage && other);
        // One row of buttons at the right, in order.
        QVERIFY(clearLog->geometry().right() < settings->geometry().left());
        QVERIFY(settings->geometry().right() < startStop->geometry().left());
        QVERIFY(startStop->geometry().right() <= panel.width());
        // The editors of the second and third row reach to the Start/Stop column.
        QCOMPARE(storage->geometry().right(), startStop->geometry().right());
        QVERIFY(storage->geometry().bottom() < other->geometry().top());
        // The log view takes the rest of the height and the whole width.
        QVERIFY(viewer->geometry().top() > other->geometry().bottom());
        QVERIFY(viewer->height() > panel.height() / 2);
        // At 720 pixels wide, the viewer must be wider than 648.
        QVERIFY(viewer->width() > panel.width() * 9 / 10);

        const QImage shot = panel.grab().toImage();
        QVERIFY(shot.save(pelux_test::screenshotPath(QStringLiteral("central_widget.png"))));
        // Converting to RGB32 makes every pixel opaque, so the comparisons in pixelsOfColour see
        // plain RGB.
        const QImage log = viewer->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // More than 20 pixels is required, so a few stray matching pixels cannot pass the check.
        QVERIFY2(pixelsOfColour(log, QColor(0, 0, 0xFF)) > 20, "no info word on blue");
        QVERIFY2(pixelsOfColour(log, QColor(0xFF, 0xFF, 0)) > 20, "no warning word on yellow");
        QVERIFY2(pixelsOfColour(log, QColor(0xFF, 0, 0)) > 20, "no critical word on red");
        QVERIFY2(pixelsOfColour(log, QColor(0x80, 0, 0)) > 20, "no fatal word on dark red");
    }

    // A panel that is a window of its own, destroyed while an editor that has the focus
    // holds a change: the change is stored as leaving the editor stores it, and the
    // editor's focus-out as the window closes reaches no half-destroyed panel.
    void destroyedWithAChangeInTheFocusedEditorStoresIt()
    {
        auto panel = std::make_unique<CentralWidget>();
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        // Keyboard focus only lands in an active window, so the panel is activated before
        // setFocus.
        QApplication::setActiveWindow(panel.get());
        auto* port = static_cast<QLineEdit*>(at(*panel, 0, 3));
        port->setFocus();
        QTRY_VERIFY(port->hasFocus());
        // Selecting all first makes the typed text replace the whole port.
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("7788"));
        // The spy is created after typing, so it only counts the store triggered by destroying the
        // panel.
        QSignalSpy stored(Config::global(), &ApplicationConfig::configUpdated);
        panel.reset();
        QTRY_COMPARE(stored.count(), 1);
        // Reads the port back from the global config to confirm 7788 was written, not just
        // signalled.
        QCOMPARE(int(ServerLaunchConfig::getFromConfig(Config::global()).m_listenPort), 7788);
    }

    void runningLookDisablesTheEditors()
    {
        CentralWidget panel;
        panel.resize(720, 420);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The running look should disable the port editor and relabel column 7 to Stop.
        panel.setRunning(true);
        QTest::qWait(50);
        QVERIFY(!at(panel, 0, 3)->isEnabled());
        QCOMPARE(static_cast<MButton*>(at(panel, 0, 7))->text(), QStringLiteral("Stop"));
        QVERIFY(panel.grab().toImage().save(pelux_test::screenshotPath(QStringLiteral("central_widget_running.png"))));
    }
};

PELUX_TEST_MAIN(CentralWidgetX11Test)
#include "tst_central_widget_x11.moc"
