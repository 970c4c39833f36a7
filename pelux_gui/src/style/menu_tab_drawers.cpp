/*
 * Paints item-view headers, menu bars, menus, sliders, tab bars and tab-widget frames for a proxy
 * style. Each drawer's constructor registers the control, primitive or complex-control elements it
 * handles, and its draw methods then paint them using the kit palette from kitPaletteOf(widget)
 * and the DPI scaling from scalerOf(widget). Some cases are passed back to wrappedStyle() or
 * baseStyle(): vertical headers, header labels, check marks and tab labels. Hairlines go through
 * drawEdgeLines, which frames the painter's current viewport, so callers first point the viewport
 * at the target rectangle. Edge masks use 1 for top, 2 for left, 4 for right and 8 for bottom.
 */
#include "pelux_gui/style/menu_tab_drawers.h"

#include "pelux_core/prime/build_conventions.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/style/mstyle.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QSlider>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

namespace mstyle_impl {

namespace {

// Frame lines on some edges of `rect`.
void drawEdgeLinesAround(const QColor& color, int edges, const QRect& rect, QPainter* painter)
{
    // drawEdgeLines frames whatever the viewport is, so the viewport is pointed at rect. The
    // save/restore pair keeps that change from leaking to the caller.
    painter->save();
    painter->setViewport(rect);
    drawEdgeLines(color, edges, painter);
    painter->restore();
}

// An odd length, so that a chevron or arrow has a middle pixel.
int oddCeil(double v)
{
    // Rounding up and then setting the lowest bit gives an odd result. For example, 7.0 gives 7,
    // 8.4 gives 9, and an exact 10.0 becomes 11.
    return static_cast<int>(std::ceil(v)) | 1;
}

// A disabled item is never hot, even while hovered or selected.
bool isHot(const QStyleOption* option)
{
    return (option->state & QStyle::State_Enabled)
           && (option->state & (QStyle::State_MouseOver | QStyle::State_Selected));
}

}  // namespace

// --- Header ------------------------------------------------------------------------

HeaderDrawer::HeaderDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    // The empty area is always handled here. Whole headers, sections and sort arrows are
    // registered only when Windows conventions apply.
    addControlElement(QStyle::CE_HeaderEmptyArea);
    if constexpr (prime::kWindowsConventions) {
        addControlElement(QStyle::CE_Header);
        addControlElement(QStyle::CE_HeaderSection);
        addPrimitiveElement(QStyle::PE_IndicatorHeaderArrow);
    }
}

void HeaderDrawer::drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    // Any option that is not a header option paints nothing.
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (!header)
        return;

    switch (element) {
    case QStyle::CE_Header: {
        if (header->orientation == Qt::Vertical) {
            wrappedStyle()->drawControl(element, option, painter, widget);
            return;
        }
        // setClipRect replaces the caller's clip. The old clip is restored afterwards, or clipping
        // is switched off if there was none, so the caller's painter state is unchanged.
        const bool hadClipping = painter->hasClipping();
        const QRegion savedClip = painter->clipRegion();
        painter->setClipRect(header->rect, Qt::ReplaceClip);

        // The background goes through this drawer's own CE_HeaderSection case. The label is drawn
        // by the wrapped style inside its SE_HeaderLabel rectangle and is skipped when that
        // rectangle is empty.
        drawControl(QStyle::CE_HeaderSection, option, painter, widget);
        QStyleOptionHeader copy(*header);
        copy.rect = wrappedStyle()->subElementRect(QStyle::SE_HeaderLabel, option, widget);
        if (copy.rect.isValid())
            wrappedStyle()->drawControl(QStyle::CE_HeaderLabel, &copy, painter, widget);
        // The same copy is reused with the arrow rectangle and sent through this drawer's own
        // drawPrimitive, so the sort chevron below is used.
        if (header->sortIndicator != QStyleOptionHeader::None) {
            copy.rect = wrappedStyle()->subElementRect(QStyle::SE_HeaderArrow, option, widget);
            drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &copy, painter, widget);
        }

        if (hadClipping)
            painter->setClipRegion(savedClip, Qt::ReplaceClip);
        else
            painter->setClipping(false);
        return;
    }
    case QStyle::CE_HeaderSection: {
        const MPalette* palette = kitPaletteOf(widget);
        // A pressed section gets the focus-frame colour at half brightness (darker(200)), and a
        // hovered section gets it unchanged. An idle section gets Base with grid lines on its
        // right (4) and bottom (8) edges only.
        if (header->state & QStyle::State_Sunken) {
            painter->fillRect(header->rect, palette->focusFrame().darker(200));
        } else if (header->state & QStyle::State_MouseOver) {
            painter->fillRect(header->rect, palette->focusFrame());
        } else {
            painter->fillRect(header->rect, header->palette.color(QPalette::Base));
            drawEdgeLinesAround(palette->gridLine(), 4 | 8, header->rect, painter);
        }
        return;
    }
    // Only the header option's Base brush is used here; the edge lines are not drawn.
    case QStyle::CE_HeaderEmptyArea:
        painter->fillRect(header->rect, header->palette.brush(QPalette::Base));
        return;
    default:
        return;
    }
}

