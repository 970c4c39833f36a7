#include "config/general_config.h"

#include "config/application_config.h"
#include "config/config_section_values.h"
#include "config/config_sections.h"
#include "config/section_lookup.h"


const QString GeneralConfig::s_className = QStringLiteral("GeneralConfig");

namespace {
const QString kStartAtSystemStartup = QStringLiteral("m_startAtSystemStartup");
const QString kStartMinimized = QStringLiteral("m_startMinimized");
const QString kCloseToTray = QStringLiteral("m_closeToTray");
const QString kShowCloseToTrayNotification = QStringLiteral("m_showCloseToTrayNotification");
}  // namespace

GeneralConfig::GeneralConfig()
    : ConfigSection(QStringLiteral("general"))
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
    m_closeToTray = values.getBool(kCloseToTray, true);
    m_showCloseToTrayNotification = values.getBool(kShowCloseToTrayNotification, true);
}

const QString& GeneralConfig::className() const
{
    return s_className;
}

ConfigSection* GeneralConfig::clone() const
{
    auto* copy = new GeneralConfig;
    copy->assign(*this);
    return copy;
}

void GeneralConfig::assign(const ConfigSection& other)
{
    const auto& that = static_cast<const GeneralConfig&>(other);
    m_name = that.m_name;
    m_startAtSystemStartup = that.m_startAtSystemStartup;
    m_startMinimized = that.m_startMinimized;
    m_closeToTray = that.m_closeToTray;
    m_showCloseToTrayNotification = that.m_showCloseToTrayNotification;
}

bool GeneralConfig::equals(const ConfigSection& other) const
{
    const auto& that = static_cast<const GeneralConfig&>(other);
    return m_startAtSystemStartup == that.m_startAtSystemStartup && m_startMinimized == that.m_startMinimized
        && m_closeToTray == that.m_closeToTray
        && m_showCloseToTrayNotification == that.m_showCloseToTrayNotification;
}

const GeneralConfig& GeneralConfig::getFrom(const ConfigSections& sections)
{
    return sectionOrDefault<GeneralConfig>(sections, s_className);
}

const GeneralConfig& GeneralConfig::getFromConfig(const ApplicationConfig* config)
{
    return getFrom(config->commonConfigSections());
}
