/*
 * Gives the process a throwaway set of per-user folders. The constructor makes two temporary
 * directories, builds the home, XDG and runtime folders inside the first, and points each variable
 * at them through setVariable, which records whether and how the variable was set before. The
 * destructor replays those records, and the temporary directories go with the object.
 */
#include "pelux_test/isolated_user_dirs.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace pelux_test {

IsolatedUserDirs::IsolatedUserDirs()
    : m_dir(QDir::tempPath() + QStringLiteral("/pelux-test-XXXXXX"))
    , m_tempDir(QDir::tempPath() + QStringLiteral("/pelux-test-tmp-XXXXXX"))
{
    // A failed directory ends the run at once, so no test can write into the caller's real
    // folders.
    if (!m_dir.isValid())
        qFatal("Cannot create a temporary directory for the test's per-user files");
    const QString base = m_dir.path();
    QDir().mkpath(home());
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(base + QStringLiteral("/home/.cache"));
    QDir().mkpath(base + QStringLiteral("/home/.local/state"));
    QDir().mkpath(runtimeDir());
    // XDG_RUNTIME_DIR must belong to its owner alone (0700). The mode is set after mkpath, which
    // creates with the default mode.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Beside the per-user folders, not in them, and open to all as the system's is:
    // tests that run a child as another user give it folders in here.
    if (!m_tempDir.isValid() || ::chmod(QFile::encodeName(m_tempDir.path()).constData(), 01777) != 0)
        qFatal("Cannot create a temporary directory for the test's TMPDIR");

    setVariable("HOME", home());
    setVariable("XDG_CONFIG_HOME", configHome());
    setVariable("XDG_DATA_HOME", dataHome());
    setVariable("XDG_CACHE_HOME", base + QStringLiteral("/home/.cache"));
    setVariable("XDG_STATE_HOME", base + QStringLiteral("/home/.local/state"));
    setVariable("XDG_RUNTIME_DIR", runtimeDir());
    // The per-user locks live under HOME; temporary files of the tests stay in here too.
    setVariable("TMPDIR", tempDir());
}

IsolatedUserDirs::~IsolatedUserDirs()
{
    // Variables that had values get them back first, then those that did not exist before the
    // constructor are removed.
    for (const auto& [name, value] : m_saved)
        qputenv(name.constData(), value);
    for (const QByteArray& name : m_unsetBefore)
        qunsetenv(name.constData());
}

bool IsolatedUserDirs::isValid() const { return m_dir.isValid(); }
QString IsolatedUserDirs::root() const { return m_dir.path(); }
QString IsolatedUserDirs::home() const { return m_dir.path() + QStringLiteral("/home"); }
QString IsolatedUserDirs::configHome() const { return home() + QStringLiteral("/.config"); }
QString IsolatedUserDirs::dataHome() const { return home() + QStringLiteral("/.local/share"); }
QString IsolatedUserDirs::runtimeDir() const { return m_dir.path() + QStringLiteral("/runtime"); }
QString IsolatedUserDirs::tempDir() const { return m_tempDir.path(); }

void IsolatedUserDirs::setVariable(const char* name, const QString& value)
{
    // The constructor sets each name once, so each lands in exactly one of the two lists.
    if (qEnvironmentVariableIsSet(name))
        m_saved.append({QByteArray(name), qgetenv(name)});
    else
        m_unsetBefore.append(QByteArray(name));
    qputenv(name, QFile::encodeName(value));
}

bool holdsNothing(const QString& folder)
{
    // NoDotAndDotDot keeps . and .. from counting, while Hidden and System make dot-files, sockets
    // and FIFOs count.
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace pelux_test
