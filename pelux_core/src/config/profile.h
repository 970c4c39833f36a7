#pragma once

#include "pelux_core/config/config_sections.h"

#include <QMetaType>
#include <QObject>
#include <QString>

class Profile;
class XmlContent;

// Carried by the profile signals; nothing in the panel creates profiles, so these stay
// minimal.
struct ProfileNameChangedEvent
{
    Profile* profile = nullptr;
    QString oldName;
    QString newName;
};

struct ProfileUpdatedEvent
{
    Profile* profile = nullptr;
};

// A named set of sections of its own that can be switched active. The store lists
// profiles, but the panel never creates one.
class Profile : public QObject
{
    Q_OBJECT

public:
    explicit Profile(const QString& name = QString(), QObject* parent = nullptr);
    ~Profile() override;

    const QString& name() const { return m_name; }
    const ConfigSections& configSections() const { return m_configSections; }
    bool isActive() const { return m_active; }

    // Prints the profile's sections inside a "profile" tag; the name is not printed.
    void toXml(XmlContent& xml) const;

signals:
    void profileUpdated(const ProfileUpdatedEvent& event);
    void activeChanged();
    void showOptionsWidgetRequested(Profile* profile, const QString& configSectionClassName);
    void profileDeleted(Profile* thisProfile);
    void profileNameChanged(const ProfileNameChangedEvent& event);

public slots:
    void showOptionsWidget(const QString& configSectionClassName = QString());

private:
    QString m_name;
    ConfigSections m_configSections;
    bool m_active = false;
};

Q_DECLARE_METATYPE(ProfileNameChangedEvent)
Q_DECLARE_METATYPE(ProfileUpdatedEvent)
