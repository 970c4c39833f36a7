#pragma once

#include <QSize>
#include <QWidget>

// Content with chosen size hints, and optionally a height for width of a fixed ratio.
class HintWidget : public QWidget
{
public:
    HintWidget(QSize hint, QSize minimum, int heightPerWidth = 0)
        : m_hint(hint)
        , m_minimum(minimum)
        , m_heightPerWidth(heightPerWidth)
    {
    }

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minimum; }
    bool hasHeightForWidth() const override { return m_heightPerWidth > 0; }
    int heightForWidth(int width) const override
    {
        return m_heightPerWidth > 0 ? width * m_heightPerWidth : QWidget::heightForWidth(width);
    }

    // Tells whoever lays the widget out.
    void setHint(QSize hint)
    {
        m_hint = hint;
        updateGeometry();
    }

private:
    QSize m_hint;
    QSize m_minimum;
    int m_heightPerWidth;
};
