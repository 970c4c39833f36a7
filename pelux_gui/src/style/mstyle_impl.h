/*
 * Declares the kit's concrete style, which overrides the QStyle painting, metric, geometry, hint
 * and icon entry points and keeps an owned, ordered list of drawers. Drawing calls consult the
 * drawer lookups, while the slider geometry overrides and pixelMetric share the private slider
 * helpers.
 */
#pragma once

#include "pelux_gui/style/mstyle.h"

#include <QList>

namespace mstyle_impl {

// Only pointers to drawers are held here, so the forward declaration is enough.
class StyleDrawer;

// The kit's style: a registry of per-control drawers, a few slider, menu and tab
// metrics of its own and three standard icons from the glyph set. Everything else is
// the wrapped style's.
class MStyleImpl : public MStyle
{
    Q_OBJECT

public:
    explicit MStyleImpl(QStyle* style);
    ~MStyleImpl() override;

    using MStyle::polish;
    // The using declaration above keeps the base class's other polish overloads visible next to
    // this QWidget override.
    void polish(QWidget* widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& pos, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // The first registered drawer that paints the element, or null.
    StyleDrawer* drawerForComplexControl(int control) const;
    StyleDrawer* drawerForControlElement(int element) const;
    StyleDrawer* drawerForPrimitiveElement(int element) const;

private:
    // Called once, from the constructor. The order in which drawers are added here is the order in
    // which they take priority.
    void registerDrawers();
    // Handles the four arrow primitives and returns without painting for any other element.
    void drawArrow(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const;
    // Returns its result in design pixels. pixelMetric scales it for the widget.
    int sliderSpaceAvailable(const QStyleOption* option, const QWidget* widget) const;

    QList<StyleDrawer*> m_drawers;  // owned, in registration order
};

}  // namespace mstyle_impl
