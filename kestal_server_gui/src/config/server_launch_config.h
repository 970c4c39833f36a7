#pragma once

#include "kestal_server_gui/config/typed_config_section.h"

#include <QString>
#include <QtGlobal>

// What the server is started with: where it listens, where it keeps its data and any
// further command-line options.
class ServerLaunchConfig : public TypedConfigSection<ServerLaunchConfig>
{
public:
    ServerLaunchConfig();

    ConfigSectionValues toValues() const override;
    void fromValues(const ConfigSectionValues& values) override;
    bool equals(const ConfigSection& other) const override;

    QString m_listenHost;
    quint16 m_listenPort = 0;
    QString m_storageDir;
    QString m_otherOptions;

private:
    friend class TypedConfigSection<ServerLaunchConfig>;
    static const QString s_className;
};
