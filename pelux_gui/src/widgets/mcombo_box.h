#pragma once

#include <QComboBox>
#include <QItemDelegate>

class MComboBoxDelegate;

// The kit's drop-down list: the toolkit's combo box whose list scrolls with the kit's
// thin overlay bars and paints its items in the kit's colours.
class MComboBox : public QComboBox
{
public:
    explicit MComboBox(QWidget* parent = nullptr);

protected:
    // Whether the list's items draw the toolkit's focus rectangle.
    bool m_drawFocus = true;

    friend class MComboBoxDelegate;
};

// Paints the combo box's list items with the palette of the combo box's kit palette,
// whatever palette the list view has.
class MComboBoxDelegate : public QItemDelegate
{
public:
    MComboBoxDelegate(MComboBox* comboBox, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void drawFocus(QPainter* painter, const QStyleOptionViewItem& option,
                   const QRect& rect) const override;
    virtual void adjustItemOption(QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    MComboBox* m_comboBox = nullptr;
};
