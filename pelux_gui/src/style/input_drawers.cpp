/*
 * Style drawers for the kit's input controls: each constructor registers the complex controls,
 * control elements and primitives it takes over, and each draw call paints them in the kit palette
 * from kitPaletteOf. Most draw flat fills and triangles themselves, ask baseStyle() for PE_Frame
 * and indicators, and hand the rest to wrappedStyle(), often with a copied option whose rect,
 * state or palette is changed. A single check-mark icon, loaded on first use, is tinted per call
 * for check boxes and item-view checks. Viewport changes place frame lines on sub-rectangles and
 * are undone with save and restore, except in the group-box primitive.
 */
#include "pelux_gui/style/input_drawers.h"

#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/svg_icon.h"
#include "pelux_gui/style/mstyle.h"

#include <QAbstractSpinBox>
#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPolygon>
#include <QStyleOption>

// The check-mark bundle is registered by its static initialiser as well; registering
// it again on first use keeps the mark available to code that runs before that.
static void registerCheckMarkResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this helper sits at file
    // scope.
    Q_INIT_RESOURCE(mstyle_impl);
}

namespace mstyle_impl {

namespace {

// The area with both pairs of sides moved inwards so that a box of `box` size stays,
// centred.
QRect centredBox(const QRect& area, const QSize& box)
{
    // Integer halving: an area 21 wide with a box 8 wide gives dx = 6 and a result 9 wide, so an
    // odd difference leaves the box one pixel larger; a box larger than the area gives a negative
    // dx and grows the area instead.
    const int dx = (area.width() - box.width()) / 2;
    const int dy = (area.height() - box.height()) / 2;
    return area.adjusted(dx, dy, -dx, -dy);
}

// The light accent wash on a hovered control, the base colour otherwise.
QColor fillColor(const MPalette* palette, const QStyleOption* option, bool hovered)
{
    // Callers pass hovered only for enabled controls; otherwise the Base colour of the group
    // enabledGroup picks for the option is used.
    return hovered ? palette->focusFrame() : palette->palette().color(enabledGroup(option), QPalette::Base);
}

int centreX(const QRect& box)
{
    // QRect's right() is left + width - 1, hence the + 1: left 10 and right 17 (width 8) give 10 +
    // 8 / 2 = 14.
    return box.left() + (box.right() - box.left() + 1) / 2;
}

void fillTriangle(QPainter* painter, const QPoint& a, const QPoint& b, const QPoint& c, const QColor& color)
{
    // No pen, so the triangle's edges are not stroked past its three points; the pen and brush
    // stay set after the call.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(color));
    const QPoint points[] = {a, b, c};
    painter->drawPolygon(points, 3);
}

// The tinted check mark rendered for a rectangle of the given logical size.
QImage tintedCheckMark(const QSize& size, double ratio, const QColor& color)
{
    // Rendered at device size for sharpness and tagged with the ratio, so drawing it at a logical
    // point covers the logical size; KeepAspectRatio may leave one side shorter, before
    // ColorFilter tints it.
    QImage image = checkMarkIcon().toImage(deviceSize(size, ratio),
                                           Qt::KeepAspectRatio);
    image.setDevicePixelRatio(ratio);
    return ColorFilter(0, 0, 0, color).filtered(image);
}

// Frame lines of the kit style around `rect`.
void drawFrameAround(const QStyle* style, const QRect& rect, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget)
{
    painter->save();
    // The frame primitive draws through a viewport set to rect; save and restore give the caller
    // its viewport back.
    painter->setViewport(rect);
    style->drawPrimitive(QStyle::PE_Frame, option, painter, widget);
    painter->restore();
}

// Indicator at the left, label beside it: the common layout of radio buttons and
// check boxes.
void drawIndicatorAndLabel(const QStyle* style, QStyle::PrimitiveElement indicator, QStyle::ControlElement label,
                           const QStyleOption* option, QPainter* painter, const QWidget* widget)
{
    // Nothing is drawn unless the option is a button option.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button)
        return;
    const DpiScaler scaler = scalerOf(widget);
    QStyleOptionButton copy(*button);
    const QRect& rect = button->rect;
    // The indicator is 14 x 14 in 96-dpi units, centred vertically: at a scale of 1, a 30-high
    // button places it (30 - 14) / 2 = 8 below the top.
    const QSize indicatorSize = scaler.scaled(QSize(14, 14));
    copy.rect = QRect(QPoint(rect.left(), rect.top() + (rect.height() - indicatorSize.height()) / 2), indicatorSize);
    style->drawPrimitive(indicator, &copy, painter, widget);

    // The label starts 4 units right of the indicator and runs to the button's bottom-right, drawn
    // with the kit palette rather than the widget's.
    copy.rect = QRect(QPoint(rect.left() + indicatorSize.width() + scaler.scaled(4), rect.top()), rect.bottomRight());
    copy.palette = kitPaletteOf(widget)->palette();
    // setBrush without a group sets every group, so the label shows the disabled text colour
    // whichever group its drawer reads.
    if (!(button->state & QStyle::State_Enabled)) {
        const QColor disabledText = copy.palette.color(QPalette::Disabled, QPalette::WindowText);
        copy.palette.setBrush(QPalette::WindowText, QBrush(disabledText));
    }
    style->drawControl(label, &copy, painter, widget);
}

}  // namespace

const SvgIcon& checkMarkIcon()
{
    // A function-local static is initialised once, thread-safely, with the resources registered
    // just before the first load.
    static const SvgIcon icon = [] {
        registerCheckMarkResources();
        SvgIcon loaded;
        loaded.load(QStringLiteral(":/mstyle_impl/check-mark.svg"));
        return loaded;
    }();
    return icon;
}

// --- Combo box ---------------------------------------------------------------------

ComboBoxDrawer::ComboBoxDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addComplexControl(QStyle::CC_ComboBox);
    addControlElement(QStyle::CE_ComboBoxLabel);
}

