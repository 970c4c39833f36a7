#pragma once

#include "pelux_gui/widgets/mbutton_style.h"

#include <QPaintDevice>
#include <QString>
#include <QWidget>

#include <utility>

// For DpiReporting: keep the screen's own dpi, change only the device pixel ratio.
inline constexpr int kScreenDpi = 0;

// A widget of any kit class that reports a chosen dpi and device pixel ratio, as on a
// high-dpi screen. Further arguments go to the widget's own constructor.
template <class Base>
class DpiReporting : public Base
{
public:
    template <typename... BaseArgs>
    explicit DpiReporting(int dpi, qreal ratio = 1.0, BaseArgs&&... baseArgs)
        : Base(std::forward<BaseArgs>(baseArgs)...)
        , m_dpi(dpi)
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
            return m_dpi == kScreenDpi ? Base::metric(metric) : m_dpi;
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

// The kit's button styles by the names the test tables use; nullptr for any other name.
inline MButtonStyleBase* styleNamed(const QString& name)
{
    if (name == QLatin1String("base"))
        return MButtonStyleBase::global();
    if (name == QLatin1String("light"))
        return MButtonStyleLight::global();
    if (name == QLatin1String("info"))
        return InfoButtonStyle::global();
    if (name == QLatin1String("titleBar"))
        return MButtonStyleTitleBar::global();
    return nullptr;
}
