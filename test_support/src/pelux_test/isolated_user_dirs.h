#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

namespace pelux_test {

// Points HOME, the XDG per-user folders and TMPDIR at a fresh temporary directory for as
// long as the object lives, and puts the previous values back afterwards.
//
// QSettings and a few other Qt services read these folders once per process, so the
// test main creates one of these before any application object exists. Create
// further ones inside a test only for code that reads the environment every time.
class IsolatedUserDirs
{
public:
    IsolatedUserDirs();
    ~IsolatedUserDirs();
    IsolatedUserDirs(const IsolatedUserDirs&) = delete;
    IsolatedUserDirs& operator=(const IsolatedUserDirs&) = delete;

    bool isValid() const;
    QString root() const;
    QString home() const;
    QString configHome() const;  // XDG_CONFIG_HOME
    QString dataHome() const;    // XDG_DATA_HOME
    QString runtimeDir() const;  // XDG_RUNTIME_DIR, mode 0700
    QString tempDir() const;     // TMPDIR

private:
    void setVariable(const char* name, const QString& value);

    QTemporaryDir m_dir;
    QTemporaryDir m_tempDir;
    QList<QPair<QByteArray, QByteArray>> m_saved;   // name, previous value
    QList<QByteArray> m_unsetBefore;
};

// Whether a folder holds no entry at all, hidden ones and sockets or FIFOs included: what
// a test checks of a place where nothing of the program may be left.
bool holdsNothing(const QString& folder);

}  // namespace pelux_test