void ComboBoxDrawer::drawComplexControl(QStyle::ComplexControl, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    const MPalette* palette = kitPaletteOf(widget);
    // Hover shows only on enabled combo boxes, so a disabled one keeps the Base fill under the
    // cursor.
    const bool hovered = (option->state & QStyle::State_MouseOver) && (option->state & QStyle::State_Enabled);
    painter->fillRect(option->rect, fillColor(palette, option, hovered));

    // The frame lines go over the fill, before the arrow.
    baseStyle()->drawPrimitive(QStyle::PE_Frame, option, painter, widget);

    const QRect area = wrappedStyle()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxArrow, widget);
    // An 8 x 8 box centred in the arrow sub-control; the triangle points down, apex at its bottom
    // centre and base along its top edge.
    const QRect box = centredBox(area, scalerOf(widget).scaled(QSize(8, 8)));
    fillTriangle(painter, QPoint(centreX(box), box.bottom()), box.topLeft(), box.topRight(), palette->text(2));
}

void ComboBoxDrawer::drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // The kit shows focus through the frame colour, not on the label.
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
        // The option is copied as a combo-box option so its text and icon reach the wrapped style,
        // which a plain QStyleOption copy would drop; the caller's option stays untouched.
        QStyleOptionComboBox copy(*combo);
        copy.state &= ~QStyle::State_HasFocus;
        wrappedStyle()->drawControl(element, &copy, painter, widget);
        return;
    }
    // Any other option type is copied as a plain option with focus cleared the same way.
    QStyleOption copy(*option);
    copy.state &= ~QStyle::State_HasFocus;
    wrappedStyle()->drawControl(element, &copy, painter, widget);
}

// --- Group box ---------------------------------------------------------------------

GroupBoxDrawer::GroupBoxDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addComplexControl(QStyle::CC_GroupBox);
    addPrimitiveElement(QStyle::PE_FrameGroupBox);
}

void GroupBoxDrawer::drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const
{
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!group)
        return;
    QStyleOptionGroupBox copy(*group);
    // Only the title colour changes: the kit's Text for the option's group replaces the colour the
    // group box would bring.
    copy.textColor = kitPaletteOf(widget)->palette().color(enabledGroup(option), QPalette::Text);
    wrappedStyle()->drawComplexControl(control, &copy, painter, widget);
}

