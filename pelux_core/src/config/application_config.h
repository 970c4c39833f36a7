#pragma once

#include "pelux_core/config/config_sections.h"
#include "pelux_core/config/config_updated_event.h"
#include "pelux_core/config/profile.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>

class ConfigSection;
class ConfigSectionValues;
class QSettings;
class QTimer;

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
// that stays taken fails it, and the changes wait for the lock instead of the person:
// they are tried again, trying only, every second until they are written (which is told)
// or the store ends, and once more as it ends (finishPendingSave). Saves made while
// changes wait only try the lock too, so that the thread waits at most 2 s in all for one
// lock that stays taken, however many changes queue up behind it.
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

    // Tries once more to write changes that wait for the settings' lock, waiting what is
    // left of the 2 s, and tells when they are lost. Called as the program quits, and by
    // the destructor; does nothing when no change waits.
    void finishPendingSave();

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
    static bool saveSections(const QString& group, const ConfigSections& sections, Problems* problems,
                             std::chrono::milliseconds* lockWaitLeft = nullptr);
    // Saves the held sections; `lockWaitLeft` as writeSettings takes it.
    void saveHeldSections(std::chrono::milliseconds* lockWaitLeft);
    void retryPendingSave();
    // The changes no longer wait for the lock: written, failed otherwise, or lost.
    void endLockWait();
    // Logs each problem that has not been logged yet: from the event loop when `later`.
    void reportProblems(const Problems& problems, bool later);

    ConfigSections m_commonConfigSections;
    QList<Profile*> m_profiles;
    bool m_settingsWereRead = true;
    QSet<QString> m_reportedProblems;
    // Changes that a held lock kept from the file, tried again by m_retryTimer; what the
    // saves may still wait for that lock on this thread in all.
    bool m_savePending = false;
    QString m_pendingFile;
    std::chrono::milliseconds m_lockWaitLeft;
    QTimer* m_retryTimer = nullptr;

    static ApplicationConfig* s_globalInstance;
};
