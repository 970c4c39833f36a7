/*
 * Implements the kit's style by asking its registered drawers first and otherwise falling back to
 * a few built-in cases or to the wrapped style. Each draw call looks for the first drawer that
 * claims the element and runs it inside a guard that saves the painter, turns on antialiasing and
 * restores the painter afterwards. Slider metrics, sizes, sub-control rectangles and hit tests are
 * all worked out from the same design-pixel values, scaled to the widget's screen, so painting,
 * layout and mouse handling agree. Arrow primitives and three standard icons are rendered from
 * glyphs and recoloured from the kit palette.
 */
#include "pelux_gui/style/mstyle_impl.h"

#include "pelux_core/prime/build_conventions.h"
#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/icons/svg_icon.h"
#include "pelux_gui/style/input_drawers.h"
#include "pelux_gui/style/menu_tab_drawers.h"
#include "pelux_gui/style/style_drawer.h"

#include <qdrawutil.h>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace mstyle_impl {

namespace {

// Paints the drawer's element with antialiasing on, leaving the painter as it was.
class PainterGuard
{
public:
    // Only one of these exists per drawer call. It lives on the caller's stack, so the painter is
    // restored even when the drawer returns early.
    explicit PainterGuard(QPainter* painter)
        : m_painter(painter)
    {
        // save comes before the render hint, so the hint is undone by the restore in the
        // destructor.
        m_painter->save();
        m_painter->setRenderHint(QPainter::Antialiasing, true);
    }
    ~PainterGuard() { m_painter->restore(); }

    // Copying is disabled because a copy would call restore a second time on the same painter and
    // unbalance the save stack.
    PainterGuard(const PainterGuard&) = delete;
    PainterGuard& operator=(const PainterGuard&) = delete;

private:
    QPainter* m_painter;
};

// The value scaled to the widget's screen; as written without a widget.
int scaledForWidget(int value, const QWidget* widget)
{
    // Without a widget there is no screen to ask, so design values are used as they are. This
    // matches scalerOf, which falls back to a default scaler.
    return widget ? DpiScaler(widget).scaled(value) : value;
}

}  // namespace

MStyleImpl::MStyleImpl(QStyle* style)
    : MStyle(style)
{
    // The drawers are built in the constructor so that lookups made during the first paint already
    // find them.
    registerDrawers();
}

MStyleImpl::~MStyleImpl()
{
    // The style owns every drawer in the list and deletes them here. Clearing the list afterwards
    // leaves no dangling pointers while the base destructor runs.
    qDeleteAll(m_drawers);
    m_drawers.clear();
}

void MStyleImpl::registerDrawers()
{
    // Order matters because lookups return the first drawer that claims an element. If two drawers
    // list the same element, the one earlier in this list paints it. Each drawer gets this style
    // as its owner for wrappedStyle and baseStyle.
    m_drawers = {
        new ComboBoxDrawer(this),
        new GroupBoxDrawer(this),
        new SpinBoxDrawer(this),
        new RadioButtonDrawer(this),
        new LineEditDrawer(this),
        new PushButtonDrawer(this),
        new CheckBoxDrawer(this),
        new HeaderDrawer(this),
        new MenuBarDrawer(this),
        new MenuDrawer(this),
        new SliderDrawer(this),
        new ViewItemDrawer(this),
        new FrameDrawer(this),
        new TabBarDrawer(this),
        new TabWidgetDrawer(this),
    };
}

StyleDrawer* MStyleImpl::drawerForComplexControl(int control) const
{
    // This is a linear scan over the registered drawers. A null result sends the call on to the
    // built-in cases or to the wrapped style.
    const auto it = std::find_if(m_drawers.cbegin(), m_drawers.cend(),
                                 [control](const StyleDrawer* d) { return d->paintsComplexControl(control); });
    return it == m_drawers.cend() ? nullptr : *it;
}

StyleDrawer* MStyleImpl::drawerForControlElement(int element) const
{
    const auto it = std::find_if(m_drawers.cbegin(), m_drawers.cend(),
                                 [element](const StyleDrawer* d) { return d->paintsControlElement(element); });
    return it == m_drawers.cend() ? nullptr : *it;
}

StyleDrawer* MStyleImpl::drawerForPrimitiveElement(int element) const
{
    const auto it = std::find_if(m_drawers.cbegin(), m_drawers.cend(),
                                 [element](const StyleDrawer* d) { return d->paintsPrimitiveElement(element); });
    return it == m_drawers.cend() ? nullptr : *it;
}

void MStyleImpl::polish(QWidget* widget)
{
    // When the build does not follow Windows conventions, the native focus rectangle is turned off
    // for every polished widget. The base polish still runs afterwards.
    if constexpr (!prime::kWindowsConventions) {
        if (widget)
            widget->setAttribute(Qt::WA_MacShowFocusRect, false);
    }
    MStyle::polish(widget);
}

