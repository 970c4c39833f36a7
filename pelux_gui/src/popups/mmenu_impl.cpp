/*
 * Builds the menu's sections and its title row. A section is a column with no margins or spacing,
 * at least 140 scaled units wide. addWidget reparents a widget and puts it at the end of that
 * column. After the base section paints, each visible row gets a hairline along its top edge, in a
 * colour chosen for a dark or light palette, and a separator row is filled over its whole geometry
 * instead.
 */
#include "pelux_gui/popups/mmenu_impl.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/widgets/action_widget.h"
#include "pelux_gui/widgets/mlabel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtDebug>

namespace mmenu_impl {

namespace {

// 96-dpi units.
constexpr int kSectionMinimumWidth = 140;
constexpr int kTitleContrastLevel = 1;

}  // namespace

MMenuSection::MMenuSection(QWidget* parent)
    : PopupBoxSection(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setMinimumWidth(DpiScaler(this).scaled(kSectionMinimumWidth));
}

void MMenuSection::addWidget(QWidget* widget)
{
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    if (!column) {
        qCritical() << "QVBoxLayout expected";
        return;
    }
    // Removing before adding means a widget that is already a row moves to the end rather than
    // being held twice.
    widget->setParent(this);
    column->removeWidget(widget);
    column->addWidget(widget, 0, {});
}

void MMenuSection::paintEvent(QPaintEvent* event)
{
    PopupBoxSection::paintEvent(event);
    // Without a layout there are no rows to mark.
    if (!layout())
        return;

    const QColor line = MPalette::of(this)->isDark() ? QColor(255, 255, 255, 0x20) : QColor(0, 0, 0, 0x18);
    // One device pixel along the top edge, filled rather than stroked so that it stays
    // one crisp row also when the section is painted with antialiasing (the rounded
    // box effect renders it so).
    const double hairline = 1.0 / devicePixelRatioF();
    QPainter painter(this);
    // The first visible row gets a hairline as well, along the section's top edge.
    for (int i = 0; i < layout()->count(); ++i) {
        QWidget* widget = layout()->itemAt(i)->widget();
        if (!widget || !widget->isVisible())
            continue;
        const QRect geometry = widget->geometry();
        const auto* row = qobject_cast<const ActionWidget*>(widget);
        // A separator row is filled whole, so the row's own height sets the band's thickness.
        if (row && row->action() && row->action()->isSeparator())
            painter.fillRect(geometry, line);
        else
            painter.fillRect(QRectF(geometry.left(), geometry.top(), geometry.width(), hairline), line);
    }
}

MMenuTitleWidget::MMenuTitleWidget(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    auto* label = new MLabel(title, this);
    label->setElideEnabled(true);
    label->setContrastLevel(kTitleContrastLevel);
    row->addWidget(label, 0, Qt::AlignCenter);
}

}  // namespace mmenu_impl
