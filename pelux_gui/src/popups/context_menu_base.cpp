/*
 * Opening stores the position and lets a zero-delay timer tied to this menu call QMenu::popup with
 * it, so a menu deleted first never opens.
 */
#include "pelux_gui/popups/context_menu_base.h"

#include <QCursor>
#include <QTimer>

ContextMenuBase::ContextMenuBase(QWidget* parent)
    : QMenu(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void ContextMenuBase::popup()
{
    popup(QCursor::pos());
}

void ContextMenuBase::popup(const QPoint& pos)
{
    m_popupPos = pos;
    QTimer::singleShot(0, this, &ContextMenuBase::popupByTimer);
}

void ContextMenuBase::popupByTimer()
{
    QMenu::popup(m_popupPos, nullptr);
}
