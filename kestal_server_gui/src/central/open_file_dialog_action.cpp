/*
 * Supplies the widget behind the browse action. Each widget that shows the action gets its own
 * MButton, whose click triggers the action, and the button is deleted when it is given back.
 */
#include "kestal_server_gui/central/open_file_dialog_action.h"

#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mbutton_style.h"

OpenFileDialogAction::OpenFileDialogAction(QObject* parent)
    : QWidgetAction(parent)
{
}

QWidget* OpenFileDialogAction::createWidget(QWidget* parent)
{
    auto* button = new MButton(parent);
    button->setButtonStyle(MButtonStyleLight::global());
    button->setSvgIcon(Glyphs::browseFiles());
    // With NoFocus, a click on the button does not take keyboard focus from the line edit it sits
    // in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QAbstractButton::clicked, this, &QAction::trigger);
    return button;
}

void OpenFileDialogAction::deleteWidget(QWidget* widget)
{
    delete widget;
}