void HeaderDrawer::drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (!header)
        return;
    // Vertical headers keep the wrapped style's arrow, so the chevron geometry below assumes a
    // horizontal section.
    if (header->orientation == Qt::Vertical) {
        wrappedStyle()->drawPrimitive(element, option, painter, widget);
        return;
    }

    // b is the chevron width, forced odd so the apex has a middle pixel. half is its height, and e
    // is the gap below the section top. At scale 1 with a section at x 0 and width 100: b=7,
    // half=3, e=2, and left=46, so the chevron spans x 46..52 with its apex at x 49.
    const DpiScaler scaler = scalerOf(widget);
    const int b = oddCeil(scaler.scaled(7.0));
    const int half = b / 2;
    const int e = static_cast<int>(std::ceil(scaler.scaled(2.0)));
    const int left = header->rect.left() + (header->rect.width() - b) / 2;
    const int top = header->rect.top() + e;

    QPoint points[3];
    int g = 0;
    // SortUp puts the apex at the bottom, and g=-1 later lifts the inner stroke's apex upwards.
    // SortDown puts the apex at the top, and g=1 moves it down. In both cases the second stroke
    // sits inside the V. With no sort indicator, nothing is drawn.
    switch (header->sortIndicator) {
    case QStyleOptionHeader::SortUp:
        points[0] = QPoint(left, top);
        points[1] = QPoint(left + half, top + half);
        points[2] = QPoint(left + b - 1, top);
        g = -1;
        break;
    case QStyleOptionHeader::SortDown:
        points[0] = QPoint(left, top + half);
        points[1] = QPoint(left + half, top);
        points[2] = QPoint(left + b - 1, top + half);
        g = 1;
        break;
    default:
        return;
    }

    const MPalette* palette = kitPaletteOf(widget);
    const QPen savedPen = painter->pen();
    // Antialiasing is turned off so the one-pixel polylines land on whole pixels. The previous pen
    // and hint are put back at the end rather than through save/restore.
    const bool savedAntialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The outer stroke uses palette level text(1), and the inner stroke below uses text(2).
    QPen pen(QBrush(palette->text(1)), 1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter->setPen(pen);
    painter->drawPolyline(points, 3);

    // A second, lighter stroke on the inner side thickens the chevron.
    points[0].rx() += 1;
    // The ends move one pixel inwards and the apex moves one pixel towards the inside of the V, by
    // g, which was set per direction above.
    points[1].ry() += g;
    points[2].rx() -= 1;
    pen.setColor(palette->text(2));
    painter->setPen(pen);
    painter->drawPolyline(points, 3);

    painter->setPen(savedPen);
    painter->setRenderHint(QPainter::Antialiasing, savedAntialiasing);
}

// --- Menu bar ----------------------------------------------------------------------

MenuBarDrawer::MenuBarDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addControlElement(QStyle::CE_MenuBarEmptyArea);
    addControlElement(QStyle::CE_MenuBarItem);
}

