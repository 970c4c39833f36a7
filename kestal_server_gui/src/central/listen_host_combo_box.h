#pragma once

#include "pelux_gui/widgets/mcombo_box.h"

// The listen-host editor: an editable list of the machine's IPv4 addresses, refreshed
// each time it opens. Any host may be typed; typing never adds to the list.
class ListenHostComboBox : public MComboBox
{
public:
    explicit ListenHostComboBox(QWidget* parent);

    // Refills the list with the IPv4 addresses of the interfaces that are up, keeping
    // the typed text and emitting nothing.
    void populate();
    void showPopup() override;
};