void GroupBoxDrawer::drawPrimitive(QStyle::PrimitiveElement, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    // Maps the painter's viewport onto the frame rectangle so the plain frame lines are laid on
    // it.
    painter->setViewport(option->rect);
    baseStyle()->drawPrimitive(QStyle::PE_Frame, option, painter, widget);
}

// --- Spin box ----------------------------------------------------------------------

SpinBoxDrawer::SpinBoxDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addComplexControl(QStyle::CC_SpinBox);
    addPrimitiveElement(QStyle::PE_IndicatorSpinUp);
    addPrimitiveElement(QStyle::PE_IndicatorSpinDown);
}

void SpinBoxDrawer::drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const
{
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    if (!spin)
        return;
    const MPalette* palette = kitPaletteOf(widget);
    painter->setPen(Qt::NoPen);
    // The whole control is filled with Base first, so frame, buttons and separator all draw on top
    // of it.
    painter->fillRect(spin->rect, palette->palette().color(enabledGroup(option), QPalette::Base));

    if (spin->frame) {
        painter->save();
        // The frame is laid on the frame sub-control the wrapped style reports, only when the
        // option asks for a frame.
        painter->setViewport(wrappedStyle()->subControlRect(control, spin, QStyle::SC_SpinBoxFrame, widget));
        baseStyle()->drawPrimitive(QStyle::PE_Frame, spin, painter, widget);
        painter->restore();
    }

    // Without buttons there are no indicators and no separator, only fill and frame.
    if (spin->buttonSymbols == QAbstractSpinBox::NoButtons)
        return;

    // PlusMinus symbols ask for plus and minus indicators; every other setting uses the up and
    // down triangles.
    const bool plusMinus = spin->buttonSymbols == QAbstractSpinBox::PlusMinus;
    const QRect up = wrappedStyle()->subControlRect(control, spin, QStyle::SC_SpinBoxUp, widget);
    const QRect down = wrappedStyle()->subControlRect(control, spin, QStyle::SC_SpinBoxDown, widget);
    QStyleOptionSpinBox copy(*spin);
    copy.rect = up;
    baseStyle()->drawPrimitive(plusMinus ? QStyle::PE_IndicatorSpinPlus : QStyle::PE_IndicatorSpinUp, &copy, painter,
                               widget);
    copy.rect = down;
    baseStyle()->drawPrimitive(plusMinus ? QStyle::PE_IndicatorSpinMinus : QStyle::PE_IndicatorSpinDown, &copy,
                               painter, widget);

    // One line between the buttons and the text.
    painter->save();
    // The viewport spans from the up button's left edge to the box's bottom-right, so the edge
    // line lands on the border between the button column and the text.
    painter->setViewport(QRect(QPoint(up.left(), spin->rect.top()), spin->rect.bottomRight()));
    drawEdgeLines(palette->frameColor(), 2, painter);
    painter->restore();
}

void SpinBoxDrawer::drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    const MPalette* palette = kitPaletteOf(widget);
    const QRect& rect = option->rect;
    // Each button lights up under the cursor on its own, which the option's state
    // cannot tell.
    const bool hovered = widget && rect.contains(widget->mapFromGlobal(QCursor::pos()));
    // Each button is filled on its own, with the focus wash only when the cursor is over that
    // button's rectangle.
    painter->fillRect(rect, fillColor(palette, option, hovered));

    // A 7 x 4 triangle box: at a scale of 1, a 16 x 10 button at the origin gives dx 4 and dy 3, a
    // box 8 x 4 from (4, 3), and an apex x of 8.
    const QRect box = centredBox(rect, scalerOf(widget).scaled(QSize(7, 4)));
    const int cx = centreX(box);
    if (element == QStyle::PE_IndicatorSpinUp)
        fillTriangle(painter, QPoint(cx, box.top()), box.bottomLeft(), box.bottomRight(), palette->text(1));
    else
        fillTriangle(painter, QPoint(cx, box.bottom()), box.topLeft(), box.topRight(), palette->text(1));
}

