/*
 * Checks the switch figures that the check box widgets draw: each kind's fixed size and class
 * name, the two setChecked slots, how a check box figure is scaled and centred in a larger widget,
 * and how the toggle switch moves its knob. The toggle tests drive the QVariantAnimation returned
 * by animation(). They read knobPosition(), which runs from 0 to 1, and pause or reverse the slide
 * part way; slowToggle stretches the slide so a test can catch it half way. Painting is checked
 * through paint_probes, which renders a figure over transparency and then measures the inked area
 * or samples pixels.
 */
#include "pelux_gui/widgets/switch_figures.h"

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/style/switch_figure_painter.h"

#include "pelux_test/test_main.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <memory>

using namespace mcheck_box_impl;

namespace {

using paint_probes::describe;

// Maps a row name from the data tables to a new figure; any name not matched, such as "upDown",
// falls through to the up/down switch.
std::unique_ptr<AbstractSwitchFigure> figureNamed(const QString& name)
{
    if (name == QLatin1String("checkBox"))
        return std::make_unique<CheckBoxFigure>();
    if (name == QLatin1String("radio"))
        return std::make_unique<RadioButtonFigure>();
    if (name == QLatin1String("toggle"))
        return std::make_unique<ToggleSwitchFigure>();
    if (name == QLatin1String("rotary"))
        return std::make_unique<RotarySwitchFigure>();
    return std::make_unique<UpDownSwitchFigure>();
}

// A toggle switch whose slide lasts long enough to be watched half way.
std::unique_ptr<ToggleSwitchFigure> slowToggle()
{
    auto figure = std::make_unique<ToggleSwitchFigure>();
    // 20000 ms against the default 100 checked in slideWithAnimation, so the knob is still well
    // inside 0..1 when a test polls it.
    figure->setSwitchAnimationDuration(20000);
    return figure;
}

}  // namespace

class SwitchFiguresTest : public QObject
{
    Q_OBJECT

private slots:
    void sizesAndNames_data()
    {
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("className");
        QTest::newRow("check box") << "checkBox" << QSize(20, 20) << "mcheck_box_impl::CheckBoxFigure";
        QTest::newRow("radio button") << "radio" << QSize(20, 20) << "mcheck_box_impl::RadioButtonFigure";
        QTest::newRow("toggle switch") << "toggle" << QSize(40, 20) << "mcheck_box_impl::ToggleSwitchFigure";
        QTest::newRow("rotary switch") << "rotary" << QSize(16, 16) << "mcheck_box_impl::RotarySwitchFigure";
        QTest::newRow("up/down switch") << "upDown" << QSize(18, 10) << "mcheck_box_impl::UpDownSwitchFigure";
    }

    void sizesAndNames()
    {
        QFETCH(QString, figure);
        QFETCH(QSize, size);
        QFETCH(QString, className);
        // Each figure is expected to report one fixed size as both its hint and its minimum hint.
        const auto widget = figureNamed(figure);
        QCOMPARE(widget->sizeHint(), size);
        QCOMPARE(widget->minimumSizeHint(), size);
        // The name carries the namespace, and a figure class without its own meta-object would
        // report its base class's name instead.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QVERIFY(!widget->isChecked());
    }

    void setCheckedOnlyOnChange()
    {
        CheckBoxFigure figure;
        figure.setChecked(true);
        QVERIFY(figure.isChecked());
        // Setting the state it already has, this time with animation asked for, leaves the figure
        // checked.
        figure.setChecked(true, true);
        QVERIFY(figure.isChecked());
        // Both slot signatures are published.
        QVERIFY(figure.metaObject()->indexOfSlot("setChecked(bool,bool)") >= 0);
        QVERIFY(figure.metaObject()->indexOfSlot("setChecked(bool)") >= 0);
        // Invoking by name with one bool argument resolves to the one-argument signature and turns
        // the figure off.
        QVERIFY(QMetaObject::invokeMethod(&figure, "setChecked", Q_ARG(bool, false)));
        QVERIFY(!figure.isChecked());
    }

    void figureKeepsItsProportionsAndIsCentred_data()
    {
        QTest::addColumn<QSize>("widgetSize");
        QTest::addColumn<QRect>("area");  // where the 20 x 20 figure lands
        // The 20 x 20 figure takes the smaller side: in 60 x 20 it stays 20 x 20 and sits at x =
        // (60 - 20) / 2 = 20.
        QTest::newRow("wider: centred across, full height") << QSize(60, 20) << QRect(20, 0, 20, 20);
        QTest::newRow("taller: centred down, full width") << QSize(20, 60) << QRect(0, 20, 20, 20);
        QTest::newRow("exact") << QSize(20, 20) << QRect(0, 0, 20, 20);
        // In 100 x 40 the square grows to the height, 40, and sits at x = (100 - 40) / 2 = 30.
        QTest::newRow("larger and wider: scaled up") << QSize(100, 40) << QRect(30, 0, 40, 40);
    }

    void figureKeepsItsProportionsAndIsCentred()
    {
        QFETCH(QSize, widgetSize);
        QFETCH(QRect, area);
        CheckBoxFigure figure;
        figure.resize(widgetSize);
        // The bounding box of the pixels painted over transparency shows where the figure landed.
        QCOMPARE(paint_probes::inkedRect(paint_probes::renderOverTransparency(&figure)), area);
    }