void MStyleImpl::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (const StyleDrawer* drawer = drawerForPrimitiveElement(element)) {
        // Only drawer paths get the guard. The built-in cases below paint on the caller's painter
        // state as it is.
        const PainterGuard guard(painter);
        drawer->drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
    case PE_PanelButtonBevel: {
        // The panel counts as pressed both while it is held down and while it is checked. It is
        // filled with the palette's Button brush, and the line width of 0 passes no separate
        // mid-line width to the shade panel.
        const bool sunken = option->state & (State_Sunken | State_On);
        const QBrush fill = option->palette.brush(QPalette::Button);
        qDrawShadePanel(painter, option->rect, option->palette, sunken, 0, &fill);
        return;
    }
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight:
    case PE_IndicatorArrowUp:
        // All four arrow directions share one routine, which picks the glyph and mirrors left and
        // right for right-to-left layouts.
        drawArrow(element, option, painter, widget);
        return;
    default:
        MStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
}

void MStyleImpl::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    if (const StyleDrawer* drawer = drawerForControlElement(element)) {
        const PainterGuard guard(painter);
        drawer->drawControl(element, option, painter, widget);
        return;
    }
    MStyle::drawControl(element, option, painter, widget);
}

void MStyleImpl::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const
{
    if (const StyleDrawer* drawer = drawerForComplexControl(control)) {
        const PainterGuard guard(painter);
        drawer->drawComplexControl(control, option, painter, widget);
        return;
    }
    MStyle::drawComplexControl(control, option, painter, widget);
}

void MStyleImpl::drawArrow(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const
{
    // In right-to-left layouts, left and right swap, so a Left arrow points toward the logical
    // start of the row.
    const bool rightToLeft = option->direction == Qt::RightToLeft;
    const SvgIcon* glyph = nullptr;
    switch (element) {
    case PE_IndicatorArrowDown:
        glyph = &Glyphs::arrowDown();
        break;
    case PE_IndicatorArrowUp:
        glyph = &Glyphs::arrowUp();
        break;
    case PE_IndicatorArrowLeft:
        glyph = rightToLeft ? &Glyphs::arrowRight() : &Glyphs::arrowLeft();
        break;
    case PE_IndicatorArrowRight:
        glyph = rightToLeft ? &Glyphs::arrowLeft() : &Glyphs::arrowRight();
        break;
    default:
        return;
    }

    const MPalette* palette = kitPaletteOf(widget);
    // The text level depends on state: 1 for normal, 5 for disabled, and 0 for hovered or pressed.
    // Disabled is checked first, so a disabled control that is hovered still gets 5.
    int level = 1;
    if (!(option->state & State_Enabled))
        level = 5;
    else if (option->state & (State_MouseOver | State_Sunken))
        level = 0;
    const QColor color = palette->text(level);

    const QRect& rect = option->rect;
    // The glyph is square, sized to the shorter side of the option rectangle. An empty or negative
    // side returns before anything is rendered.
    const int side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const double ratio = scalerOf(widget).devicePixelRatio;
    // The glyph is rendered at device resolution and tagged with the ratio so it draws at side
    // logical pixels. For example, a side of 12 at ratio 1.5 gives an 18 by 18 pixel image.
    const int pixels = roundHalfAwayFromZero(side * ratio);
    QImage image = glyph->toImage(QSize(pixels, pixels), Qt::KeepAspectRatio);
    image.setDevicePixelRatio(ratio);
    image = ColorFilter(0, 0, 0, color).filtered(image);

    // The square is centred in the rectangle. For a 20 by 12 rectangle the side is 12, so the
    // glyph's top-left corner is 4 pixels right of the rectangle's left edge and level with its
    // top.
    const QPointF topLeft(rect.left() + (rect.width() - side) / 2.0, rect.top() + (rect.height() - side) / 2.0);
    painter->drawImage(topLeft, image);
}

int MStyleImpl::sliderSpaceAvailable(const QStyleOption* option, const QWidget* widget) const
{
    // Any option that is not a slider gets a fixed 4 design pixels.
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!slider)
        return 4;
    const DpiScaler scaler = scalerOf(widget);
    int handle = 0;
    if (slider->tickPosition != QSlider::NoTicks) {
        // With tick marks the handle is a narrow pointer of 7 or 9 design pixels, the same length
        // subControlRect uses for SC_SliderHandle.
        handle = isMiniWidget(widget) ? 7 : 9;
    } else {
        handle = pixelMetric(PM_SliderControlThickness, option, widget);
        // pixelMetric returns a value already scaled for the widget, so it is unscaled here. That
        // keeps the whole result in design pixels, which the caller scales once.
        if (widget)
            handle = scaler.unscaled(handle);
    }
    // For example, a slider 100 design pixels wide with a normal round handle of 21 leaves 79.
    return scaler.unscaled(slider->rect.width()) - handle;
}

