/*
 * A half-transparent black cover over its parent, or over a main window's central widget, that
 * hosts one widget. The hosted widget is centred or placed at an anchor inside a margin, or fills
 * the cover when forced or too narrow. An event filter keeps the cover matched to the parent's
 * size. The hosted widget is placed again on resize, on layout requests and once more a short time
 * after the last resize. Where enabled, an Escape or Back release or a left click outside the
 * hosted widget deletes the cover. The hosted widget's destruction also deletes it, and replacing
 * the hosted widget deletes the old one.
 */
#include "pelux_gui/popups/overlay_widget.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mouse_click_watcher.h"
#include "pelux_gui/base/widget_util.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

// 96-dpi units.
constexpr int kMargin = 20;
constexpr int kGeometryRetryMs = 10;

// Valid only for key events; both callers check the event type first.
bool isEscapeKey(const QEvent* event)
{
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Escape || key == Qt::Key_Back;
}

}  // namespace

OverlayWidget::OverlayWidget(QWidget* parent)
    : QWidget(parent)
{
    // Scaled once, here; nothing else sets the margin later.
    m_margin = DpiScaler(this).scaled(kMargin);

    // Some size hints settle only after the first placement; one more try catches them.
    m_geometryTimer = new QTimer(this);
    m_geometryTimer->setSingleShot(true);
    m_geometryTimer->setInterval(kGeometryRetryMs);
    connect(m_geometryTimer, &QTimer::timeout, this, &OverlayWidget::applyHostedWidgetGeometry);

    // Watching the parent's resize events lets fitToParent keep the cover the parent's size.
    if (parent)
        parent->installEventFilter(this);

    auto* clickWatcher = new MouseClickWatcher(this);
    connect(clickWatcher, &MouseClickWatcher::leftButtonClicked, this, &OverlayWidget::onClicked);

    // Sized and shown at once, so the parent is dimmed before anything is hosted.
    fitToParent();
    show();
}

OverlayWidget::~OverlayWidget()
{
    // The hosted widget goes with the overlay; it need not ask for the overlay's end.
    if (m_hostedWidget)
        disconnect(m_hostedWidget, &QObject::destroyed, this, nullptr);
}

void OverlayWidget::setWidget(QWidget* widget, QPoint anchor)
{
    // Disconnecting first means the old widget's destruction does not also schedule this overlay's
    // deletion.
    if (m_hostedWidget) {
        disconnect(m_hostedWidget, &QObject::destroyed, this, nullptr);
        delete m_hostedWidget;
    }
    m_hostedWidget = widget;
    m_anchor = anchor;
    // A null widget leaves the overlay empty, the old widget already gone.
    if (!widget)
        return;
    widget->setParent(this);
    // Closing the hosted widget destroys it, and its destroyed signal then deletes the overlay.
    widget->setAttribute(Qt::WA_DeleteOnClose);
    setFocusProxy(widget);
    connect(widget, &QObject::destroyed, this, &QObject::deleteLater);
    // Placed before it is shown, so it never appears at a stale geometry.
    applyHostedWidgetGeometry();
    widget->show();
}

void OverlayWidget::setForceMaximized(bool forceMaximized)
{
    if (m_forceMaximized == forceMaximized)
        return;
    m_forceMaximized = forceMaximized;
    applyHostedWidgetGeometry();
}

void OverlayWidget::setCloseOnClickOutside(bool close)
{
    m_closeOnClickOutside = close;
}

void OverlayWidget::setCloseOnEscape(bool close)
{
    m_closeOnEscape = close;
}

void OverlayWidget::setCloseButtonVisible(bool visible)
{
    // Searches direct children only; without a close button nothing changes.
    if (auto* button = findChild<OverlayWidgetCloseButton*>(QString(), Qt::FindDirectChildrenOnly))
        button->setVisible(visible);
}

