/*
 * Paints the small figures that show the state of a check box and similar controls. Each figure
 * keeps a checked flag. On paint, its subclass renders an image through a SwitchFigurePainter
 * filled by painterFor, which is then kept to the figure's proportions and centred. setChecked
 * calls onCheckedChanged and then schedules a repaint. The toggle switch uses that hook to drive a
 * 0-to-1 animation whose current value is the knob's position. A change of the palette repaints
 * every figure.
 */
#include "pelux_gui/widgets/switch_figures.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/style/switch_figure_painter.h"

#include <QPainter>
#include <QVariantAnimation>

namespace mcheck_box_impl {

namespace {

// Fills only the fields shared by every figure; ToggleSwitchFigure adds the knob position
// afterwards.
SwitchFigurePainter painterFor(QWidget* figure, QSize size, bool checked)
{
    SwitchFigurePainter painter;
    painter.size = size;
    painter.devicePixelRatio = figure->devicePixelRatioF();
    painter.palette = MPalette::of(figure);
    painter.enabled = figure->isEnabled();
    painter.checked = checked;
    return painter;
}

}  // namespace

AbstractSwitchFigure::AbstractSwitchFigure(QWidget* parent) : QWidget(parent)
{
    connect(MPalette::of(this), &MPalette::changed, this, qOverload<>(&QWidget::update));
}

bool AbstractSwitchFigure::isChecked() const
{
    return m_checked;
}

QSize AbstractSwitchFigure::sizeHint() const
{
    // figureSize is in 96-dpi units and is scaled to device-independent pixels here.
    return DpiScaler(this).scaled(figureSize());
}

QSize AbstractSwitchFigure::minimumSizeHint() const
{
    // Matching the size hint keeps layouts from squeezing a figure below its natural size.
    return sizeHint();
}

void AbstractSwitchFigure::setChecked(bool isChecked, bool isAnimationEnabled)
{
    // An unchanged state neither calls the hook nor repaints, so a running slide is not restarted.
    if (m_checked == isChecked)
        return;
    m_checked = isChecked;
    onCheckedChanged(isAnimationEnabled);
    update();
}

void AbstractSwitchFigure::paintEvent(QPaintEvent*)
{
    // Only one axis can have slack after an aspect-kept fit, hence the else. Example: a 40x20
    // figure in a 60x20 widget is drawn at 40x20 with x = 10; in a 40x40 widget it is drawn at
    // 40x20 with y = 10.
    const QSize target = figureSize().scaled(size(), Qt::KeepAspectRatio);
    int x = 0;
    int y = 0;
    if (target.width() < width())
        x = (width() - target.width()) / 2;
    else if (target.height() < height())
        y = (height() - target.height()) / 2;
    QPainter painter(this);
    painter.drawImage(QPoint(x, y), renderFigure(target));
}

void AbstractSwitchFigure::onCheckedChanged(bool)
{
}

QSize AbstractSwitchFigure::figureSize() const
{
    // The default size; subclasses with other proportions override it.
    return QSize(20, 20);
}

QImage CheckBoxFigure::renderFigure(QSize size)
{
    return painterFor(this, size, m_checked).checkBoxImage();
}

QImage RadioButtonFigure::renderFigure(QSize size)
{
    return painterFor(this, size, m_checked).radioButtonImage();
}

QImage RotarySwitchFigure::renderFigure(QSize size)
{
    return painterFor(this, size, m_checked).rotarySwitchImage();
}

QSize RotarySwitchFigure::figureSize() const
{
    return QSize(16, 16);
}

QImage UpDownSwitchFigure::renderFigure(QSize size)
{
    return painterFor(this, size, m_checked).upDownSwitchImage();
}

QSize UpDownSwitchFigure::figureSize() const
{
    return QSize(18, 10);
}

// The animation runs from 0.0 to 1.0 over 100 ms, linearly by default. repaint, unlike update,
// draws each step at once.
ToggleSwitchFigure::ToggleSwitchFigure(QWidget* parent)
    : AbstractSwitchFigure(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(100);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::repaint));
}

double ToggleSwitchFigure::knobPosition() const
{
    return m_animation->currentValue().toDouble();
}

QVariantAnimation* ToggleSwitchFigure::animation() const
{
    return m_animation;
}

void ToggleSwitchFigure::setSwitchAnimationDuration(int msecs)
{
    m_animation->setDuration(msecs);
}

void ToggleSwitchFigure::setAnimationEasingCurve(const QEasingCurve& easingCurve)
{
    m_animation->setEasingCurve(easingCurve);
}

void ToggleSwitchFigure::onCheckedChanged(bool animate)
{
    if (animate) {
        // A running slide turns round where it is.
        m_animation->setDirection(m_checked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        m_animation->start();
        return;
    }
    // A jump ends any slide, so that the knob stays where the state says.
    m_animation->stop();
    // Setting the time to the end or the start leaves knobPosition at 1 or 0 without running the
    // animation.
    m_animation->setCurrentTime(m_checked ? m_animation->duration() : 0);
}

QImage ToggleSwitchFigure::renderFigure(QSize size)
{
    SwitchFigurePainter painter = painterFor(this, size, m_checked);
    // The knob is drawn wherever the animation currently is, so a slide shows its intermediate
    // positions.
    painter.position = knobPosition();
    return painter.toggleSwitchImage();
}

QSize ToggleSwitchFigure::figureSize() const
{
    return QSize(40, 20);
}

}  // namespace mcheck_box_impl
