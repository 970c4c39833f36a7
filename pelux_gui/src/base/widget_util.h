#pragma once

class QObject;
class QVariant;
class QWidget;

// Small stateless helpers that the kit's widgets and the panel share: finding a
// widget's window, moving the focus without leaving a container, and bringing a window
// forward or away.
class WidgetUtil
{
public:
    // The window of the nearest widget among the object and its ancestors (the object
    // itself first); null for a null object or when no widget is found.
    static QWidget* windowOf(QObject* object);

    // The widget to focus after `start` (the container's focus widget when null, the
    // container itself when it has none), forwards or backwards in the focus chain,
    // never leaving the container. With `wrap`, a search that runs off the container's
    // end starts over from the other end. Null when nothing can take the focus.
    static QWidget* focusableChild(QWidget* container, QWidget* start, bool next, bool wrap);

    // Shows, raises and activates the window and takes it out of the minimized state;
    // maximized and full-screen states stay.
    static void showAndActivate(QWidget* window);

    // Hides a visible, non-minimized window; shows and activates any other.
    static void toggleVisibility(QWidget* window);
};

// Writes a property the object's class declares writable; true when it was written.
// Never creates a dynamic property.
bool setPropertyIfWritable(QObject* object, const char* name, const QVariant& value);
