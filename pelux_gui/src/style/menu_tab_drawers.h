#pragma once

#include "pelux_gui/style/style_drawer.h"

namespace mstyle_impl {

// Item-view headers: flat sections with grid lines and a two-stroke sort chevron.
class HeaderDrawer : public StyleDrawer
{
public:
    explicit HeaderDrawer(const QProxyStyle* style);
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Menu bar: flat items, accent when hot, a hairline along the bar's bottom.
class MenuBarDrawer : public StyleDrawer
{
public:
    explicit MenuBarDrawer(const QProxyStyle* style);
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// Menu panels and menu items with mark, label, shortcut and sub-menu arrow.
class MenuDrawer : public StyleDrawer
{
public:
    explicit MenuDrawer(const QProxyStyle* style);
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Slider: a thin rounded track with the accent value part, tick marks and a round
// white handle.
class SliderDrawer : public StyleDrawer
{
public:
    explicit SliderDrawer(const QProxyStyle* style);
    void drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

// Tab bar: flat tabs, highlighted when selected, with hairlines between them.
class TabBarDrawer : public StyleDrawer
{
public:
    explicit TabBarDrawer(const QProxyStyle* style);
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Tab widget: the page area in the window colour, framed by hairlines.
class TabWidgetDrawer : public StyleDrawer
{
public:
    explicit TabWidgetDrawer(const QProxyStyle* style);
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

}  // namespace mstyle_impl
