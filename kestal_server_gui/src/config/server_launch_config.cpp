/*
 * Maps the server-launch settings to and from stored key/value pairs: listen host, port, storage
 * folder and extra options. The constructor loads empty values, so a new section holds the
 * defaults set in fromValues.
 */
#include "kestal_server_gui/config/server_launch_config.h"

#include "kestal_server_gui/config/path_util.h"
#include "pelux_core/config/config_section_values.h"


const QString ServerLaunchConfig::s_className = QStringLiteral("ServerLaunchConfig");

namespace {
const QString kListenHost = QStringLiteral("m_listenHost");
const QString kListenPort = QStringLiteral("m_listenPort");
const QString kStorageDir = QStringLiteral("m_storageDir");
const QString kOtherOptions = QStringLiteral("m_otherOptions");
}  // namespace

ServerLaunchConfig::ServerLaunchConfig()
    : TypedConfigSection(QStringLiteral("server_launch"))
{
    fromValues(ConfigSectionValues());
}

ConfigSectionValues ServerLaunchConfig::toValues() const
{
    ConfigSectionValues values;
    values.setString(kListenHost, m_listenHost);
    // The port field is a quint16, so any stored value lies between 0 and 65535.
    values.setUShort(kListenPort, m_listenPort);
    values.setString(kStorageDir, m_storageDir);
    values.setString(kOtherOptions, m_otherOptions);
    return values;
}

void ServerLaunchConfig::fromValues(const ConfigSectionValues& values)
{
    m_listenHost = values.getString(kListenHost, QStringLiteral("127.0.0.1"));
    m_listenPort = values.getUShort(kListenPort, 7777);
    m_storageDir = values.getString(kStorageDir, PathUtil::defaultStorageDir());
    m_otherOptions = values.getString(kOtherOptions, QString());
}

bool ServerLaunchConfig::equals(const ConfigSection& other) const
{
    // `other` must be a ServerLaunchConfig, because the static_cast does not check it.
    const auto& that = static_cast<const ServerLaunchConfig&>(other);
    return m_listenHost == that.m_listenHost && m_listenPort == that.m_listenPort
        && m_storageDir == that.m_storageDir && m_otherOptions == that.m_otherOptions;
}
