/*
 * Stateless helpers over the widget tree. windowOf climbs the parent chain to the first widget and
 * returns its window. focusableChild walks the focus chain one way, then optionally back the other
 * way, without leaving a container. toggleVisibility either hides a window or falls back on
 * showAndActivate, and setPropertyIfWritable writes only properties that the meta-object declares
 * writable.
 */
#include "pelux_gui/base/widget_util.h"

#include <QMetaProperty>
#include <QVariant>
#include <QWidget>

QWidget* WidgetUtil::windowOf(QObject* object)
{
    // Links of the chain that are not widgets are skipped, so a plain object parented to a widget
    // still finds that widget's window.
    for (QObject* o = object; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget*>(o)->window();
    }
    return nullptr;
}

QWidget* WidgetUtil::focusableChild(QWidget* container, QWidget* start, bool next, bool wrap)
{
    if (!container)
        return nullptr;
    if (!start)
        start = container->focusWidget();
    if (!start)
        start = container;

    const auto acceptable = [](const QWidget* w) {
        return w->focusPolicy() != Qt::NoFocus && w->isVisible() && w->isEnabled();
    };
    const auto step = [](QWidget* w, bool forward) {
        return forward ? w->nextInFocusChain() : w->previousInFocusChain();
    };
    // A pass ends at the chain's end, back at the start, or where the chain leaves the
    // container.
    const auto inPass = [&](const QWidget* w) {
        return w && w != start && container->isAncestorOf(w);
    };

    // Example: the focus chain is A, B, C inside the container, the start is C and the direction
    // is forward. The step after C leaves the container, so this pass finds nothing, and the wrap
    // below walks B then A and returns A.
    for (QWidget* w = step(start, next); inPass(w); w = step(w, next)) {
        if (acceptable(w))
            return w;
    }
    if (!wrap)
        return nullptr;

    // The farthest acceptable widget the other way is the first one from the far end.
    QWidget* farthest = nullptr;
    for (QWidget* w = step(start, !next); inPass(w); w = step(w, !next)) {
        if (acceptable(w))
            farthest = w;
    }
    return farthest;
}

void WidgetUtil::showAndActivate(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

void WidgetUtil::toggleVisibility(QWidget* window)
{
    if (!window)
        return;
    if (window->isVisible() && !window->isMinimized()) {
        window->hide();
        return;
    }
    showAndActivate(window);
}

bool setPropertyIfWritable(QObject* object, const char* name, const QVariant& value)
{
    if (!object || !name)
        return false;
    const QMetaObject* meta = object->metaObject();
    // An unknown name gives index -1, whose property is invalid, so the call returns false before
    // writing anything.
    const QMetaProperty property = meta->property(meta->indexOfProperty(name));
    if (!property.isValid() || !property.isWritable())
        return false;
    return property.write(object, value);
}
