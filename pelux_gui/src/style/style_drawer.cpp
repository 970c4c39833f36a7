/*
 * Provides the shared base for the style's drawers. The three add functions fill per-kind element
 * sets that the style's lookups query, and the draw functions do nothing by default, so a drawer
 * overrides only the kinds it has listed. The same file holds small helpers for scaling, size
 * class, kit palette and colour group.
 */
#include "pelux_gui/style/style_drawer.h"

#include "pelux_gui/base/mpalette.h"

#include <QStyleOption>
#include <QWidget>

namespace mstyle_impl {

StyleDrawer::StyleDrawer(const QProxyStyle* style)
    : m_style(style)
{
}

StyleDrawer::~StyleDrawer() = default;

// Reached only if a drawer lists an element of this kind without overriding the matching draw
// function, in which case nothing is painted.
void StyleDrawer::drawComplexControl(QStyle::ComplexControl, const QStyleOptionComplex*, QPainter*,
                                     const QWidget*) const
{
}

void StyleDrawer::drawControl(QStyle::ControlElement, const QStyleOption*, QPainter*, const QWidget*) const
{
}

void StyleDrawer::drawPrimitive(QStyle::PrimitiveElement, const QStyleOption*, QPainter*, const QWidget*) const
{
}

void StyleDrawer::addComplexControl(QStyle::ComplexControl control)
{
    // The sets ignore duplicates, so adding the same element twice has no effect.
    m_complexControls.insert(control);
}

void StyleDrawer::addControlElement(QStyle::ControlElement element)
{
    m_controlElements.insert(element);
}

void StyleDrawer::addPrimitiveElement(QStyle::PrimitiveElement element)
{
    m_primitiveElements.insert(element);
}

QStyle* StyleDrawer::wrappedStyle() const
{
    return m_style->baseStyle();
}

const QStyle* StyleDrawer::baseStyle() const
{
    // proxy() gives the outermost style wrapping the base, so calls made through it come back to
    // the kit's style and its drawers.
    return wrappedStyle()->proxy();
}

DpiScaler scalerOf(const QWidget* widget)
{
    return widget ? DpiScaler(widget) : DpiScaler();
}

bool isMiniWidget(const QWidget* widget)
{
    return widget && widget->testAttribute(Qt::WA_MacMiniSize);
}

bool isSmallWidget(const QWidget* widget)
{
    // A widget carrying both attributes counts as mini only.
    return widget && widget->testAttribute(Qt::WA_MacSmallSize) && !widget->testAttribute(Qt::WA_MacMiniSize);
}

MPalette* kitPaletteOf(const QWidget* widget)
{
    return MPalette::of(widget);
}

QPalette::ColorGroup enabledGroup(const QStyleOption* option)
{
    return (option->state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
}

}  // namespace mstyle_impl
