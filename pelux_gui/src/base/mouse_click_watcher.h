#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>

class QWidget;

// Turns any widget into a click target. As the widget's event filter it reports
// hover, presses and clicks of the left and right mouse buttons, and can paint a
// hover and press highlight under the widget's own painting. A child of the widget
// it watches; it ends with it.
class MouseClickWatcher : public QObject
{
    Q_OBJECT

public:
    explicit MouseClickWatcher(QWidget* widget);
    ~MouseClickWatcher() override;

    QWidget* widget() const;

    bool isHighlightEnabled() const;
    void setHighlightEnabled(bool enabled);
    // The colour painted over the widget's area before the widget paints.
    QColor highlightColor() const;
    void updateHighlight();

    bool isUnderMouse() const;
    bool isLeftButtonPressed() const;
    bool isRightButtonPressed() const;

signals:
    // Positions are in the widget's coordinates.
    void leftButtonClicked(QPoint position);
    void rightButtonClicked(QPoint position);
    void underMouseChanged(bool underMouse);
    void leftButtonPressedChanged(bool pressed);
    void rightButtonPressedChanged(bool pressed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUnderMouse(bool underMouse);
    void setLeftPressed(bool pressed);
    void setRightPressed(bool pressed);
    bool handleMousePress(QEvent* event);
    bool handleMouseRelease(QEvent* event);
    bool handleGesture(QEvent* event);
    void releaseButtonsOfDisabledWidget();

    QWidget* m_widget = nullptr;
    QColor m_highlightColor = QColor(0, 0, 0, 0);
    bool m_leftClickOnPress = false;
    bool m_rightClickOnPress = false;
    bool m_highlightEnabled = false;
    bool m_underMouse = false;
    bool m_leftPressed = false;
    bool m_rightPressed = false;
    bool m_held = false;
};
