#pragma once

#include "pelux_gui/style/style_drawer.h"

class SvgIcon;

namespace mstyle_impl {

// The style's check mark (a black tick in a 16 x 16 view box), loaded on first use.
const SvgIcon& checkMarkIcon();

// Combo box face: flat fill, frame lines and a small filled down triangle.
class ComboBoxDrawer : public StyleDrawer
{
public:
    explicit ComboBoxDrawer(const QProxyStyle* style);
    void drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// Group box: the platform's layout in the kit's text colour, framed by the kit.
class GroupBoxDrawer : public StyleDrawer
{
public:
    explicit GroupBoxDrawer(const QProxyStyle* style);
    void drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Spin box: flat fill, frame, up and down triangles and a separator line.
class SpinBoxDrawer : public StyleDrawer
{
public:
    explicit SpinBoxDrawer(const QProxyStyle* style);
    void drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Radio button: a round indicator with a dot, the label beside it.
class RadioButtonDrawer : public StyleDrawer
{
public:
    explicit RadioButtonDrawer(const QProxyStyle* style);
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Line edit: base fill and the kit's frame.
class LineEditDrawer : public StyleDrawer
{
public:
    explicit LineEditDrawer(const QProxyStyle* style);
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Plain push buttons keep the platform's look; the kit's own buttons paint themselves.
class PushButtonDrawer : public StyleDrawer
{
public:
    explicit PushButtonDrawer(const QProxyStyle* style);
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// Check box: a framed square with the tinted check mark, the label beside it.
class CheckBoxDrawer : public StyleDrawer
{
public:
    explicit CheckBoxDrawer(const QProxyStyle* style);
    void drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// Item views: the check mark of checkable items and the row wash of list widgets.
class ViewItemDrawer : public StyleDrawer
{
public:
    explicit ViewItemDrawer(const QProxyStyle* style);
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// The kit's one frame: four frame lines, in the focus colour while focused.
class FrameDrawer : public StyleDrawer
{
public:
    explicit FrameDrawer(const QProxyStyle* style);
    void drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

}  // namespace mstyle_impl
