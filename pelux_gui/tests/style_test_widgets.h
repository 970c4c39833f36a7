#pragma once

#include <QWidget>

// A widget that reports a chosen dpi and device pixel ratio, as on a high-dpi screen.
class DpiWidget : public QWidget
{
public:
    explicit DpiWidget(int dpi, qreal ratio = 1.0)
        : m_dpi(dpi)
        , m_ratio(ratio)
    {
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmDpiX:
        case PdmDpiY:
            return m_dpi;
        case PdmDevicePixelRatio:
            return static_cast<int>(m_ratio);
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(m_ratio * devicePixelRatioFScale());
        default:
            return QWidget::metric(metric);
        }
    }

private:
    int m_dpi;
    qreal m_ratio;
};
