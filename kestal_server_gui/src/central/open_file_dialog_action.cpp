#include "central/open_file_dialog_action.h"

#include "glyphs.h"
#include "mbutton.h"
#include "mbutton_style.h"

OpenFileDialogAction::OpenFileDialogAction(QObject* parent)
    : QWidgetAction(parent)
{
}

QWidget* OpenFileDialogAction::createWidget(QWidget* parent)
{
    auto* button = new MButton(parent);
    button->setButtonStyle(MButtonStyleLight::global());
    button->setSvgIcon(Glyphs::browseFiles());
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QAbstractButton::clicked, this, &QAction::trigger);
    return button;
}

void OpenFileDialogAction::deleteWidget(QWidget* widget)
{
    delete widget;
}
