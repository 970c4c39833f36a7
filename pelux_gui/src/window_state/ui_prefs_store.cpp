/*
 * Reads and writes a window's preferences in QSettings under groups chosen by profile name and
 * key, and places a window from its stored geometry. Every read and write opens a fresh QSettings
 * and calls beginGroups first. restoreGeometry takes the stored rectangle, or one of the default
 * size, and grows it to the minimum. It then picks the screen holding its centre, or else the
 * primary screen, and shrinks and shifts the rectangle into that screen's available area. The
 * rectangle is centred when nothing was stored or no screen held it. saveGeometry writes the
 * window's geometry under the same name.
 */
#include "pelux_gui/window_state/ui_prefs_store.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_gui/base/dpi_scaler.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Phones and tablets show every window at the size of the screen; the panel has no
// such build.
constexpr bool kMobilePlatform = false;

const QString& geometryName()
{
    static const QString name = QStringLiteral("geometry");
    return name;
}

void logWindowExpected()
{
    unlocatedLogger().critical("Window expected");
}

// Returns the first screen whose geometry holds the point, or null when the point lies on no
// screen.
QScreen* screenContaining(const QPoint& point)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->geometry().contains(point))
            return screen;
    }
    return nullptr;
}

// Shrinks the rectangle to the area where needed, then shifts it inside.
QRect fittedInto(QRect rect, const QRect& area)
{
    // Shrinking comes first, so that the later shifts can always bring the whole rectangle inside.
    if (rect.width() > area.width())
        rect.setWidth(area.width());
    if (rect.height() > area.height())
        rect.setHeight(area.height());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    // Because the size already fits, moving the right or bottom edge in cannot push the left or
    // top edge out again. Example: (1900, 100, 400x300) in (0, 0, 1920x1040) moves to a left edge
    // of 1620.
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    return rect;
}

}  // namespace

UiPrefsStore::UiPrefsStore(const QString& profileName, const QString& key)
    : profileName(profileName)
    , key(key)
{
}

void UiPrefsStore::beginGroups(QSettings& settings) const
{
    // An empty profile name gives common/UiPrefs; a named one gives profile/<name>/UiPrefs. A
    // non-empty key adds one more group.
    if (profileName.isEmpty()) {
        settings.beginGroup(QStringLiteral("common"));
    } else {
        settings.beginGroup(QStringLiteral("profile"));
        settings.beginGroup(profileName);
    }
    settings.beginGroup(QStringLiteral("UiPrefs"));
    if (!key.isEmpty())
        settings.beginGroup(key);
}

QVariant UiPrefsStore::value(const QString& name, const QVariant& defaultValue) const
{
    QSettings settings;
    beginGroups(settings);
    return settings.value(name, defaultValue);
}

int UiPrefsStore::windowState(const QString& name, int defaultValue) const
{
    return value(name, defaultValue).toInt();
}

void UiPrefsStore::setWindowState(const QString& name, int state) const
{
    QSettings settings;
    beginGroups(settings);
    settings.setValue(name, state);
}

void UiPrefsStore::restoreGeometry(QSize defaultSize, QSize minimumSize, QWidget* window) const
{
    // Anything that is not a top-level window is logged and left alone.
    if (!window || !window->isWindow()) {
        logWindowExpected();
        return;
    }
    // kMobilePlatform is false, so this branch is discarded at compile time.
    if constexpr (kMobilePlatform) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            window->resize(primary->size());
        return;
    }

    const DpiScaler scaler(window);
    // A minimum of (-1, -1) becomes 320 x 200 scaled, and a negative default then takes that
    // minimum.
    if (minimumSize.width() < 0 || minimumSize.height() < 0)
        minimumSize = scaler.scaled(QSize(320, 200));
    if (defaultSize.width() < 0 || defaultSize.height() < 0)
        defaultSize = minimumSize;

    // A missing or unconvertible value yields a null rectangle, which is the "nothing stored"
    // case.
    QRect rect = value(geometryName(), QVariant()).toRect();
    bool centre = false;
    if (rect.isNull()) {
        // The default rectangle starts at the origin; centring moves it later.
        rect = QRect(0, 0, std::max(defaultSize.width(), minimumSize.width()),
                     std::max(defaultSize.height(), minimumSize.height()));
        centre = true;
    }
    if (rect.width() < minimumSize.width())
        rect.setWidth(minimumSize.width());
    if (rect.height() < minimumSize.height())
        rect.setHeight(minimumSize.height());

    // The screen is chosen by the rectangle's centre: (100, 100, 800x600) has right 899 and bottom
    // 699, giving (499, 399).
    const QPoint reference((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
    QScreen* screen = screenContaining(reference);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
        centre = true;
    }
    if (!screen)
        return;
    // The native window, when it already exists, is moved to the chosen screen before the geometry
    // is set.
    if (QWindow* handle = window->windowHandle())
        handle->setScreen(screen);

    const QRect available = screen->availableGeometry();
    rect = fittedInto(rect, available);
    if (centre) {
        // Example: a 800x600 rectangle in an available area of (0, 0, 1920x1040) lands at (560,
        // 220).
        rect.moveTo(available.left() + (available.width() - rect.width()) / 2,
                    available.top() + (available.height() - rect.height()) / 2);
    }
    window->setGeometry(rect);
}

void UiPrefsStore::saveGeometry(QWidget* window) const
{
    if (!window || !window->isWindow()) {
        logWindowExpected();
        return;
    }
    QSettings settings;
    beginGroups(settings);
    settings.setValue(geometryName(), window->geometry());
}
