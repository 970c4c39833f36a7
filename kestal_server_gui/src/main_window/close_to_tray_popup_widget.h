#pragma once

#include "pelux_gui/popups/mmenu.h"

class MCheckBox;

// The one-time explanation shown over the main window when closing it only hides it in
// the tray; "Don't show this message again." with "Ok" turns it off.
class CloseToTrayPopupWidget : public MMenu
{
public:
    explicit CloseToTrayPopupWidget(QWidget* parent);

private:
    void onOkTriggered();

    MCheckBox* m_checkBox = nullptr;
};
