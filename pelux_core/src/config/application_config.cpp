/*
 * Holds the process's single configuration and its common sections, loaded from and saved to the
 * "common_configs" group of QSettings. Registering sections merges them in and reloads them all;
 * setCommonConfigSections stores a changed set and has the config-updated signal sent with the old
 * sections. When a save meets a settings lock held elsewhere, the save becomes pending and a timer
 * retries it each second without waiting. A later change then only tries the lock once, and the
 * destructor makes a last attempt with the wait still left. Problems are logged once per kind,
 * path and reason, except kinds that are always told.
 */
#include "pelux_core/config/application_config.h"

#include "pelux_core/config/config_section.h"
#include "pelux_core/config/config_section_values.h"
#include "pelux_core/config/impl/config_updated_signal_emitter.h"
#include "pelux_core/config/impl/settings_files.h"
#include "pelux_core/logger/unlocated_logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdlib>

// Set by the constructor and cleared by the destructor; global() stops the process while it is
// null.
ApplicationConfig* ApplicationConfig::s_globalInstance = nullptr;

namespace {

const QString kCommonConfigsGroup = QStringLiteral("common_configs");
// How often changes that wait for the settings' lock are tried again.
constexpr std::chrono::milliseconds kLockRetryInterval(1000);

[[noreturn]] void failPrecondition(const char* message)
{
    unlocatedLogger().fatal("%s", message);
    std::exit(1);  // Only reached if a message handler lets the fatal message return.
}

}  // namespace

ApplicationConfig::ApplicationConfig(QObject* parent)
    : QObject(parent)
    , m_lockWaitLeft(application_config_core_impl::kLockWaitBound)
{
    if (s_globalInstance)
        failPrecondition("Only one instance of ApplicationConfig is allowed.");
    if (QCoreApplication::organizationName().isEmpty())
        failPrecondition("QCoreApplication::organizationName() is required.");
    if (QCoreApplication::applicationName().isEmpty())
        failPrecondition("QCoreApplication::applicationName() is required.");

    // The signal arguments travel through queued connections too.
    qRegisterMetaType<ConfigUpdatedEvent>("ConfigUpdatedEvent");
    qRegisterMetaType<Profile*>("Profile*");
    qRegisterMetaType<ProfileNameChangedEvent>("ProfileNameChangedEvent");
    qRegisterMetaType<ProfileUpdatedEvent>("ProfileUpdatedEvent");

    // Created stopped; saveHeldSections starts it only when a save finds the lock held.
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kLockRetryInterval);
    connect(m_retryTimer, &QTimer::timeout, this, &ApplicationConfig::retryPendingSave);

    s_globalInstance = this;
}

ApplicationConfig::~ApplicationConfig()
{
    // Runs before the profiles are deleted, so a pending save gets its last attempt while the
    // object is still whole.
    finishPendingSave();
    qDeleteAll(m_profiles);
    m_profiles.clear();
    s_globalInstance = nullptr;
}

ApplicationConfig* ApplicationConfig::global()
{
    if (!s_globalInstance)
        failPrecondition("s_globalInstance == nullptr");
    return s_globalInstance;
}

void ApplicationConfig::registerCommonConfigSections(const ConfigSections& sections)
{
    // Merged, so registering more sections adds to those already held. The reload below then
    // covers every held section and replaces their values with the stored ones.
    m_commonConfigSections = ConfigSections::merged(m_commonConfigSections, sections);
    Problems problems;
    if (!loadSections(kCommonConfigsGroup, m_commonConfigSections, &problems))
        m_settingsWereRead = false;
    // Logging is deferred to the event loop.
    reportProblems(problems, true);
}

void ApplicationConfig::setCommonConfigSection(const ConfigSection& section, ApplicationConfig* config)
{
    ConfigSections sections(config->commonConfigSections());
    // The copy is changed and then passed back whole. An unregistered type leaves the copy equal
    // to the held set, so the setter returns early without saving or signalling.
    if (ConfigSection* held = sections.find(section.className())) {
        held->assign(section);
    } else {
        unlocatedLogger().critical() << QStringLiteral("ConfigSection type is not registered: ") + section.className()
                                   + QStringLiteral(". Use ApplicationConfig::register* methods to register "
                                                    "this ConfigSection type.");
    }
    config->setCommonConfigSections(sections);
}

