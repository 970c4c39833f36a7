/*
 * Maps the general settings to and from stored key/value pairs. The constructor runs fromValues on
 * empty values, so each field starts at the default given there. equals compares all four flags.
 */
#include "kestal_server_gui/config/general_config.h"

#include "pelux_core/config/config_section_values.h"

const QString GeneralConfig::s_className = QStringLiteral("GeneralConfig");

namespace {
// These keys name the stored values. A value saved under any other key is not read back, and its
// field takes the default given in fromValues.
const QString kStartAtSystemStartup = QStringLiteral("m_startAtSystemStartup");
const QString kStartMinimized = QStringLiteral("m_startMinimized");
const QString kCloseToTray = QStringLiteral("m_closeToTray");
const QString kShowCloseToTrayNotification = QStringLiteral("m_showCloseToTrayNotification");
}  // namespace

GeneralConfig::GeneralConfig()
    : TypedConfigSection(QStringLiteral("general"))
{
    fromValues(ConfigSectionValues());
}

ConfigSectionValues GeneralConfig::toValues() const
{
    ConfigSectionValues values;
    values.setBool(kStartAtSystemStartup, m_startAtSystemStartup);
    values.setBool(kStartMinimized, m_startMinimized);
    values.setBool(kCloseToTray, m_closeToTray);
    values.setBool(kShowCloseToTrayNotification, m_showCloseToTrayNotification);
    return values;
}

void GeneralConfig::fromValues(const ConfigSectionValues& values)
{
    m_startAtSystemStartup = values.getBool(kStartAtSystemStartup, false);
    m_startMinimized = values.getBool(kStartMinimized, false);
    // Closing to the tray and its notification default to on, while starting at login and starting
    // minimized default to off. Because the constructor runs this method, these defaults take
    // precedence over the header's initializers.
    m_closeToTray = values.getBool(kCloseToTray, true);
    m_showCloseToTrayNotification = values.getBool(kShowCloseToTrayNotification, true);
}

bool GeneralConfig::equals(const ConfigSection& other) const
{
    // `other` must be a GeneralConfig, because the static_cast does not check it.
    const auto& that = static_cast<const GeneralConfig&>(other);
    return m_startAtSystemStartup == that.m_startAtSystemStartup && m_startMinimized == that.m_startMinimized
        && m_closeToTray == that.m_closeToTray
        && m_showCloseToTrayNotification == that.m_showCloseToTrayNotification;
}
