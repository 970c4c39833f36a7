#pragma once

#include "pelux_core/config/config_updated_event.h"

#include <QApplication>

// The panel's application object: installs the kit's style and font, the version and
// the window icon (that once the first frame is drawn), keeps running without a visible window (the tray holds it), and
// keeps the start-at-login entry in step with the general settings.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    // Applies the start-at-login setting once more, so the entry matches it whatever
    // happened while the program ran.
    ~Application() override;

public slots:
    void onConfigUpdated(const ConfigUpdatedEvent& event);
};
