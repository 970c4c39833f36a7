#pragma once

#include <QSize>
#include <QString>
#include <QVariant>

class QSettings;
class QWidget;

// Where a window's preferences lie in the per-user settings store: the group
// "common" (or "profile" and the profile name), then "UiPrefs", then the key. Every
// read and write opens its own short-lived QSettings.
class UiPrefsStore
{
public:
    UiPrefsStore(const QString& profileName, const QString& key);

    void beginGroups(QSettings& settings) const;

    QVariant value(const QString& name, const QVariant& defaultValue) const;
    int windowState(const QString& name, int defaultValue) const;
    void setWindowState(const QString& name, int state) const;

    // Gives the window its stored geometry, or centres it at the default size when
    // there is none, fitted into the available area of the screen it falls on. Sizes
    // with a negative component stand for 320 x 200 scaled (minimum) and for the
    // minimum (default).
    void restoreGeometry(QSize defaultSize, QSize minimumSize, QWidget* window) const;
    void saveGeometry(QWidget* window) const;

    QString profileName;
    QString key;
};
