/*
 * Checks MScrollArea, a scroll area built around one content widget. The tests cover its
 * MScrollBar bars and frameless setup, size hints and height-for-width taken from the content, a
 * window title that follows the content, replacement of the content, teardown with no logged
 * messages, and layout requests reaching the parent when the content's hint changes. HintWidget
 * supplies hints that can be changed later, and MessageCapture collects any Qt messages logged
 * while it is alive.
 */
#include "pelux_gui/widgets/mscroll_area.h"

#include "pelux_gui/widgets/mscroll_bar.h"

#include "hint_widget.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Event filter that counts the LayoutRequest events reaching the watched object; it returns false,
// so each event still goes on to its target.
class LayoutRequestCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

}  // namespace

class TestMScrollArea : public QObject
{
    Q_OBJECT

private slots:
    void buildsAroundItsContentWithThinBars()
    {
        auto* content = new QWidget;
        MScrollArea area(content, nullptr);
        QCOMPARE(area.widget(), content);
        QVERIFY(dynamic_cast<MScrollBar*>(area.verticalScrollBar()));
        QVERIFY(dynamic_cast<MScrollBar*>(area.horizontalScrollBar()));
        QCOMPARE(area.verticalScrollBar()->orientation(), Qt::Vertical);
        QCOMPARE(area.horizontalScrollBar()->orientation(), Qt::Horizontal);
        QCOMPARE(area.frameShape(), QFrame::NoFrame);
        QCOMPARE(area.frameWidth(), 0);
        QVERIFY(area.widgetResizable());
    }

    void sizeHintsAreTheContentsExactly()
    {
        auto* content = new HintWidget(QSize(300, 500), QSize(120, 80));
        MScrollArea area(content, nullptr);
        // The hints come from the content unchanged, with nothing added for bars or frame: 300x500
        // in gives 300x500 out.
        QCOMPARE(area.sizeHint(), QSize(300, 500));
        QCOMPARE(area.minimumSizeHint(), QSize(120, 80));
        QVERIFY(!area.hasHeightForWidth());

        // Changing the content's hint afterwards shows that the area asks the content each time,
        // rather than keeping the value it saw at construction.
        content->setHint(QSize(310, 90));
        QCOMPARE(area.sizeHint(), QSize(310, 90));
    }

    void withoutContentTheMinimumHintIsInvalid()
    {
        MScrollArea area(nullptr, nullptr);
        // With no content there is nothing to ask, so the minimum hint is the invalid QSize(-1,
        // -1) and no height-for-width is claimed.
        QCOMPARE(area.minimumSizeHint(), QSize(-1, -1));
        QVERIFY(!area.minimumSizeHint().isValid());
        QVERIFY(!area.hasHeightForWidth());
    }

    void heightForWidthIsTheContents()
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* label = new QLabel(QStringLiteral("A long text that wraps into several lines when the area is narrow"));
        label->setWordWrap(true);
        layout->addWidget(label);
        MScrollArea area(content, nullptr);

        QVERIFY(area.hasHeightForWidth());
        // A word-wrapped label gives the content a real height-for-width; at each width the area
        // must return the content's own answer, and narrower widths must need more height.
        for (int width : {80, 160, 400})
            QCOMPARE(area.heightForWidth(width), content->heightForWidth(width));
        QVERIFY(area.heightForWidth(80) > area.heightForWidth(400));
    }

    void carriesItsContentsWindowTitle()
    {
        auto* first = new QWidget;
        first->setWindowTitle(QStringLiteral("First"));
        QPointer<QWidget> old(first);
        MScrollArea area(first, nullptr);
        QCOMPARE(area.windowTitle(), QStringLiteral("First"));
        first->setWindowTitle(QStringLiteral("First, renamed"));
        QCOMPARE(area.windowTitle(), QStringLiteral("First, renamed"));

        // A content without a title clears the area's title instead of keeping "First, renamed".
        auto* untitled = new QWidget;
        area.setContentWidget(untitled);
        QCOMPARE(area.windowTitle(), QString());

        auto* second = new QWidget;
        second->setWindowTitle(QStringLiteral("Second"));
        area.setContentWidget(second);
        QCOMPARE(area.windowTitle(), QStringLiteral("Second"));
        QVERIFY(old.isNull());  // the scroll area deletes a replaced content
    }

    void destroyingAShownAreaReportsNothing()
    {
        auto* area = new MScrollArea(new QLabel(QStringLiteral("content")), nullptr);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
        // Capturing starts only after the window is exposed, so only messages logged while
        // deleting count.
        pelux_test::MessageCapture capture;
        delete area;
        QVERIFY2(capture.texts().isEmpty(), qPrintable(capture.texts().join('\n')));
    }

    void contentHintChangeReachesWhoeverPlacesTheArea()
    {
        QWidget host;
        host.resize(400, 400);
        auto* content = new HintWidget(QSize(100, 100), QSize(50, 50));
        auto* area = new MScrollArea(content, &host);
        // The host has no layout, so the area is placed by hand and the parent learns of a hint
        // change only through a layout request.
        area->setGeometry(10, 10, 100, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Layout requests left over from showing the window are flushed before the counter is
        // installed, so only requests caused by the hint change are counted.
        QCoreApplication::processEvents();

        LayoutRequestCounter counter;
        host.installEventFilter(&counter);
        content->setHint(QSize(200, 150));
        // The request may be posted rather than sent, so QTRY_VERIFY keeps running the event loop
        // until it arrives.
        QTRY_VERIFY(counter.count > 0);
        QCOMPARE(area->sizeHint(), QSize(200, 150));
    }
};

PELUX_TEST_MAIN(TestMScrollArea)

#include "tst_mscroll_area.moc"
