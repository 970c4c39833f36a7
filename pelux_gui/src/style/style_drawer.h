#pragma once

#include "pelux_gui/base/dpi_scaler.h"

#include <QPalette>
#include <QProxyStyle>
#include <QSet>
#include <QStyle>

class MPalette;
class QPainter;
class QStyleOption;
class QStyleOptionComplex;
class QWidget;

namespace mstyle_impl {

// Paints one group of controls for the kit's style. A drawer lists the elements it
// paints in its three sets; the style asks the first drawer that lists an element.
class StyleDrawer
{
public:
    explicit StyleDrawer(const QProxyStyle* style);
    virtual ~StyleDrawer();

    StyleDrawer(const StyleDrawer&) = delete;
    StyleDrawer& operator=(const StyleDrawer&) = delete;

    virtual void drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const;
    virtual void drawControl(QStyle::ControlElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const;
    virtual void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const;

    bool paintsComplexControl(int control) const { return m_complexControls.contains(control); }
    bool paintsControlElement(int element) const { return m_controlElements.contains(element); }
    bool paintsPrimitiveElement(int element) const { return m_primitiveElements.contains(element); }

protected:
    void addComplexControl(QStyle::ComplexControl control);
    void addControlElement(QStyle::ControlElement element);
    void addPrimitiveElement(QStyle::PrimitiveElement element);

    // The style the kit's style wraps now, asked for at every call: the proxy may be
    // given another one (setBaseStyle deletes the old) or none, which means the
    // application's default style, as it does for QProxyStyle.
    QStyle* wrappedStyle() const;
    // The outermost style around the wrapped one: the kit's style once installed, so
    // that an element painted through it may be taken by another drawer.
    const QStyle* baseStyle() const;

    const QProxyStyle* m_style = nullptr;  // the kit's style that owns the drawer
    QSet<int> m_complexControls;
    QSet<int> m_controlElements;
    QSet<int> m_primitiveElements;
};

// The scaler of the widget a style call is made for; the default (96 dpi, ratio 1)
// when there is none.
DpiScaler scalerOf(const QWidget* widget);

// Size classes of a widget: mini and small follow the toolkit's size attributes;
// no widget is normal.
bool isMiniWidget(const QWidget* widget);
bool isSmallWidget(const QWidget* widget);

// The kit palette of a widget (the global one without a widget).
MPalette* kitPaletteOf(const QWidget* widget);

// Active for an enabled control, Disabled otherwise.
QPalette::ColorGroup enabledGroup(const QStyleOption* option);

}  // namespace mstyle_impl
