#pragma once

#include "config/config_section.h"

class ConfigSections;
class ApplicationConfig;

// The panel's general settings: start at login, start minimized and closing to the tray.
class GeneralConfig : public ConfigSection
{
public:
    GeneralConfig();

    ConfigSectionValues toValues() const override;
    void fromValues(const ConfigSectionValues& values) override;
    const QString& className() const override;
    ConfigSection* clone() const override;
    void assign(const ConfigSection& other) override;
    bool equals(const ConfigSection& other) const override;

    // The section of this class in the list; a default section, with a critical
    // message, when the list holds none.
    static const GeneralConfig& getFrom(const ConfigSections& sections);
    // getFrom() of the store's current sections; valid until the store replaces them.
    static const GeneralConfig& getFromConfig(const ApplicationConfig* config);

    bool m_startAtSystemStartup = false;
    bool m_startMinimized = false;
    bool m_closeToTray = true;
    bool m_showCloseToTrayNotification = true;

private:
    static const QString s_className;
};
