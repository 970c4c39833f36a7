#pragma once

#include "config/config_section.h"

#include <QString>
#include <QtGlobal>

class ConfigSections;
class ApplicationConfig;

// What the server is started with: where it listens, where it keeps its data and any
// further command-line options.
class ServerLaunchConfig : public ConfigSection
{
public:
    ServerLaunchConfig();

    ConfigSectionValues toValues() const override;
    void fromValues(const ConfigSectionValues& values) override;
    const QString& className() const override;
    ConfigSection* clone() const override;
    void assign(const ConfigSection& other) override;
    bool equals(const ConfigSection& other) const override;

    // The section of this class in the list; a default section, with a critical
    // message, when the list holds none.
    static const ServerLaunchConfig& getFrom(const ConfigSections& sections);
    // getFrom() of the store's current sections; valid until the store replaces them.
    static const ServerLaunchConfig& getFromConfig(const ApplicationConfig* config);

    QString m_listenHost;
    quint16 m_listenPort = 0;
    QString m_storageDir;
    QString m_otherOptions;

private:
    static const QString s_className;
};