// --- Radio button ------------------------------------------------------------------

RadioButtonDrawer::RadioButtonDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addControlElement(QStyle::CE_RadioButton);
    addPrimitiveElement(QStyle::PE_IndicatorRadioButton);
}

void RadioButtonDrawer::drawControl(QStyle::ControlElement, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    // Radio and check buttons share one layout, differing only in the indicator and label elements
    // passed.
    drawIndicatorAndLabel(baseStyle(), QStyle::PE_IndicatorRadioButton, QStyle::CE_RadioButtonLabel, option, painter,
                          widget);
}

void RadioButtonDrawer::drawPrimitive(QStyle::PrimitiveElement, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    const MPalette* palette = kitPaletteOf(widget);
    // One device pixel in logical units, used both as pen width and inset so the stroke stays
    // inside the rect: at ratio 2, w is 0.5.
    const qreal w = 1.0 / painter->device()->devicePixelRatio();
    const QRectF circle(option->rect.left() + w, option->rect.top() + w, option->rect.width() - 2 * w,
                        option->rect.height() - 2 * w);
    QPen pen;
    pen.setWidthF(w);

    // In a menu only the dot shows, on the item's own background.
    if (!qobject_cast<const QMenu*>(widget)) {
        pen.setColor(palette->frameColor());
        painter->setPen(pen);
        painter->setBrush(palette->background(0));
        painter->drawEllipse(circle);
        // The hover pass refills the circle with the focus wash under a transparent pen, so the
        // outline from the first pass survives.
        if (option->state & QStyle::State_MouseOver) {
            pen.setColor(Qt::transparent);
            painter->setPen(pen);
            painter->setBrush(palette->focusFrame());
            painter->drawEllipse(circle);
        }
    }

    // The dot is half the circle's size, centred: a 12-wide circle gives a 6-wide dot starting 3
    // in, dark text when enabled and text shade 2 when not.
    if (option->state & QStyle::State_On) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette->text((option->state & QStyle::State_Enabled) ? 0 : 2));
        painter->drawEllipse(QRectF(circle.left() + circle.width() / 4, circle.top() + circle.height() / 4,
                                    circle.width() / 2, circle.height() / 2));
    }
}

// --- Line edit ---------------------------------------------------------------------

LineEditDrawer::LineEditDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addPrimitiveElement(QStyle::PE_PanelLineEdit);
    addPrimitiveElement(QStyle::PE_FrameLineEdit);
}

void LineEditDrawer::drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    if (element == QStyle::PE_PanelLineEdit) {
        // Without a widget the option carries the palette to use.
        const QPalette& palette = widget ? widget->palette() : option->palette;
        painter->fillRect(option->rect, palette.color(enabledGroup(option), QPalette::Base));
        // The panel fill is followed by a request for the frame element, which this drawer also
        // registers.
        baseStyle()->drawPrimitive(QStyle::PE_FrameLineEdit, option, painter, widget);
        return;
    }
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // Frameless line edits (line width 0) and options that are not frame options get no frame.
    if (frame && frame->lineWidth > 0)
        baseStyle()->drawPrimitive(QStyle::PE_Frame, option, painter, widget);
}

// --- Push button -------------------------------------------------------------------

PushButtonDrawer::PushButtonDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addControlElement(QStyle::CE_PushButton);
}

void PushButtonDrawer::drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    // The element goes to the wrapped style as is, with no kit drawing.
    wrappedStyle()->drawControl(element, option, painter, widget);
}

// --- Check box ---------------------------------------------------------------------

CheckBoxDrawer::CheckBoxDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addControlElement(QStyle::CE_CheckBox);
    addPrimitiveElement(QStyle::PE_IndicatorCheckBox);
}

void CheckBoxDrawer::drawControl(QStyle::ControlElement, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    drawIndicatorAndLabel(baseStyle(), QStyle::PE_IndicatorCheckBox, QStyle::CE_CheckBoxLabel, option, painter,
                          widget);
}

