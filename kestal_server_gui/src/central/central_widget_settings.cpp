#include "central/central_widget.h"

// The settings widget lives with the main window; the panel only asks for it.
void CentralWidget::showSettings()
{
    emit settingsRequested();
}
