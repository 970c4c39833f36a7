#pragma once

#include <QPointer>
#include <QWidget>

// The base of popup content. popup() shows the box inside a window, in a scroll area on
// a dimming cover (OverlayWidget) that closes on a click beside the box or on Escape.
// A box is shown once: closing its cover destroys it, which its owner hears through
// QObject::destroyed.
class PopupBox : public QWidget
{
    Q_OBJECT

public:
    explicit PopupBox(QWidget* parent = nullptr);

    // Over the box's window, or over the active window when the box has no parent.
    void popup();
    void showInWindow(QWidget* window);

    // Centred, or with the top-left corner at the mouse cursor.
    void setCentered(bool centered);
    // Follow the box's layout changes while it is shown.
    void setAutoUpdateGeometry(bool autoUpdate);

protected:
    bool event(QEvent* event) override;

private:
    // Owned by the overlay, not by the box.
    QPointer<QWidget> m_scrollArea;
    bool m_centered = false;
    bool m_autoUpdateGeometry = false;
};