void MenuBarDrawer::drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    // The empty area is filled with Base, and a hairline is drawn along the bottom (mask 8) of the
    // painter's current viewport.
    const MPalette* palette = kitPaletteOf(widget);
    if (element == QStyle::CE_MenuBarEmptyArea) {
        painter->fillRect(option->rect, palette->palette().color(QPalette::Base));
        drawEdgeLines(palette->hairline(), 8, painter);
        return;
    }

    // Only menu-item options are painted as bar items; any other option paints nothing.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return;
    // A hot item gets the accent colour with white text. Otherwise the item gets Base, with text
    // level 0 when enabled and level 3 when disabled.
    const bool hot = isHot(item);
    QColor background = palette->accent();
    QColor text = Qt::white;
    if (!hot) {
        background = palette->palette().color(QPalette::Base);
        text = palette->text((item->state & QStyle::State_Enabled) ? 0 : 3);
    }
    painter->setClipRect(item->rect, Qt::ReplaceClip);
    painter->fillRect(item->rect, background);
    // The viewport is the whole bar: the line runs along its bottom, clipped to the item.
    drawEdgeLines(palette->hairline(), 8, painter);
    painter->setPen(text);
    // The title is centred in the item rectangle, with no extra margins.
    painter->drawText(item->rect, Qt::AlignCenter, item->text);
}

// --- Menu --------------------------------------------------------------------------

MenuDrawer::MenuDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addControlElement(QStyle::CE_MenuItem);
    addControlElement(QStyle::CE_MenuEmptyArea);
    addPrimitiveElement(QStyle::PE_PanelMenu);
    addPrimitiveElement(QStyle::PE_FrameMenu);
}

void MenuDrawer::drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const MPalette* palette = kitPaletteOf(widget);
    // The menu frame is a hairline on all four edges of the current viewport. The other registered
    // primitive, PE_PanelMenu, falls through to a plain Window fill.
    if (element == QStyle::PE_FrameMenu) {
        drawEdgeLines(palette->hairline(), painter);
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(option->rect, palette->palette().color(QPalette::Window));
}

