#pragma once

#include "pelux_gui/popups/popup_box.h"

class MAction;

namespace mmenu_impl {
class MMenuSection;
}

// A menu shown as a popup box over its window, on the dimming cover: a column of
// rounded sections holding a title, free widgets and ActionWidget rows. It closes as
// every popup box does, or when a handler of one of its actions deletes it.
class MMenu : public PopupBox
{
    Q_OBJECT

public:
    explicit MMenu(QWidget* parent = nullptr);

    // A title row at the end of the last section.
    void setTitle(const QString& title);
    // Any widget (a row, a content widget) at the end of the last section.
    void addWidget(QWidget* widget);
    // The last section, made and laid into the menu when there is none.
    mmenu_impl::MMenuSection* lastSection();
    void updateLayout();

public slots:
    // Opened as a submenu: takes the place of its parent menu on the same window.
    void onMenuActionTriggered();

private:
    // Stands for the menu itself in a parent menu.
    MAction* m_menuAction = nullptr;
};
