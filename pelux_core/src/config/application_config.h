#pragma once

#include "pelux_core/config/config_sections.h"
#include "pelux_core/config/config_updated_event.h"
#include "pelux_core/config/profile.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class ConfigSection;
class ConfigSectionValues;
class QSettings;

namespace application_config_core_impl {
struct SettingsProblem;
}

// The one process-wide configuration store. It holds the registered sections with their
// current values, loads them from the per-user settings store when they are registered,
// writes every section back on every change and announces each change later, from the
// event loop, through configUpdated.
//
// Settings layout: group "common_configs", one subgroup per section storage name, one
// text value per field, child value sets as further subgroups.
//
// The store checks the settings store after every load and save and logs a failure at
// critical level with the file and the reason, once per kind of failure. Settings that
// could not be read are never saved over: the sections then run on their defaults, and
// changes last until the program ends. A load failure is logged from the event loop, so
// that a log view made after the store still shows it. A file with lines that do not
// parse is used for what it holds; a save that finds such lines in the file first keeps
// the file's bytes in a copy beside it (never over an earlier copy that holds lines they
// lack) and warns, naming both. A save writes only what it read of the file, and only
// while the file is still what it read. A save never waits long for the file's lock: one
// that stays taken fails it, and the change goes with the next save; the saves soon after
// such a wait only try the lock, so that saves queued up behind it wait once in all.
class ApplicationConfig : public QObject
{
    Q_OBJECT

public:
    // Ends the process when a store already exists or the organisation or application
    // name is missing.
    explicit ApplicationConfig(QObject* parent = nullptr);
    ~ApplicationConfig() override;

    // The store; ends the process when there is none.
    static ApplicationConfig* global();
    // Whether the store exists, for code that may run before it is made or after it
    // is gone (a crash report) and must not end the process by asking for it.
    static bool hasGlobal() { return s_globalInstance != nullptr; }

    const ConfigSections& commonConfigSections() const { return m_commonConfigSections; }

    // Adds the classes of the given sections (a class already held keeps its section)
    // and reloads every registered section from the settings store. Announces nothing.
    void registerCommonConfigSections(const ConfigSections& sections);

    // Stores one section of a registered class into `config`.
    static void setCommonConfigSection(const ConfigSection& section, ApplicationConfig* config);

    // Replaces all sections when they differ from the current ones, writes them and
    // announces the change later.
    void setCommonConfigSections(const ConfigSections& sections);

    QList<Profile*> activeProfiles() const;

    // False once the settings store could not be read when sections were registered:
    // what the sections hold is then their defaults, not the user's settings.
    bool settingsWereRead() const { return m_settingsWereRead; }

    // Both return false when the settings store could not be read or written, and log
    // why.
    static bool loadCommonConfigSections(const QString& group, ConfigSections& sections);
    static bool saveCommonConfigSections(const QString& group, const ConfigSections& sections);

signals:
    void profileCreated(Profile* createdProfile);
    void profileDeleted(Profile* deletedProfile);
    void profileNameChanged(const ProfileNameChangedEvent& event);
    void profileActiveChanged(Profile* profile);
    void profileUpdated(const ProfileUpdatedEvent& event);
    void configUpdated(const ConfigUpdatedEvent& event);
    void showOptionsWidgetRequested(Profile* profile, const QString& configSectionClassName);

private slots:
    void onProfileActiveChanged();

private:
    static ConfigSectionValues readValues(const QString& path, QSettings& settings);
    static void writeValues(const QString& path, const ConfigSectionValues& values, QSettings& settings);
    static void scheduleConfigUpdated(ApplicationConfig* config, const ConfigSections& oldSections);
    using Problems = QList<application_config_core_impl::SettingsProblem>;
    static bool loadSections(const QString& group, ConfigSections& sections, Problems* problems);
    static bool saveSections(const QString& group, const ConfigSections& sections, Problems* problems);
    // Logs each problem that has not been logged yet: from the event loop when `later`.
    void reportProblems(const Problems& problems, bool later);

    ConfigSections m_commonConfigSections;
    QList<Profile*> m_profiles;
    bool m_settingsWereRead = true;
    QSet<QString> m_reportedProblems;

    static ApplicationConfig* s_globalInstance;
};
