#pragma once

#include <QPaintDevice>
#include <QWidget>

// A widget of any kit class that reports a chosen dpi and device pixel ratio, as on a
// high-dpi screen.
template <class Base>
class DpiReporting : public Base
{
public:
    explicit DpiReporting(int dpi, qreal ratio = 1.0)
        : m_dpi(dpi)
        , m_ratio(ratio)
    {
    }

    // As when the widget moves to a screen of another scale.
    void setDevicePixelRatio(qreal ratio) { m_ratio = ratio; }

protected:
    int metric(QPaintDevice::PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case QPaintDevice::PdmDpiX:
        case QPaintDevice::PdmDpiY:
            return m_dpi;
        case QPaintDevice::PdmDevicePixelRatio:
            return static_cast<int>(m_ratio);
        case QPaintDevice::PdmDevicePixelRatioScaled:
            return static_cast<int>(m_ratio * QPaintDevice::devicePixelRatioFScale());
        default:
            return Base::metric(metric);
        }
    }

private:
    int m_dpi;
    qreal m_ratio;
};

class DpiWidget : public DpiReporting<QWidget>
{
public:
    using DpiReporting::DpiReporting;
};
