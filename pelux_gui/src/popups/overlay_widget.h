#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QTimer;

// A translucent dark cover over a window's content (for a main window, over its central
// widget only) that hosts one widget on top of it: at an anchor point or centred,
// shrunk to fit with a margin, or stretched over the whole cover when it does not fit.
// Keys never reach the window under the cover; a click on the cover or Escape closes
// it. Closing deletes the cover, and the hosted widget with it, later.
class OverlayWidget : public QWidget
{
    Q_OBJECT

public:
    // The cover fits itself to the parent and shows.
    explicit OverlayWidget(QWidget* parent);
    ~OverlayWidget() override;

    // Hosts the widget (deleting a previous one at once). The anchor is the widget's
    // preferred top-left corner in the overlay's coordinates; (0, 0) centres it.
    void setWidget(QWidget* widget, QPoint anchor = QPoint());

    void setForceMaximized(bool forceMaximized);
    void setCloseOnClickOutside(bool close);
    void setCloseOnEscape(bool close);
    // Shows or hides a direct OverlayWidgetCloseButton child, when there is one.
    void setCloseButtonVisible(bool visible);

    // Where the hosted widget goes; a null rectangle without one. Updates the
    // maximized state.
    QRect hostedWidgetGeometry();

signals:
    void hostedWidgetCurrentlyMaximizedChanged(bool isHostedWidgetCurrentlyMaximized);

public slots:
    void onClicked(QPoint pos);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitToParent();
    void applyHostedWidgetGeometry();

    QPointer<QWidget> m_hostedWidget;
    QPoint m_anchor;
    bool m_forceMaximized = false;
    bool m_hostedWidgetCurrentlyMaximized = false;
    bool m_closeOnClickOutside = false;
    bool m_closeOnEscape = true;
    int m_margin = 0;
    QPointer<QTimer> m_geometryTimer;
    bool m_escapePressed = false;
};

// A close button that an overlay may carry as a direct child; the overlay only shows
// or hides it.
class OverlayWidgetCloseButton : public QWidget
{
    Q_OBJECT

public:
    explicit OverlayWidgetCloseButton(QWidget* parent = nullptr);
};