QRect OverlayWidget::hostedWidgetGeometry()
{
    if (!m_hostedWidget)
        return {};
    const int W = width();
    const int H = height();
    const int m = m_margin;

    // Fills the cover when forced, or when the cover is narrower than the minimum width plus both
    // margins. For example, width 300, margin 20 and minimum 270 give 300 < 310, so it fills the
    // cover. The signal fires only when this changes.
    const bool maximized = m_forceMaximized || W < m_hostedWidget->minimumSizeHint().width() + 2 * m;
    if (maximized != m_hostedWidgetCurrentlyMaximized) {
        m_hostedWidgetCurrentlyMaximized = maximized;
        emit hostedWidgetCurrentlyMaximizedChanged(maximized);
    }
    if (maximized)
        return QRect(0, 0, W, H);

    // The width is the size hint clamped to the room inside the margins. The height follows that
    // width when the widget supports height-for-width, and is then clamped the same way.
    const int w = std::min(m_hostedWidget->sizeHint().width(), std::max(0, W - 2 * m));
    int h = m_hostedWidget->hasHeightForWidth() ? m_hostedWidget->heightForWidth(w)
                                                : m_hostedWidget->sizeHint().height();
    h = std::min(h, std::max(0, H - 2 * m));

    // Centred by default. A non-null anchor sets the top-left instead, pushed inside the margin
    // and pulled back so the far edges keep a margin. For example, W 400, m 20, w 200 and anchor x
    // 300 give x 180. An anchor at the origin counts as null, so the widget is centred.
    int x = (W - w) / 2;
    int y = (H - h) / 2;
    if (!m_anchor.isNull()) {
        x = std::max(m_anchor.x(), m);
        if (x + w > W - m)
            x = W - m - w;
        y = std::max(m_anchor.y(), m);
        if (y + h > H - m)
            y = H - m - h;
    }
    return QRect(x, y, w, h);
}

void OverlayWidget::onClicked(QPoint pos)
{
    // Clicks outside the cover's own rectangle are ignored, as is every click while closing on
    // click is off.
    if (!m_closeOnClickOutside || !rect().contains(pos))
        return;
    // With nothing hosted, any click on the cover closes it.
    if (!m_hostedWidget || !m_hostedWidget->geometry().contains(pos))
        deleteLater();
}

bool OverlayWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isEscapeKey(event))
            m_escapePressed = true;
        return true;  // keys never travel on to the window under the cover
    case QEvent::KeyRelease:
        if (isEscapeKey(event)) {
            // Closes on the release of a press seen here, once: a held key's
            // repeats close nothing until it is let go.
            const bool close = m_escapePressed && !static_cast<QKeyEvent*>(event)->isAutoRepeat();
            m_escapePressed = false;
            if (close && m_closeOnEscape)
                deleteLater();
        }
        return true;
    // Focus moves into the hosted content so keys reach it first.
    case QEvent::Show:
        if (m_hostedWidget)
            m_hostedWidget->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
        return true;
    // A layout request follows a changed size hint, so the hosted widget is placed again.
    case QEvent::LayoutRequest:
        applyHostedWidgetGeometry();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The event still goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitToParent();
    return QWidget::eventFilter(watched, event);
}

void OverlayWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}

void OverlayWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyHostedWidgetGeometry();
    // Restarted on each resize, so the extra placement runs one interval after the last resize.
    m_geometryTimer->start();
}

bool OverlayWidget::focusNextPrevChild(bool next)
{
    // The focus stays inside the hosted content: Tab never reaches the window underneath.
    QWidget* container = m_hostedWidget ? m_hostedWidget.data() : this;
    // Tab moves focus within the first ToolWidget descendant if there is one, and within a scroll
    // area's content widget. Returning true keeps the toolkit from moving focus anywhere else.
    const QList<QWidget*> descendants = container->findChildren<QWidget*>();
    const auto tool = std::find_if(descendants.cbegin(), descendants.cend(),
                                   [](const QWidget* w) { return w->inherits("ToolWidget"); });
    if (tool != descendants.cend())
        container = *tool;
    if (auto* area = qobject_cast<QScrollArea*>(container); area && area->widget())
        container = area->widget();
    if (QWidget* target = WidgetUtil::focusableChild(container, nullptr, next, true))
        target->setFocus(Qt::TabFocusReason);
    return true;
}

void OverlayWidget::fitToParent()
{
    QWidget* parent = parentWidget();
    if (!parent) {
        qCritical() << "parentWidget == nullptr";
        return;
    }
    // A main window keeps its menu, tool and status bars uncovered.
    const auto* mainWindow = qobject_cast<QMainWindow*>(parent);
    // The central widget's geometry is in the main window's coordinates, which are also the
    // cover's, as its child.
    if (mainWindow && mainWindow->centralWidget())
        setGeometry(mainWindow->centralWidget()->geometry());
    else
        setGeometry(0, 0, parent->width(), parent->height());
}

void OverlayWidget::applyHostedWidgetGeometry()
{
    if (m_hostedWidget)
        m_hostedWidget->setGeometry(hostedWidgetGeometry());
}

OverlayWidgetCloseButton::OverlayWidgetCloseButton(QWidget* parent)
    : QWidget(parent)
{
}
