#pragma once

#include "kestal_server_gui/config/typed_config_section.h"

// The panel's general settings: start at login, start minimized and closing to the tray.
class GeneralConfig : public TypedConfigSection<GeneralConfig>
{
public:
    GeneralConfig();

    ConfigSectionValues toValues() const override;
    void fromValues(const ConfigSectionValues& values) override;
    bool equals(const ConfigSection& other) const override;

    bool m_startAtSystemStartup = false;
    bool m_startMinimized = false;
    bool m_closeToTray = true;
    bool m_showCloseToTrayNotification = true;

private:
    friend class TypedConfigSection<GeneralConfig>;
    static const QString s_className;
};