void ApplicationConfig::setCommonConfigSections(const ConfigSections& sections)
{
    // An unchanged set neither saves nor signals.
    if (m_commonConfigSections == sections)
        return;
    const ConfigSections oldSections(m_commonConfigSections);
    m_commonConfigSections = sections;
    // Saving now would replace the settings that could not be read with defaults; the
    // person was told when they could not be read.
    if (m_settingsWereRead) {
        // While changes wait for the lock, this one joins them: the lock is only tried.
        std::chrono::milliseconds tryOnly(0);
        saveHeldSections(m_savePending ? &tryOnly : &m_lockWaitLeft);
    }
    // The signal is scheduled even when nothing was saved, because the held sections did change.
    scheduleConfigUpdated(this, oldSections);
}

void ApplicationConfig::saveHeldSections(std::chrono::milliseconds* lockWaitLeft)
{
    using application_config_core_impl::SettingsProblem;
    Problems problems;
    const bool saved = saveSections(kCommonConfigsGroup, m_commonConfigSections, &problems, lockWaitLeft);
    // Only the first LockHeld problem is looked at; its path is remembered for the notice once the
    // save goes through.
    const auto held = std::find_if(problems.cbegin(), problems.cend(), [](const SettingsProblem& problem) {
        return problem.kind == SettingsProblem::LockHeld;
    });
    if (held != problems.cend()) {
        m_pendingFile = held->path;
        // The timer is started only when the wait begins, so repeated held-lock saves do not
        // restart its interval.
        if (!m_savePending) {
            m_savePending = true;
            m_retryTimer->start();
        }
    } else if (m_savePending) {
        if (saved)
            problems.append({SettingsProblem::SavedOnceFree, m_pendingFile, QString()});
        endLockWait();
    }
    reportProblems(problems, false);
}

void ApplicationConfig::retryPendingSave()
{
    // A tick that arrives after the wait ended only stops the timer.
    if (!m_savePending) {
        m_retryTimer->stop();
        return;
    }
    std::chrono::milliseconds tryOnly(0);
    saveHeldSections(&tryOnly);
}

void ApplicationConfig::finishPendingSave()
{
    using application_config_core_impl::SettingsProblem;
    if (!m_savePending)
        return;
    m_retryTimer->stop();
    Problems problems;
    // The last attempt may wait for the rest of the budget, not just try once.
    const bool saved = saveSections(kCommonConfigsGroup, m_commonConfigSections, &problems, &m_lockWaitLeft);
    Problems told;
    for (const SettingsProblem& problem : std::as_const(problems)) {
        // A lock still held at this point means the change is lost. It is told as LostAtEnd, which
        // reportProblems never suppresses.
        if (problem.kind == SettingsProblem::LockHeld)
            told.append({SettingsProblem::LostAtEnd, problem.path, problem.reason});
        else
            told.append(problem);
    }
    if (saved)
        told.append({SettingsProblem::SavedOnceFree, m_pendingFile, QString()});
    endLockWait();
    reportProblems(told, false);
}

void ApplicationConfig::endLockWait()
{
    using application_config_core_impl::SettingsProblem;
    m_savePending = false;
    m_retryTimer->stop();
    m_lockWaitLeft = application_config_core_impl::kLockWaitBound;
    // A lock that stands in the way again later is told again.
    const QString lockHeld = QString::number(SettingsProblem::LockHeld) + QLatin1Char('\n');
    m_reportedProblems.removeIf([&lockHeld](const QString& key) { return key.startsWith(lockHeld); });
}

QList<Profile*> ApplicationConfig::activeProfiles() const
{
    QList<Profile*> active;
    for (Profile* profile : m_profiles) {
        if (profile->isActive())
            active.append(profile);
    }
    return active;
}

