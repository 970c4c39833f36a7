/*
 * Watches one widget through an event filter and keeps three flags: hovered, left pressed and
 * right pressed. Each flag changes through a setter that recomputes the highlight colour and emits
 * a signal. Mouse presses and releases set the pressed flags and emit clicks; on Android and iOS,
 * taps and tap-and-hold gestures do the same. The highlight is painted from the filter's Paint
 * case, and disabling the widget clears any pending press.
 */
#include "pelux_gui/base/mouse_click_watcher.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGestureEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>


namespace {

// Touch-first platforms get taps as gestures and have no hover; desktops use the
// mouse and its hover events.
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
constexpr bool kTouchGestures = true;
#else
constexpr bool kTouchGestures = false;
#endif
// On touch platforms the hovered state is still tracked but adds nothing to the highlight.
constexpr bool kHoverApplies = !kTouchGestures;

QPoint roundedPoint(const QPointF& point)
{
    return QPoint(roundHalfAwayFromZero(point.x()), roundHalfAwayFromZero(point.y()));
}

// True for mouse events Qt made from touch input; the press and release handlers swallow these
// without changing any state.
bool isSynthesizedFromTouch(const QMouseEvent* event)
{
    return event->source() == Qt::MouseEventSynthesizedByQt;
}

}  // namespace

MouseClickWatcher::MouseClickWatcher(QWidget* widget)
    : QObject(widget)
    , m_widget(widget)
{
    // Qt sends HoverEnter, HoverMove and HoverLeave only to widgets with WA_Hover set, and the
    // filter needs them for the underMouse state.
    m_widget->setAttribute(Qt::WA_Hover, true);
    m_widget->installEventFilter(this);
    if constexpr (kTouchGestures) {
        m_widget->grabGesture(Qt::TapGesture);
        m_widget->grabGesture(Qt::TapAndHoldGesture);
    }
}

MouseClickWatcher::~MouseClickWatcher()
{
    m_widget->setAttribute(Qt::WA_Hover, false);
    m_widget->removeEventFilter(this);
    if constexpr (kTouchGestures) {
        m_widget->ungrabGesture(Qt::TapGesture);
        m_widget->ungrabGesture(Qt::TapAndHoldGesture);
    }
}

QWidget* MouseClickWatcher::widget() const
{
    return m_widget;
}

bool MouseClickWatcher::isHighlightEnabled() const
{
    return m_highlightEnabled;
}

void MouseClickWatcher::setHighlightEnabled(bool enabled)
{
    if (m_highlightEnabled == enabled)
        return;
    m_highlightEnabled = enabled;
    m_widget->update();
}

QColor MouseClickWatcher::highlightColor() const
{
    return m_highlightColor;
}

void MouseClickWatcher::updateHighlight()
{
    // Starts fully transparent and adds the 16-alpha overlay once for hover and once for a left
    // press. With both, compositing gives an alpha of about 31, so hovered and pressed looks
    // stronger than hovered alone.
    QColor color(0, 0, 0, 0);
    if (m_widget->isEnabled()) {
        const QColor overlay = MPalette::of(this)->isDark() ? QColor(255, 255, 255, 16)
                                                            : QColor(0, 0, 0, 16);
        if (m_underMouse && kHoverApplies)
            color = compositeColors({color, overlay});
        if (m_leftPressed)
            color = compositeColors({color, overlay});
    }
    // A disabled widget gets the transparent colour; a repaint happens only when the colour
    // changed and painting is on.
    if (color == m_highlightColor)
        return;
    m_highlightColor = color;
    if (m_highlightEnabled)
        m_widget->update();
}

bool MouseClickWatcher::isUnderMouse() const
{
    return m_underMouse;
}

bool MouseClickWatcher::isLeftButtonPressed() const
{
    return m_leftPressed;
}

bool MouseClickWatcher::isRightButtonPressed() const
{
    return m_rightPressed;
}

void MouseClickWatcher::setUnderMouse(bool underMouse)
{
    if (m_underMouse == underMouse)
        return;
    m_underMouse = underMouse;
    updateHighlight();
    emit underMouseChanged(underMouse);
}

// Unlike setUnderMouse, this emits even when the flag does not change, so callers check the old
// state first.
void MouseClickWatcher::setLeftPressed(bool pressed)
{
    m_leftPressed = pressed;
    updateHighlight();
    emit leftButtonPressedChanged(pressed);
}

void MouseClickWatcher::setRightPressed(bool pressed)
{
    m_rightPressed = pressed;
    updateHighlight();
    emit rightButtonPressedChanged(pressed);
}

// The release of a press that a widget got before it was disabled goes by unseen
// (a disabled widget's mouse events pass through untouched), so the press ends when
// the widget is disabled; otherwise it would still count as pressed once enabled.
void MouseClickWatcher::releaseButtonsOfDisabledWidget()
{
    if (m_widget->isEnabled())
        return;
    if (m_leftPressed)
        setLeftPressed(false);
    if (m_rightPressed)
        setRightPressed(false);
    m_held = false;
}

