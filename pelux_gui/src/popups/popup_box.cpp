#include "pelux_gui/popups/popup_box.h"

#include "pelux_core/prime/build_conventions.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/widgets/mscroll_area.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QtDebug>

namespace {

// On Windows a popup opens where the mouse is, as a context menu does.
constexpr bool kCenteredByDefault = !prime::kWindowsConventions;

}  // namespace

PopupBox::PopupBox(QWidget* parent)
    : QWidget(parent)
    , m_centered(kCenteredByDefault)
{
    new MPaletteWatcher(this);
}

void PopupBox::popup()
{
    QWidget* target = window();
    if (target == this)
        target = QApplication::activeWindow();
    if (!target) {
        qCritical() << "No activeWindow found";
        deleteLater();
        return;
    }
    showInWindow(target);
}

void PopupBox::showInWindow(QWidget* window)
{
    auto* overlay = new OverlayWidget(window);
    auto* area = new MScrollArea(this, nullptr);
    m_scrollArea = area;

    // The cover shows around and under the box.
    QPalette transparent = area->viewport()->palette();
    transparent.setColor(QPalette::All, QPalette::Window, Qt::transparent);
    area->viewport()->setPalette(transparent);

    // The anchor is in the overlay's coordinates, which are not the window's when the
    // cover leaves a main window's menu or tool bars free.
    const QPoint anchor = m_centered ? QPoint() : overlay->mapFromGlobal(QCursor::pos());
    overlay->setWidget(area, anchor);
    overlay->setCloseOnClickOutside(true);
    setAutoFillBackground(false);
    connect(this, &QObject::destroyed, overlay, &QObject::deleteLater);
    overlay->show();
}

void PopupBox::setCentered(bool centered)
{
    m_centered = centered;
}

void PopupBox::setAutoUpdateGeometry(bool autoUpdate)
{
    m_autoUpdateGeometry = autoUpdate;
    if (autoUpdate && m_scrollArea)
        m_scrollArea->updateGeometry();
}

bool PopupBox::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && m_autoUpdateGeometry && m_scrollArea)
        m_scrollArea->updateGeometry();
    return QWidget::event(event);
}
