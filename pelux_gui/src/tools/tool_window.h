#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class MButton;
class MLabel;
class QScreen;
class ToolWidget;

// A title bar of the tool window's own, for builds whose tool windows stay on top
// without a native title bar.
class ToolWindowTitleBar : public QWidget
{
public:
    ToolWindowTitleBar(QWidget* tool, QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MLabel* m_titleLabel = nullptr;
    MButton* m_closeButton = nullptr;
};

// A top-level window that shows one tool widget, placed over the window that was
// active when it was made (or at the mouse cursor) and kept on its screen. Closing it
// closes the tool; it goes when the tool goes.
class ToolWindow : public QWidget
{
    Q_OBJECT

public:
    ToolWindow(ToolWidget* tool, QWidget* parent = nullptr);

    ToolWidget* toolWidget() const;

    bool hasHeightForWidth() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void placeOnScreen();
    QScreen* placementScreen(const QPoint& reference) const;
    void keepFrameOnScreen();

    // Guarded: events can reach the window after its tool is gone and before the
    // window's own deferred deletion.
    QPointer<ToolWidget> m_toolWidget;
    QRect m_activeWindowGeometry;
    ToolWindowTitleBar* m_titleBar = nullptr;
    QPointer<QScreen> m_placementScreen;
    bool m_frameKnown = false;
};