// Returning true keeps every press from reaching the widget itself. A second press of a button
// already down is ignored, and with click-on-press set the click fires here instead of on release.
bool MouseClickWatcher::handleMousePress(QEvent* event)
{
    const auto* mouseEvent = static_cast<QMouseEvent*>(event);
    if (isSynthesizedFromTouch(mouseEvent))
        return true;
    if (mouseEvent->button() == Qt::LeftButton) {
        if (!m_leftPressed) {
            setLeftPressed(true);
            if (m_leftClickOnPress)
                emit leftButtonClicked(mouseEvent->pos());
        }
    } else if (mouseEvent->button() == Qt::RightButton) {
        if (!m_rightPressed) {
            setRightPressed(true);
            if (m_rightClickOnPress)
                emit rightButtonClicked(roundedPoint(mouseEvent->position()));
        }
    }
    updateHighlight();
    return true;
}

bool MouseClickWatcher::handleMouseRelease(QEvent* event)
{
    const auto* mouseEvent = static_cast<QMouseEvent*>(event);
    if (isSynthesizedFromTouch(mouseEvent))
        return true;
    const QRect area = m_widget->rect();
    if (mouseEvent->button() == Qt::LeftButton) {
        if (m_leftPressed) {
            setLeftPressed(false);
            const QPoint position = mouseEvent->pos();
            // A release outside the widget's rect ends the press without a click, so dragging off
            // the widget cancels it.
            if (area.contains(position) && !m_leftClickOnPress)
                emit leftButtonClicked(position);
        }
    } else if (mouseEvent->button() == Qt::RightButton) {
        if (m_rightPressed) {
            setRightPressed(false);
            const QPoint position = roundedPoint(mouseEvent->position());
            if (area.contains(position) && !m_rightClickOnPress)
                emit rightButtonClicked(position);
        }
    }
    updateHighlight();
    return true;
}

bool MouseClickWatcher::handleGesture(QEvent* event)
{
    auto* gestureEvent = static_cast<QGestureEvent*>(event);
    // hotSpot is in screen coordinates, hence mapFromGlobal. The posted context menu event reaches
    // the widget later through the event loop, which takes ownership of it.
    if (QGesture* hold = gestureEvent->gesture(Qt::TapAndHoldGesture)) {
        if (hold->state() == Qt::GestureStarted) {
            // Marks that this touch became a hold, so the tap that finishes it emits no left
            // click.
            m_held = true;
            const QPoint position = m_widget->mapFromGlobal(hold->hotSpot().toPoint());
            emit rightButtonClicked(position);
            QCoreApplication::postEvent(
                m_widget, new QContextMenuEvent(QContextMenuEvent::Mouse, position,
                                                m_widget->mapToGlobal(position)));
        }
    }
    if (QGesture* tap = gestureEvent->gesture(Qt::TapGesture)) {
        switch (tap->state()) {
        case Qt::GestureStarted:
            m_held = false;
            if (!m_leftPressed)
                setLeftPressed(true);
            break;
        case Qt::GestureCanceled:
            if (m_leftPressed)
                setLeftPressed(false);
            break;
        case Qt::GestureFinished:
            if (m_leftPressed)
                setLeftPressed(false);
            if (!m_held)
                emit leftButtonClicked(m_widget->mapFromGlobal(tap->hotSpot().toPoint()));
            break;
        default:
            break;
        }
    }
    return true;
}

bool MouseClickWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return QObject::eventFilter(watched, event);

    // Hover events are handled and consumed whether or not the widget is enabled.
    switch (event->type()) {
    case QEvent::HoverEnter:
        setUnderMouse(true);
        return true;
    case QEvent::HoverLeave:
        setUnderMouse(false);
        return true;
    case QEvent::HoverMove:
        // Recomputed from containment on each move, so a move that lands outside the rect clears
        // the hovered state.
        setUnderMouse(
            m_widget->rect().contains(static_cast<QHoverEvent*>(event)->position().toPoint()));
        return true;
    case QEvent::EnabledChange:
        // Returns false so the widget still sees its own enable change; clearing presses first
        // lets the highlight drop the press overlay.
        releaseButtonsOfDisabledWidget();
        updateHighlight();
        return false;
    default:
        break;
    }

    // Once the widget is disabled, presses, releases, paints and gestures all go to it untouched.
    if (!m_widget->isEnabled())
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return handleMousePress(event);
    case QEvent::MouseButtonRelease:
        return handleMouseRelease(event);
    case QEvent::Paint:
        // The filter runs before the widget's paint handler and returns false, so the widget draws
        // over the filled highlight.
        if (m_highlightEnabled) {
            QPainter painter(m_widget);
            painter.fillRect(m_widget->rect(), m_highlightColor);
        }
        return false;
    case QEvent::Gesture:
        if constexpr (kTouchGestures)
            return handleGesture(event);
        return false;
    default:
        return false;
    }
}