int MStyleImpl::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    int value = 0;
    switch (metric) {
    case PM_SliderThickness:
        // The values in this switch are in design pixels. Every case that breaks rather than
        // returns is scaled once at the end by scaledForWidget.
        value = isMiniWidget(widget) ? 3 : 4;
        break;
    case PM_SliderControlThickness:
        // The mini size is tested first. isSmallWidget also excludes mini widgets, so each widget
        // falls into exactly one of 14, 17 or 21.
        value = isMiniWidget(widget) ? 14 : (isSmallWidget(widget) ? 17 : 21);
        break;
    case PM_SliderLength:
        value = 32;
        break;
    case PM_SliderTickmarkOffset:
        value = 0;
        break;
    case PM_SliderSpaceAvailable:
        value = sliderSpaceAvailable(option, widget);
        if (value == -1)
            return MStyle::pixelMetric(metric, option, widget);
        break;
    case PM_SubMenuOverlap:
        value = 2;
        break;
    default:
        return MStyle::pixelMetric(metric, option, widget);
    }
    return scaledForWidget(value, widget);
}

QSize MStyleImpl::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                   const QWidget* widget) const
{
    switch (type) {
    case CT_MenuItem: {
        QSize size = MStyle::sizeFromContents(type, option, contentsSize, widget);
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            switch (item->menuItemType) {
            case QStyleOptionMenuItem::Normal:
            case QStyleOptionMenuItem::DefaultItem:
            case QStyleOptionMenuItem::SubMenu:
                // Normal, default and submenu items get 2 scaled pixels of extra room above and
                // below. Separators and any other item types keep the size the wrapped style gives
                // them.
                size.rheight() += 2 * scalerOf(widget).scaled(2);
                break;
            default:
                break;
            }
        }
        return size;
    }
    case CT_Slider:
        if (qobject_cast<const QSlider*>(widget)) {
            // The slider is made at least as wide and as tall as its handle, so the handle is
            // never clipped in either direction.
            const int thickness = pixelMetric(PM_SliderControlThickness, option, widget);
            return QSize(std::max(contentsSize.width(), thickness), std::max(contentsSize.height(), thickness));
        }
        break;
    default:
        break;
    }
    return MStyle::sizeFromContents(type, option, contentsSize, widget);
}

int MStyleImpl::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_Slider_AbsoluteSetButtons:
        // A left click jumps the handle straight to the clicked point, and a middle click pages
        // toward it.
        return Qt::LeftButton;
    case SH_Slider_PageSetButtons:
        return Qt::MiddleButton;
    case SH_Table_GridLineColor:
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
            // The widget carried in the option, such as the view being painted, takes precedence
            // over the one passed in. The colour is returned as its ARGB value packed in an int.
            const QWidget* owner = item->widget ? item->widget : widget;
            return static_cast<int>(MPalette::of(owner)->gridLine().rgba());
        }
        break;
    default:
        break;
    }
    return MStyle::styleHint(hint, option, widget, returnData);
}

QRect MStyleImpl::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                 const QWidget* widget) const
{
    if (control != CC_Slider)
        return MStyle::subControlRect(control, option, subControl, widget);

    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // A slider complex control without a slider option gets an empty rectangle rather than the
    // wrapped style's geometry.
    if (!slider)
        return QRect();

    const QRect& rect = slider->rect;
    const bool horizontal = slider->orientation == Qt::Horizontal;
    switch (subControl) {
    case SC_SliderGroove: {
        // The groove is a strip PM_SliderThickness thick, centred across the slider and running
        // its full length.
        const int t = pixelMetric(PM_SliderThickness, option, widget);
        if (horizontal)
            return QRect(rect.left(), rect.top() + (rect.height() - t) / 2, rect.width(), t);
        return QRect(rect.left() + (rect.width() - t) / 2, rect.top(), t, rect.height());
    }
    case SC_SliderHandle: {
        const int thickness = pixelMetric(PM_SliderControlThickness, option, widget);
        int length = thickness;
        if (slider->tickPosition != QSlider::NoTicks)
            length = scalerOf(widget).scaled(isMiniWidget(widget) ? 7 : 9);
        // The handle's leading edge can travel over the track length less the handle length. For
        // example, a 200-pixel-wide slider with a 21-pixel handle gives a span of 179, and
        // sliderPositionFromValue maps the value into 0 to 179, reversing the direction when
        // upsideDown is set.
        const int span = (horizontal ? rect.width() : rect.height()) - length;
        const int position = QStyle::sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderValue,
                                                             span, slider->upsideDown);
        if (horizontal)
            return QRect(rect.left() + position, rect.top() + (rect.height() - thickness) / 2, length, thickness);
        return QRect(rect.left() + (rect.width() - thickness) / 2, rect.top() + position, thickness, length);
    }
    case SC_SliderTickmarks: {
        const int thickness = pixelMetric(PM_SliderControlThickness, option, widget);
        if (horizontal) {
            // The tick area is the slider rectangle trimmed across its width to the handle
            // thickness. For a 30-pixel-high horizontal slider with a 21-pixel handle, the inset
            // is 4 at the top and at the bottom.
            const int inset = (rect.height() - thickness) / 2;
            return rect.adjusted(0, inset, 0, -inset);
        }
        const int inset = (rect.width() - thickness) / 2;
        return rect.adjusted(inset, 0, -inset, 0);
    }
    default:
        return MStyle::subControlRect(control, option, subControl, widget);
    }
}

