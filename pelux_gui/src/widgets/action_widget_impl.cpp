/*
 * Supplies the two children of a menu row: a label that takes its text, colour and contrast level
 * from the action, and a fixed square that paints the action's icon or a radio mark. The label
 * refreshes when the action or the palette changes, since its colours come from the palette; the
 * icon repaints on action changes and builds its image afresh on each paint. The row also calls
 * iconImage to decide whether a centred row keeps the icon. Both children do nothing once they
 * have no action.
 */
#include "pelux_gui/widgets/action_widget_impl.h"

#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/style/switch_figure_painter.h"
#include "pelux_gui/widgets/maction.h"

#include <QAction>
#include <QPainter>

namespace action_widget_impl {

namespace {

// 96-dpi units.
constexpr int kIconSize = 16;
constexpr int kDisabledContrastLevel = 5;

}  // namespace

ActionWidgetLabel::ActionWidgetLabel(QAction* action, QWidget* parent)
    : MLabel(parent)
    , m_action(action)
{
    if (action)
        connect(action, &QAction::changed, this, &ActionWidgetLabel::refresh);
    connect(MPalette::of(this), &MPalette::changed, this, &ActionWidgetLabel::refresh);
    refresh();
}

void ActionWidgetLabel::refresh()
{
    if (!m_action)
        return;
    setText(m_action->text());

    // A disabled action's text is the faintest level, and the label's own disabled
    // look (the row disables it) greys it further; enabled again, it is as before.
    const MPalette* palette = MPalette::of(this);
    if (!m_action->isEnabled()) {
        // The explicit colour is cleared and the faint level set; enabling again sets a colour and
        // level 0, so nothing of the disabled look is left behind.
        setTextColor(QColor());
        setContrastLevel(kDisabledContrastLevel);
    } else {
        // Dark palettes get the brighter red.
        if (MAction::isRedText(m_action))
            setTextColor(palette->isDark() ? QColor(0xFF0000) : QColor(0xD00000));
        else
            setTextColor(palette->palette().color(QPalette::Text));
        setContrastLevel(0);
    }
    setFont(Typography::global()->actionFont());
    setElideEnabled(true);
}

ActionWidgetIcon::ActionWidgetIcon(QAction* action, QWidget* parent)
    : QWidget(parent)
    , m_action(action)
{
    // 16 units at 96 dpi, for example 32 by 32 pixels at a scale of 2.
    setFixedSize(DpiScaler(this).scaledSquare(kIconSize));
    if (action)
        connect(action, &QAction::changed, this, qOverload<>(&QWidget::update));
}

QImage ActionWidgetIcon::iconImage() const
{
    if (!m_action)
        return {};
    MPalette* palette = MPalette::of(this);
    if (m_action->isCheckable()) {
        // Every checkable action shows the radio mark, in an exclusive group or not.
        SwitchFigurePainter painter;
        painter.size = size();
        painter.devicePixelRatio = devicePixelRatioF();
        painter.palette = palette;
        painter.checked = m_action->isChecked();
        // The widget's enabled state, not the action's: the row disables itself, and so this
        // child, for a disabled action or a separator.
        painter.enabled = isEnabled();
        return painter.radioButtonImage();
    }

    QImage image = MAction::iconImageOf(m_action, size(), devicePixelRatioF());
    if (image.isNull())
        return image;
    // A disabled icon is recoloured with the palette's text level 3, an enabled grayscale one with
    // level 0; an enabled coloured icon is left as it is.
    if (!isEnabled())
        ColorFilter(0, 0, 0, palette->text(3)).apply(image);
    else if (image.isGrayscale())
        ColorFilter(0, 0, 0, palette->text(0)).apply(image);
    return image;
}

void ActionWidgetIcon::paintEvent(QPaintEvent*)
{
    if (!m_action)
        return;
    QPainter painter(this);
    // The image is made at the widget's own size, so drawing it at the top left fills the square.
    painter.drawImage(QPoint(0, 0), iconImage());
}

}  // namespace action_widget_impl