void MenuDrawer::drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    if (element != QStyle::CE_MenuItem)
        return;  // the empty area stays as the panel painted it
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return;

    const MPalette* kit = kitPaletteOf(widget);
    const QPalette& pal = kit->palette();
    const DpiScaler scaler = scalerOf(widget);
    const QRect& rect = item->rect;

    // A separator is one device pixel thick (1/devicePixelRatio) and placed at the item's vertical
    // middle. For example, top 10 and bottom 19 give y=14.
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(QBrush(kit->gridLine()), 1.0 / scaler.devicePixelRatio));
        const int y = (rect.top() + rect.bottom()) / 2;
        painter->drawLine(QLineF(rect.left(), y, rect.right(), y));
        return;
    }
    // Any other menu item type paints nothing.
    if (item->menuItemType != QStyleOptionMenuItem::Normal && item->menuItemType != QStyleOptionMenuItem::DefaultItem
        && item->menuItemType != QStyleOptionMenuItem::SubMenu)
        return;

    const bool enabled = item->state & QStyle::State_Enabled;
    const bool hot = isHot(item);
    if (hot)
        painter->fillRect(rect, pal.color(QPalette::Highlight));

    // The text is split at its first tab character. "Open\tCtrl+O" gives the label "Open" and the
    // shortcut "Ctrl+O". With no tab, the whole text is the label and no shortcut is drawn.
    const qsizetype tab = item->text.indexOf(QLatin1Char('\t'));
    const QString label = tab < 0 ? item->text : item->text.left(tab);
    const QString shortcut = tab < 0 ? QString() : item->text.mid(tab + 1);
    const bool hasShortcut = tab >= 0;

    // The contents are inset by 1 horizontally and 4 vertically. The mark box is a scaled 16-pixel
    // square, 2 pixels in from the left and vertically centred, and the text starts 8 past it. At
    // scale 1 for a 200x24 item at the origin: contents span x 1..198 and y 4..19, markBox is at
    // (3,4) with size 16x16, and the text area starts at x 25.
    QRect contents = rect.adjusted(scaler.scaled(1), scaler.scaled(4), -scaler.scaled(1), -scaler.scaled(4));
    const QSize markSize = scaler.scaledSquare(16);
    const QRect markBox(QPoint(contents.left() + scaler.scaled(2),
                               contents.top() + (contents.height() - markSize.height()) / 2),
                        markSize);
    contents.setLeft(contents.left() + markBox.width() + scaler.scaled(8));

    QRect arrowBox;
    // The sub-menu arrow box is j tall and j/2+1 wide, ending at the contents' right edge. The
    // text area is then shortened by j/2+8+1. With j=7 and contents right at 198, the arrow covers
    // x 194..197 and the text now ends at 186.
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const int j = oddCeil(scaler.scaled(7.0));
        const int width = j / 2 + 1;
        arrowBox = QRect(contents.right() - 1 - width + 1, contents.top() + (contents.height() - j) / 2, width, j);
        contents.setRight(contents.right() - (j / 2 + scaler.scaled(8) + 1));
    }

    const QStyle* style = baseStyle();
    const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // Both text rectangles are laid out left to right inside the same contents area: the label
    // aligned left and the shortcut aligned right. visualRect mirrors them for right-to-left menus
    // only when they are painted.
    const QRect labelRect = style->itemTextRect(item->fontMetrics, contents, textFlags, enabled, label);
    QRect shortcutRect;
    if (hasShortcut) {
        shortcutRect = style->itemTextRect(item->fontMetrics, contents,
                                           Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, enabled, shortcut);
    }

    // A checkable item gets the base style's radio button (Exclusive) or check box in the mark
    // box, with State_On added when checked. Its icon is then not painted; an icon is drawn only
    // for items that are not checkable.
    if (item->checkType != QStyleOptionMenuItem::NotCheckable) {
        QStyleOption mark;
        mark.state = item->state;
        if (item->checked)
            mark.state |= QStyle::State_On;
        mark.direction = item->direction;
        mark.fontMetrics = item->fontMetrics;
        mark.styleObject = item->styleObject;
        mark.palette = pal;
        mark.rect = QStyle::visualRect(item->direction, rect, markBox);
        style->drawPrimitive(item->checkType == QStyleOptionMenuItem::Exclusive ? QStyle::PE_IndicatorRadioButton
                                                                                : QStyle::PE_IndicatorCheckBox,
                             &mark, painter, widget);
    } else if (!item->icon.isNull()) {
        // Disabled takes precedence over the hot state when choosing the icon mode.
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : (hot ? QIcon::Selected : QIcon::Normal);
        item->icon.paint(painter, QStyle::visualRect(item->direction, rect, markBox), Qt::AlignCenter, mode,
                         QIcon::Off);
    }

    // arrowBox stays a null, invalid rectangle unless the item is a sub-menu, so this check draws
    // the arrow only for sub-menus.
    if (arrowBox.isValid()) {
        const QRect r = QStyle::visualRect(item->direction, rect, arrowBox);
        const qreal mid = r.top() + r.height() * 0.5;
        QPointF triangle[3];
        // The triangle points away from the text: right in left-to-right menus and left in
        // right-to-left menus. visualRect has already mirrored the box.
        if (item->direction == Qt::RightToLeft) {
            triangle[0] = QPointF(r.left(), mid);
            triangle[1] = QPointF(r.right(), r.top());
            triangle[2] = QPointF(r.right(), r.bottom());
        } else {
            triangle[0] = QPointF(r.right(), mid);
            triangle[1] = QPointF(r.left(), r.top());
            triangle[2] = QPointF(r.left(), r.bottom());
        }
        // The arrow uses disabled Text when the item is disabled. When hot, it uses
        // compositeColors of the focus frame and Text. Otherwise it uses Text.
        QColor fill = pal.color(QPalette::Text);
        if (!enabled)
            fill = pal.color(QPalette::Disabled, QPalette::Text);
        else if (hot)
            fill = compositeColors({kit->focusFrame(), pal.color(QPalette::Text)});
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawPolygon(triangle, 3);
    }

    QColor textColor = pal.color(QPalette::Disabled, QPalette::Text);
    if (enabled)
        textColor = pal.color(hot ? QPalette::HighlightedText : QPalette::Text);
    painter->setPen(textColor);
    // TextShowMnemonic shows an ampersand-marked letter underlined instead of showing the
    // ampersand literally.
    const int drawFlags = textFlags | Qt::TextDontClip | Qt::TextShowMnemonic;
    painter->drawText(QStyle::visualRect(item->direction, rect, labelRect), drawFlags, label);
    if (hasShortcut)
        painter->drawText(QStyle::visualRect(item->direction, rect, shortcutRect), drawFlags, shortcut);
}

// --- Slider ------------------------------------------------------------------------

SliderDrawer::SliderDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addComplexControl(QStyle::CC_Slider);
}

