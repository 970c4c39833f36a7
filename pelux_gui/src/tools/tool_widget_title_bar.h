#pragma once

#include <QWidget>

class MButton;
class MLabel;

// The title bar of a tool on the overlay: the tool's title, an undock button (for an
// undockable tool with a descriptor) and a close button (for a closable one).
class ToolWidgetTitleBar : public QWidget
{
    Q_OBJECT

public:
    ToolWidgetTitleBar(QWidget* tool, QWidget* parent);

    MLabel* titleLabel() const;
    MButton* undockButton() const;
    MButton* closeButton() const;

public slots:
    void setHostedWidgetMaximized(bool maximized);

signals:
    void closeRequested();
    void undockRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateLayout();

    MLabel* m_titleLabel = nullptr;
    MButton* m_undockButton = nullptr;
    MButton* m_closeButton = nullptr;
    bool m_hostedWidgetMaximized = false;
};

// The title bars' background: the palette's base colour with a hairline along the
// bottom edge.
void paintTitleBarBackground(QWidget* titleBar);