QStyle::SubControl MStyleImpl::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                     const QPoint& pos, const QWidget* widget) const
{
    if (control != CC_Slider)
        return MStyle::hitTestComplexControl(control, option, pos, widget);
    // The handle is tested first, so a point over both the handle and the groove picks the handle.
    for (const SubControl subControl : {SC_SliderHandle, SC_SliderGroove, SC_SliderTickmarks}) {
        if (subControlRect(control, option, subControl, widget).contains(pos))
            return subControl;
    }
    return SC_None;
}

QRect MStyleImpl::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_TabBarTabRightButton) {
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
            const int margin = scalerOf(widget).scaled(5);
            const QSize size = tab->rightButtonSize;
            const QRect& rect = tab->rect;
            // QRect::right() is one less than left plus width, hence the +1. For a tab at x 0 that
            // is 100 wide, with a margin of 5 and a 16-pixel button, the button covers 79 to 94
            // and leaves 95 to 99 free.
            return QRect(rect.right() - margin - size.width() + 1, rect.top() + (rect.height() - size.height()) / 2,
                         size.width(), size.height());
        }
    }
    return MStyle::subElementRect(element, option, widget);
}

QIcon MStyleImpl::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    const SvgIcon* glyph = nullptr;
    switch (standardIcon) {
    case SP_ArrowLeft:
        glyph = &Glyphs::arrowLeft();
        break;
    case SP_ArrowRight:
        glyph = &Glyphs::arrowRight();
        break;
    case SP_LineEditClearButton:
        glyph = &Glyphs::windowClose();
        break;
    default:
        return MStyle::standardIcon(standardIcon, option, widget);
    }

    // The glyph is rendered once at 32 by 32 design units for the widget's scaler. A null image
    // falls back to the wrapped style's icon.
    const QImage image = glyph->toDeviceImage(QSizeF(32, 32), scalerOf(widget), Qt::KeepAspectRatio);
    if (image.isNull())
        return MStyle::standardIcon(standardIcon, option, widget);

    const MPalette* palette = kitPaletteOf(widget);
    // Under Windows conventions a hovered icon in the off state uses text level 0. Otherwise it
    // keeps the normal level 1.
    const QColor activeOffTint = prime::kWindowsConventions ? palette->text(0) : palette->text(1);
    struct Variant
    {
        QIcon::Mode mode;
        QIcon::State state;
        QColor tint;
        QColor background;
    };
    // There are six variants, one for each of the three modes in each of the two states. The On
    // state of Normal and Active gets an accent tint on a level-5 background, while every Off
    // variant is drawn on transparency.
    const Variant variants[] = {
        {QIcon::Normal, QIcon::Off, palette->text(1), Qt::transparent},
        {QIcon::Normal, QIcon::On, palette->accent(), palette->text(5)},
        {QIcon::Active, QIcon::Off, activeOffTint, Qt::transparent},
        {QIcon::Active, QIcon::On, palette->accent(), palette->text(5)},
        {QIcon::Disabled, QIcon::Off, palette->text(5), Qt::transparent},
        {QIcon::Disabled, QIcon::On, palette->text(5), Qt::transparent},
    };

    QIcon icon;
    for (const Variant& variant : variants) {
        QPixmap pixmap(image.size());
        // Same ratio as the glyph image, so the glyph covers the whole pixmap.
        pixmap.setDevicePixelRatio(image.devicePixelRatio());
        // The background is filled before the glyph is drawn, so the glyph is composited over it.
        pixmap.fill(variant.background);
        QPainter painter(&pixmap);
        painter.drawImage(QPoint(0, 0), ColorFilter(0, 0, 0, variant.tint).filtered(image));
        // The painter is ended before addPixmap, so the pixmap handed to the icon is finished.
        painter.end();
        icon.addPixmap(pixmap, variant.mode, variant.state);
    }
    return icon;
}

}  // namespace mstyle_impl