void SliderDrawer::drawComplexControl(QStyle::ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const
{
    // Any option that is not a slider option paints nothing.
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!slider)
        return;

    const QStyle* style = baseStyle();
    const QRect groove = style->subControlRect(control, slider, QStyle::SC_SliderGroove, widget);
    const QRect handle = style->subControlRect(control, slider, QStyle::SC_SliderHandle, widget);
    const bool horizontal = slider->orientation == Qt::Horizontal;
    // span is the distance the handle can travel: the groove length minus the handle length,
    // measured from edge coordinates. For a groove at x 0..199 and a handle 20 wide, span = 199 -
    // 19 = 180.
    const int span = horizontal ? (groove.right() - groove.left()) - (handle.right() - handle.left())
                                : (groove.bottom() - groove.top()) - (handle.bottom() - handle.top());

    const MPalette* palette = kitPaletteOf(widget);
    const bool enabled = slider->state & QStyle::State_Enabled;
    // The value colours are a fixed blue pair. The track colours are translucent white on dark
    // palettes and translucent black on light ones. When disabled, all four are replaced by
    // shadedColor results, and the track colours pass isDark.
    QColor valueA(25, 127, 241);
    QColor valueB(27, 133, 251);
    QColor trackA = palette->isDark() ? QColor(255, 255, 255, 45) : QColor(0, 0, 0, 45);
    QColor trackB = palette->isDark() ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 30);
    if (!enabled) {
        valueA = shadedColor(valueA, false);
        valueB = shadedColor(valueB, false);
        trackA = shadedColor(trackA, palette->isDark());
        trackB = shadedColor(trackB, palette->isDark());
    }

    // The save/restore pair covers all painting below, so antialiasing, pen and brush changes do
    // not reach the caller.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    // The groove shortened by 2 pixels at both ends along the slider.
    const QRect track = horizontal ? groove.adjusted(2, 0, -2, 0) : groove.adjusted(0, 2, 0, -2);
    // The radius is half the track's thickness, so the ends are fully rounded. A track with top 10
    // and bottom 13 gives (3+1)*0.5 = 2.
    const qreal radius = ((horizontal ? track.bottom() - track.top() : track.right() - track.left()) + 1) * 0.5;

    // The gradient runs across the track's thickness. ObjectMode maps 0..1 onto each shape's own
    // bounds, so the track part and the value part get the same banding whatever their length. The
    // track gradient is copied before any stops are added, so it shares only the direction.
    QLinearGradient valueGradient = horizontal ? QLinearGradient(0.5, 0, 0.5, 1) : QLinearGradient(0, 0.5, 1, 0.5);
    valueGradient.setCoordinateMode(QGradient::ObjectMode);
    QLinearGradient trackGradient = valueGradient;
    valueGradient.setColorAt(0, valueA);
    valueGradient.setColorAt(0.5, valueB);
    valueGradient.setColorAt(1, valueA);
    trackGradient.setColorAt(0, trackA);
    trackGradient.setColorAt(0.5, trackB);
    trackGradient.setColorAt(1, trackA);

    // split is the handle's centre. A handle at x 40..59 gives 40 + 20/2 = 50.
    const int split = horizontal ? handle.left() + (handle.right() - handle.left() + 1) / 2
                                 : handle.top() + (handle.bottom() - handle.top() + 1) / 2;
    // The value part appears only when there are no ticks and the position is not at the minimum.
    // Otherwise the whole track is drawn in the track colours.
    const bool hasValuePart = slider->tickPosition == QSlider::NoTicks && slider->minimum != slider->sliderPosition;
    QRect trackPart = track;
    QRect valuePart;
    if (hasValuePart) {
        // The part before the split and the part after it, along the slider.
        QRect first = track;
        QRect second = track;
        // first ends just before split and second starts at it, so the two parts meet without
        // overlapping. upsideDown swaps which of them shows the value.
        if (horizontal) {
            first.setRight(split - 1);
            second.setLeft(split);
        } else {
            first.setBottom(split - 1);
            second.setTop(split);
        }
        valuePart = slider->upsideDown ? second : first;
        trackPart = slider->upsideDown ? first : second;
    }

    painter->setPen(Qt::NoPen);
    painter->setBrush(trackGradient);
    painter->drawRoundedRect(QRectF(trackPart.left(), trackPart.top(), trackPart.width(), trackPart.height()), radius,
                             radius, Qt::AbsoluteSize);
    if (hasValuePart) {
        painter->setBrush(valueGradient);
        painter->drawRoundedRect(QRectF(valuePart.left(), valuePart.top(), valuePart.width(), valuePart.height()),
                                 radius, radius, Qt::AbsoluteSize);
    }

    if (slider->tickPosition != QSlider::NoTicks) {
        const DpiScaler scaler = scalerOf(widget);
        const bool mini = isMiniWidget(widget);
        // When tickInterval is 0 or the range is 1 or less, count stays 1 and only the two end
        // ticks are drawn. Otherwise, step is the pixel distance per interval, and offset is half
        // of the leftover range that does not fill a whole interval. For example, range 100,
        // interval 30 and span 180 give count=3, unit=1.8, step=54 and offset=9.
        const int d = slider->maximum - slider->minimum;
        const int interval = slider->tickInterval;
        int count = 1;
        double step = span;
        double offset = 0;
        if (interval != 0 && d > 1) {
            count = d / interval;
            // If only one interval fits, no interior ticks are drawn.
            if (count < 2)
                count = 1;
            const double unit = double(span) / d;
            step = interval * unit;
            offset = (d % interval) * unit * 0.5;
        }
        // Mini widgets get thinner and shorter ticks: a 1-pixel pen and length 7, against 2 and 8,
        // both scaled.
        const qreal penWidth = scaler.scaled(mini ? 1.0 : 2.0);
        painter->setPen(QPen(QBrush(trackA), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        const double length = scaler.scaled(mini ? 7.0 : 8.0);
        if (horizontal) {
            // The ticks are centred across the track's thickness.
            const double start = (track.bottom() - track.top() + 1 - length) * 0.5 + track.top();
            const int y0 = static_cast<int>(start);
            const int y1 = static_cast<int>(start + length);
            // The first interior tick sits half a handle length plus one step plus offset past the
            // track start, so ticks align with the handle centre at each interval. The loop draws
            // count-1 ticks; in the example above, a 20-pixel handle and track left 2 put ticks at
            // 75 and 129.
            double s = (handle.right() - handle.left() + 1) * 0.5 + track.left() + step + offset;
            for (int i = 1; i < count; ++i, s += step)
                painter->drawLine(static_cast<int>(s), y0, static_cast<int>(s), y1);
            // The end ticks are pulled in by half the pen width so the stroke stays inside the
            // track. With the track at 2..197 and a 2-pixel pen, the end ticks land at 3 and 197.
            const int first = static_cast<int>(track.left() + penWidth / 2);
            const int last = static_cast<int>(track.right() + 1 - penWidth / 2);
            painter->drawLine(first, y0, first, y1);
            painter->drawLine(last, y0, last, y1);
        } else {
            const double start = (track.right() - track.left() + 1 - length) * 0.5 + track.left();
            const int x0 = static_cast<int>(start);
            const int x1 = static_cast<int>(start + length);
            double s = (handle.bottom() - handle.top() + 1) * 0.5 + track.top() + step + offset;
            for (int i = 1; i < count; ++i, s += step)
                painter->drawLine(x0, static_cast<int>(s), x1, static_cast<int>(s));
            const int first = static_cast<int>(track.top() + penWidth / 2);
            const int last = static_cast<int>(track.bottom() + 1 - penWidth / 2);
            painter->drawLine(x0, first, x1, first);
            painter->drawLine(x0, last, x1, last);
        }
    }

    // The handle's corner radius is half its length along the slider.
    const int handleExtent = horizontal ? handle.right() - handle.left() : handle.bottom() - handle.top();
    const qreal handleRadius = (handleExtent + 1) * 0.5;
    // The handle counts as pressed only when it is the active sub-control and the slider is
    // sunken. A pressed handle is light grey, an idle one is white, and a disabled one uses
    // shadedColor of white.
    const bool pressed =
        (slider->activeSubControls & QStyle::SC_SliderHandle) && (slider->state & QStyle::State_Sunken);
    QColor handleColor = pressed ? QColor(240, 240, 240) : QColor(Qt::white);
    if (!enabled)
        handleColor = shadedColor(QColor(Qt::white), false);
    // A translucent black shape is painted first and the handle colour is painted over it, inset
    // by one device pixel, leaving a one-device-pixel outline.
    const qreal inset = 1.0 / painter->device()->devicePixelRatio();
    const QRectF handleRect(handle.left(), handle.top(), handle.width(), handle.height());
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 0x20));
    painter->drawRoundedRect(handleRect, handleRadius, handleRadius);
    painter->setBrush(handleColor);
    painter->drawRoundedRect(handleRect.adjusted(inset, inset, -inset, -inset), handleRadius, handleRadius);

    painter->restore();
}