void CheckBoxDrawer::drawPrimitive(QStyle::PrimitiveElement, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const MPalette* palette = kitPaletteOf(widget);
    const bool enabled = option->state & QStyle::State_Enabled;
    // In a menu only the mark shows, on the item's own background.
    if (!qobject_cast<const QMenu*>(widget)) {
        // Hover shows only on enabled boxes.
        const bool hovered = (option->state & QStyle::State_MouseOver) && enabled;
        painter->fillRect(option->rect, fillColor(palette, option, hovered));
        drawFrameAround(baseStyle(), option->rect, option, painter, widget);
    }
    if (option->state & QStyle::State_On) {
        // The mark is tinted dark when enabled and with text shade 2 when not, and drawn from the
        // rect's top-left without centring.
        const QImage mark =
            tintedCheckMark(option->rect.size(), scalerOf(widget).devicePixelRatio, palette->text(enabled ? 0 : 2));
        painter->drawImage(option->rect.topLeft(), mark);
    }
}

// --- Item views --------------------------------------------------------------------

ViewItemDrawer::ViewItemDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addPrimitiveElement(QStyle::PE_IndicatorItemViewItemCheck);
    addPrimitiveElement(QStyle::PE_PanelItemViewItem);
}

void ViewItemDrawer::drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    if (element == QStyle::PE_IndicatorItemViewItemCheck) {
        // An unchecked item shows nothing: no empty box is drawn.
        if (!(option->state & QStyle::State_On))
            return;
        const double ratio = DpiScaler(painter->device()).devicePixelRatio;
        // The image is rendered square from the rect's height in device pixels: 16 high at ratio
        // 1.5 gives 24.
        const int side = roundHalfAwayFromZero(option->rect.height() * ratio);
        QImage image = checkMarkIcon().toImage(QSize(side, side), Qt::KeepAspectRatio);
        const bool selected = option->state & QStyle::State_Selected;
        const QColor color = option->palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        {
            QPainter tint(&image);
            // SourceIn paints the colour only where the mark has alpha, keeping its antialiased
            // edges; HighlightedText keeps it readable on a selected row.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.setPen(Qt::NoPen);
            tint.setBrush(color);
            tint.drawRect(image.rect());
        }
        image.setDevicePixelRatio(ratio);

        // The previous clip state is put back exactly: its region when there was one, otherwise
        // clipping is turned off.
        const bool hadClipping = painter->hasClipping();
        const QRegion savedClip = painter->clipRegion();
        painter->setClipRect(option->rect);
        painter->drawImage(QRectF(option->rect), image, QRectF(image.rect()));
        if (hadClipping)
            painter->setClipRegion(savedClip);
        else
            painter->setClipping(false);
        return;
    }

    const bool enabled = option->state & QStyle::State_Enabled;
    const bool hovered = option->state & QStyle::State_MouseOver;
    const bool selected = option->state & QStyle::State_Selected;
    // Only list widgets get the kit's wash, and only when enabled and hovered or selected; all
    // other views and states go to the wrapped style.
    if (qobject_cast<const QListWidget*>(widget) && enabled && (hovered || selected)) {
        const MPalette* palette = kitPaletteOf(widget);
        QColor fill = palette->focusFrame();
        if (selected) {
            fill = palette->accent();
            // On light palettes the accent is made partly transparent (alpha 152 of 255); dark
            // palettes use it opaque.
            if (!palette->isDark())
                fill.setAlpha(152);
        }
        painter->fillRect(option->rect, fill);
        return;
    }
    wrappedStyle()->drawPrimitive(element, option, painter, widget);
}

// --- Frame -------------------------------------------------------------------------

FrameDrawer::FrameDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addPrimitiveElement(QStyle::PE_Frame);
}

void FrameDrawer::drawPrimitive(QStyle::PrimitiveElement, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    const MPalette* palette = kitPaletteOf(widget);
    // A read-only control keeps the plain frame colour even while it has focus.
    const bool focused = (option->state & QStyle::State_HasFocus) && !(option->state & QStyle::State_ReadOnly);
    drawEdgeLines(focused ? palette->focusFrame() : palette->frameColor(), painter);
}

}  // namespace mstyle_impl