    void jumpWithoutAnimation()
    {
        const auto figure = slowToggle();
        QCOMPARE(figure->knobPosition(), 0.0);
        // The second argument false jumps the knob to the end without starting the slide; the
        // one-argument call below is expected to jump as well.
        figure->setChecked(true, false);
        QCOMPARE(figure->knobPosition(), 1.0);
        QCOMPARE(figure->animation()->state(), QAbstractAnimation::Stopped);
        figure->setChecked(false);
        QCOMPARE(figure->knobPosition(), 0.0);
    }

    void slideWithAnimation()
    {
        ToggleSwitchFigure figure;
        figure.resize(figure.sizeHint());
        QCOMPARE(figure.animation()->duration(), 100);
        QCOMPARE(figure.animation()->easingCurve().type(), QEasingCurve::Linear);
        // Every value the animation emits is recorded to prove that the knob passed through
        // positions strictly between the ends.
        QList<double> positions;
        connect(figure.animation(), &QVariantAnimation::valueChanged, this,
                [&positions](const QVariant& value) { positions.append(value.toDouble()); });
        figure.setChecked(true, true);
        QCOMPARE(figure.animation()->state(), QAbstractAnimation::Running);
        // QTRY_COMPARE spins the event loop, which lets the animation's timer run, until the slide
        // stops or the timeout passes.
        QTRY_COMPARE(figure.animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(figure.knobPosition(), 1.0);
        bool between = false;
        for (const double p : positions)
            between = between || (p > 0.0 && p < 1.0);
        QVERIFY2(between, qPrintable(QStringLiteral("%1 positions").arg(positions.size())));
    }

    void trackColourFollowsTheKnob()
    {
        const auto figure = slowToggle();
        figure->resize(figure->sizeHint());
        figure->setChecked(true, true);
        // Waits for the first tick, then pauses so the position holds still while the figure is
        // rendered.
        QTRY_VERIFY(figure->knobPosition() > 0.0);
        figure->animation()->pause();
        const double position = figure->knobPosition();
        QVERIFY(position > 0.0 && position < 1.0);

        const QImage image = paint_probes::renderOverTransparency(figure.get());
        // The track's right end, beyond the knob's reach at this position.
        const QColor expected = SwitchFigurePainter::mixColors(QColor(128, 128, 128), MPalette::global()->accent(), position);
        const QColor actual = image.pixelColor(37, 10);
        // Only red and blue are compared, each within 2 of the expected value.
        QVERIFY2(std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.blue() - expected.blue()) <= 2,
                 qPrintable(describe(actual) + QStringLiteral(" expected ") + describe(expected)));
    }

    void secondClickTurnsTheSlideRound()
    {
        const auto figure = slowToggle();
        figure->setChecked(true, true);
        // 0.01 rather than 0 makes sure the slide has measurably left the start before it is
        // turned.
        QTRY_VERIFY(figure->knobPosition() > 0.01);
        const double turnedAt = figure->knobPosition();
        figure->setChecked(false, true);
        QCOMPARE(figure->animation()->state(), QAbstractAnimation::Running);
        // Turning round reverses the running animation instead of leaving it stopped.
        QCOMPARE(figure->animation()->direction(), QAbstractAnimation::Backward);
        // It goes back from where it was, not from an end.
        QVERIFY2(std::abs(figure->knobPosition() - turnedAt) < 0.05, qPrintable(QString::number(figure->knobPosition())));
        // From the turning point the knob then moves back toward 0.
        QTRY_VERIFY(figure->knobPosition() < turnedAt);
    }

    // A change without animation during a slide stops the slide: the knob stays at
    // the end the state names.
    void jumpDuringASlideStopsIt_data()
    {
        QTest::addColumn<bool>("slideTo");
        QTest::addColumn<bool>("jumpTo");
        QTest::newRow("sliding on, set off") << true << false;
        QTest::newRow("sliding off, set on") << false << true;
    }

    void jumpDuringASlideStopsIt()
    {
        QFETCH(bool, slideTo);
        QFETCH(bool, jumpTo);
        const auto figure = slowToggle();
        // Puts the knob at the opposite end first, so the slide runs across the whole range.
        figure->setChecked(!slideTo, false);
        figure->setChecked(slideTo, true);
        QCOMPARE(figure->animation()->state(), QAbstractAnimation::Running);
        QTest::qWait(30);
        figure->setChecked(jumpTo, false);
        const double end = jumpTo ? 1.0 : 0.0;
        QCOMPARE(figure->knobPosition(), end);
        // A second wait shows that no later animation tick moves the knob off the end.
        QTest::qWait(50);
        QCOMPARE(figure->knobPosition(), end);
        QCOMPARE(figure->animation()->state(), QAbstractAnimation::Stopped);
    }

    void paletteChangeRepaints()
    {
        QWidget parent;
        MPalette palette;
        // The figure is made as a child of the widget this palette is installed on, and a change
        // to that palette is expected to repaint it.
        MPalettePointer::install(&palette, &parent);
        auto* figure = new CheckBoxFigure(&parent);
        const paint_probes::PaintCounter counter(figure);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The first paints come from showing the window; the count after them is the baseline.
        QTRY_VERIFY(counter.paints() > 0);
        const int before = counter.paints();
        palette.setBaseColor(QColor(0x606060));
        QTRY_VERIFY(counter.paints() > before);
    }
};

PELUX_TEST_MAIN(SwitchFiguresTest)

#include "tst_switch_figures.moc"