// --- Tab bar -----------------------------------------------------------------------

namespace {

QPalette::ColorGroup tabColorGroup(const QStyleOption* option)
{
    // A disabled tab always uses the Disabled group. An enabled tab uses Active or Inactive
    // depending on its window's active state.
    if (!(option->state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (option->state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

}  // namespace

TabBarDrawer::TabBarDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addControlElement(QStyle::CE_TabBarTab);
    addControlElement(QStyle::CE_TabBarTabLabel);
    addPrimitiveElement(QStyle::PE_FrameTabBarBase);
}

void TabBarDrawer::drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (!tab)
        return;
    const QPalette::ColorGroup group = tabColorGroup(tab);
    const bool selected = tab->state & QStyle::State_Selected;

    // A label is drawn centred, in HighlightedText when selected and ButtonText otherwise, in the
    // tab's colour group.
    if (element == QStyle::CE_TabBarTabLabel) {
        painter->setPen(tab->palette.color(group, selected ? QPalette::HighlightedText : QPalette::ButtonText));
        painter->drawText(tab->rect, Qt::AlignCenter, tab->text);
        return;
    }

    const QRect& rect = tab->rect;
    // The tab is filled with Highlight when selected and Base otherwise. Hairlines go on its right
    // and bottom edges, and only the viewport is put back afterwards.
    painter->fillRect(rect, tab->palette.color(group, selected ? QPalette::Highlight : QPalette::Base));

    const QRect savedViewport = painter->viewport();
    painter->setViewport(rect);
    drawEdgeLines(kitPaletteOf(widget)->hairline(), 4 | 8, painter);
    painter->setViewport(savedViewport);

    // An icon is painted only when it is non-null and both dimensions of its size are positive. It
    // sits at the tab's left edge, vertically centred, in Disabled mode when the tab is disabled.
    const bool hasIcon = !tab->icon.isNull() && tab->iconSize.width() > 0 && tab->iconSize.height() > 0;
    if (hasIcon) {
        const QRect iconRect(QPoint(rect.left(), rect.top() + (rect.height() - tab->iconSize.height()) / 2),
                             tab->iconSize);
        tab->icon.paint(painter, iconRect, Qt::AlignLeft | Qt::AlignTop,
                        (tab->state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
    }

    const int gap = scalerOf(widget).scaled(4);
    // A tab without a close button has no button width.
    const int button = std::max(0, tab->rightButtonSize.width());
    // The label rectangle is narrowed before the base style draws it. For a tab at x 0..99 with a
    // 16-pixel icon, gap 4 and a 20-pixel close button, it becomes 20..79. Without an icon it
    // becomes 0..75.
    QStyleOptionTab copy(*tab);
    copy.rect = rect;
    if (hasIcon) {
        copy.rect.setLeft(rect.left() + tab->iconSize.width() + gap);
        copy.rect.setRight(rect.right() - button);
    } else {
        copy.rect.setRight(rect.right() - gap - button);
    }
    baseStyle()->drawControl(QStyle::CE_TabBarTabLabel, &copy, painter, widget);
}

void TabBarDrawer::drawPrimitive(QStyle::PrimitiveElement, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Without a widget the option's rectangle stands for it.
    const QRect rect = widget ? widget->rect() : option->rect;
    // The area is filled with Base and gets a single hairline along its bottom edge.
    painter->fillRect(rect, option->palette.color(QPalette::Base));
    drawEdgeLinesAround(kitPaletteOf(widget)->hairline(), 8, rect, painter);
}

// --- Tab widget --------------------------------------------------------------------

TabWidgetDrawer::TabWidgetDrawer(const QProxyStyle* style)
    : StyleDrawer(style)
{
    addPrimitiveElement(QStyle::PE_FrameTabWidget);
}

void TabWidgetDrawer::drawPrimitive(QStyle::PrimitiveElement, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    // The page area is filled with Window and framed on all four edges. The viewport is pointed at
    // the option rectangle first because drawEdgeLines frames the viewport.
    painter->fillRect(option->rect, option->palette.color(QPalette::Window));
    painter->setViewport(option->rect);
    drawEdgeLines(kitPaletteOf(widget)->hairline(), painter);
}

}  // namespace mstyle_impl
