#pragma once

#include <QList>
#include <QSettings>
#include <QString>

#include <memory>

namespace application_config_core_impl {

// What went wrong with one file of the per-user settings store.
struct SettingsProblem
{
    enum Kind {
        ReadFailed,       // the settings could not be read: the defaults are used
        SharedSkipped,    // a shared file beside them could not be read and is left out
        SaveFailed,       // the settings could not be written
    };
    Kind kind = ReadFailed;
    QString path;
    QString reason;

    // The critical message that tells the person.
    QString message() const;
};
using SettingsProblems = QList<SettingsProblem>;

// The files the toolkit's settings store reads for the application on this OS, where its
// native format is a file (on Windows it is the registry, and there are none): the user's
// own file (the one it writes), and the shared ones (the organisation's file and the
// system-wide ones).
QString userSettingsFile();
QStringList sharedSettingsFiles();

// Opens the settings store for a pass, as the default QSettings constructor would, but
// never lets it open anything that is not a regular file: a FIFO would block it for
// ever, and a folder or a file the toolkit cannot read would fail the whole store. Null
// when the user's file cannot be used for `purpose`; the problems found are appended.
enum class Purpose { Read, Write };
std::unique_ptr<QSettings> openSettings(Purpose purpose, SettingsProblems* problems);

// Appends a problem when the settings store reports a failure after a pass.
void checkStatus(const QSettings& settings, Purpose purpose, SettingsProblems* problems);

}  // namespace application_config_core_impl
