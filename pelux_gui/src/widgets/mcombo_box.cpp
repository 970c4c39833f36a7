/*
 * Builds the kit's combo box: its popup list gets the kit's scroll bars and a delegate that paints
 * every item with the combo box's kit palette and draws the focus rectangle only while the combo
 * box's m_drawFocus flag is set.
 */
#include "pelux_gui/widgets/mcombo_box.h"

#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/widgets/mscroll_bar.h"

#include <QAbstractItemView>

MComboBox::MComboBox(QWidget* parent)
    : QComboBox(parent)
{
    m_drawFocus = true;
    QAbstractItemView* list = view();
    list->setVerticalScrollBar(new MScrollBar(Qt::Vertical, list));
    list->setHorizontalScrollBar(new MScrollBar(Qt::Horizontal, list));
    setItemDelegate(new MComboBoxDelegate(this, this));
}

MComboBoxDelegate::MComboBoxDelegate(MComboBox* comboBox, QObject* parent)
    : QItemDelegate(parent)
    , m_comboBox(comboBox)
{
}

void MComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // The incoming option is const, so the palette is changed on a copy.
    QStyleOptionViewItem adjusted(option);
    adjustItemOption(adjusted, index);
    QItemDelegate::paint(painter, adjusted, index);
}

void MComboBoxDelegate::drawFocus(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QRect& rect) const
{
    // With a null combo box no focus rectangle is drawn.
    if (m_comboBox && m_comboBox->m_drawFocus)
        QItemDelegate::drawFocus(painter, option, rect);
}

void MComboBoxDelegate::adjustItemOption(QStyleOptionViewItem& option, const QModelIndex&) const
{
    option.palette = MPalette::of(m_comboBox)->palette();
}
