#pragma once

#include <QList>
#include <QSettings>
#include <QString>

#include <chrono>
#include <functional>

namespace application_config_core_impl {

// What went wrong with one file of the per-user settings store.
struct SettingsProblem
{
    enum Kind {
        ReadFailed,       // the settings could not be read: the defaults are used
        SharedSkipped,    // a shared file beside them could not be read and is left out
        SaveFailed,       // the settings could not be written
        LinesKept,        // lines that could not be read were kept in a copy (`copy`) before a save
        LockHeld,         // the settings could not be written while their lock stood in the way
        SavedOnceFree,    // changes that waited for the lock are written now
        LostAtEnd,        // changes that waited for the lock are lost: the program ends (`reason`)
    };
    Kind kind = ReadFailed;
    QString path;
    QString reason;
    QString copy = QString();   // LinesKept only

    // The message that tells the person: a warning for LinesKept, information for
    // SavedOnceFree, else critical.
    QString message() const;
    void log() const;
};
using SettingsProblems = QList<SettingsProblem>;

// One pass over the settings store, opened as the default QSettings constructor would
// open it, but never on anything that is not a regular file: a FIFO would block it for
// ever, and a folder or a file the toolkit cannot read would fail the whole store. Each
// pass decides the user's folder once (XDG_CONFIG_HOME when it is absolute, else
// ~/.config) and gives it to the checks and to the toolkit alike.
//
// readSettings runs `read` over the user's file and the shared ones, unless the user's
// file cannot be read; a file whose lines do not all parse is read for what it holds.
// Returns whether `read` ran.
bool readSettings(const std::function<void(QSettings&)>& read, SettingsProblems* problems);

// The longest a save waits for the settings' lock.
inline constexpr std::chrono::milliseconds kLockWaitBound(2000);

// writeSettings runs `write` over the user's file and replaces the file with the result,
// under the toolkit's lock beside it, waited for 2 s at most, and at most `*lockWaitLeft`
// when given, which then loses what the wait took: a lock that stays in the way fails the
// save with a LockHeld problem that names it and its holder. For 5 s after a whole wait in
// vain, saves only try that lock and fail at once while it is taken. The file is read once, and
// the bytes read are the ones parsed, kept and replaced: when the file has changed by the
// time only the rename is left, it is read again and the save starts over from those
// bytes. When they hold lines that cannot be read, they are kept in a copy first
// (`<name>.unreadable`, or `.unreadable.1` to `.unreadable.3` when an earlier copy holds
// lines they lack); without that copy nothing is written. Everything a save writes lives
// beside the file, and what a killed save left there goes at the next one. Returns whether
// the file was written.
bool writeSettings(const std::function<void(QSettings&)>& write, SettingsProblems* problems,
                   std::chrono::milliseconds* lockWaitLeft = nullptr);

}  // namespace application_config_core_impl
