/*
 * Builds a menu as a vertical column of sections with spacing between them. Rows always go to the
 * last direct-child section, which is made on demand, and updateLayout rebuilds the column from
 * every direct child widget. A menu whose own action fires while it sits inside another menu
 * schedules that parent's deletion and shows itself on the window under the nearest overlay above
 * the parent. Otherwise it opens as a popup box of its own.
 */
#include "pelux_gui/popups/mmenu.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/popups/mmenu_impl.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/widgets/maction.h"

#include <QVBoxLayout>
#include <QtDebug>

namespace {

// 96-dpi units.
constexpr int kSectionSpacing = 6;

}  // namespace

MMenu::MMenu(QWidget* parent)
    : PopupBox(parent)
{
    m_menuAction = new MAction(QString(), this);
    // The menu re-fits its cover when its rows change.
    setAutoUpdateGeometry(true);
    connect(m_menuAction, &QAction::triggered, this, &MMenu::onMenuActionTriggered);
}

void MMenu::setTitle(const QString& title)
{
    mmenu_impl::MMenuSection* section = lastSection();
    section->addWidget(new mmenu_impl::MMenuTitleWidget(title, this));
}

void MMenu::addWidget(QWidget* widget)
{
    lastSection()->addWidget(widget);
}

mmenu_impl::MMenuSection* MMenu::lastSection()
{
    const auto sections = findChildren<mmenu_impl::MMenuSection*>(QString(), Qt::FindDirectChildrenOnly);
    if (!sections.isEmpty())
        return sections.last();
    // The new section is a direct child; rebuilding the layout puts it into the column with every
    // other direct child widget.
    auto* section = new mmenu_impl::MMenuSection(this);
    updateLayout();
    return section;
}

void MMenu::updateLayout()
{
    // A widget holds one layout at a time, so the old one goes first; deleting a layout leaves its
    // widgets alive.
    delete layout();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(DpiScaler(this).scaled(kSectionSpacing));
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        column->addWidget(child, 0, {});
}

void MMenu::onMenuActionTriggered()
{
    if (auto* parentMenu = qobject_cast<MMenu*>(parent())) {
        // The parent survives until the event loop runs again, so walking up its ancestors below
        // is still valid.
        parentMenu->deleteLater();
        // Showing moves this menu out of the parent menu before the parent goes.
        for (QObject* ancestor = parentMenu->parent(); ancestor; ancestor = ancestor->parent()) {
            if (auto* overlay = qobject_cast<OverlayWidget*>(ancestor)) {
                showInWindow(overlay->parentWidget());
                return;
            }
        }
        qCritical() << "OverlayWidget not found in parent chain";
    }
    // Not inside another menu, or no overlay was found: the menu opens on its own.
    popup();
}