bool ApplicationConfig::loadCommonConfigSections(const QString& group, ConfigSections& sections)
{
    Problems problems;
    const bool read = loadSections(group, sections, &problems);
    // These helpers log every problem directly, with no suppression of repeats.
    for (const application_config_core_impl::SettingsProblem& problem : std::as_const(problems))
        problem.log();
    return read;
}

bool ApplicationConfig::saveCommonConfigSections(const QString& group, const ConfigSections& sections)
{
    Problems problems;
    const bool saved = saveSections(group, sections, &problems);
    for (const application_config_core_impl::SettingsProblem& problem : std::as_const(problems))
        problem.log();
    return saved;
}

bool ApplicationConfig::loadSections(const QString& group, ConfigSections& sections, Problems* problems)
{
    const QString prefix = group + QLatin1Char('/');
    const bool read = application_config_core_impl::readSettings(
        [&](QSettings& settings) {
            for (ConfigSection* section : sections.m_sections)
                section->fromValues(readValues(prefix + section->name(), settings));
        },
        problems);
    if (!read) {
        // What could not be read gives every field its default.
        for (ConfigSection* section : sections.m_sections)
            section->fromValues(ConfigSectionValues());
    }
    return read;
}

bool ApplicationConfig::saveSections(const QString& group, const ConfigSections& sections, Problems* problems,
                                     std::chrono::milliseconds* lockWaitLeft)
{
    const QString prefix = group + QLatin1Char('/');
    return application_config_core_impl::writeSettings(
        [&](QSettings& settings) {
            for (const ConfigSection* section : sections) {
                const ConfigSectionValues values = section->toValues();
                writeValues(prefix + section->name(), values, settings);
            }
        },
        problems, lockWaitLeft);
}

void ApplicationConfig::reportProblems(const Problems& problems, bool later)
{
    using application_config_core_impl::SettingsProblem;
    Problems fresh;
    for (const SettingsProblem& problem : problems) {
        // One message per kind of failure: a store that cannot be written fails at every
        // change. Each kept copy is told of, since it holds what the file held then, and
        // each end of a wait for the lock.
        const QString key = QString::number(problem.kind) + QLatin1Char('\n') + problem.path + QLatin1Char('\n')
            + problem.reason;
        // These three kinds are told every time; all others only the first time their key is seen.
        if (problem.kind != SettingsProblem::LinesKept && problem.kind != SettingsProblem::SavedOnceFree
            && problem.kind != SettingsProblem::LostAtEnd) {
            if (m_reportedProblems.contains(key))
                continue;
            m_reportedProblems.insert(key);
        }
        fresh << problem;
    }
    if (fresh.isEmpty())
        return;
    // Captured by value, so the list outlives this call when logging is deferred.
    const auto log = [fresh] {
        for (const SettingsProblem& problem : fresh)
            problem.log();
    };
    if (later)
        QTimer::singleShot(0, this, log);
    else
        log();
}

ConfigSectionValues ApplicationConfig::readValues(const QString& path, QSettings& settings)
{
    ConfigSectionValues values;
    settings.beginGroup(path);
    // Keys of subgroups come as "child/key" paths and so become child sets.
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.setString(key, settings.value(key).toString());
    settings.endGroup();
    return values;
}

void ApplicationConfig::writeValues(const QString& path, const ConfigSectionValues& values, QSettings& settings)
{
    // The group is removed first, so keys that are no longer among the values disappear from the
    // file.
    settings.remove(path);
    settings.beginGroup(path);
    for (const auto& pair : values.values())
        settings.setValue(pair.first, pair.second);
    for (const auto& child : values.children().items())
        writeValues(child.first, *child.second, settings);
    settings.endGroup();
}

void ApplicationConfig::scheduleConfigUpdated(ApplicationConfig* config, const ConfigSections& oldSections)
{
    // The emitter receives the config and the sections as they were before the change; emitting is
    // left to it.
    auto* emitter = new application_config_core_impl::ConfigUpdatedSignalEmitter(config, oldSections);
    emitter->schedule();
}

void ApplicationConfig::onProfileActiveChanged()
{
    // qobject_cast gives null when the sender is not a Profile, and the signal then carries null.
    emit profileActiveChanged(qobject_cast<Profile*>(sender()));
}
