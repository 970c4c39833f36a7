/*
 * Restores and saves one window's placement through a UiPrefsStore, driven by an event filter on
 * the window. The first Show loads geometry and window state. Moves and resizes restart a
 * single-shot 500 ms timer whose timeout saves, so a drag writes once after it stops. Hide, close
 * and state changes save at once. Saving does nothing until a load has happened. Both load and
 * save emit uiPrefsEvent with the store, so listeners can handle their own values in the same
 * groups.
 */
#include "pelux_gui/window_state/widget_ui_prefs_keeper.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_gui/base/dpi_scaler.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Phones and tablets manage window placement themselves; the panel has no such build.
constexpr bool kMobilePlatform = false;
constexpr int kSaveDelayMs = 500;

// Created at start-up, shared by every keeper.
const QString kWindowStateName = QStringLiteral("windowState");

void warnUnsupported()
{
    unlocatedLogger().warning("Unsupported for mobile devices");
}

// Size hints can be invalid or absurd; a restored window stays within sane bounds.
QSize clampedSize(const QSize& size, const DpiScaler& scaler)
{
    // Each side is held between 160 and 3200 (width) or 2000 (height) scaled pixels. At a scale of
    // 1, a hint of (0, 5000) becomes (160, 2000).
    return QSize(std::max(scaler.scaled(160), std::min(size.width(), scaler.scaled(3200))),
                 std::max(scaler.scaled(160), std::min(size.height(), scaler.scaled(2000))));
}

bool hasNegativeComponent(const QSize& size)
{
    return size.width() < 0 || size.height() < 0;
}

}  // namespace

WidgetUiPrefsKeeper::WidgetUiPrefsKeeper(const QString& profileName, const QString& key,
                                         QSize defaultSize, QSize minimumSize, QWidget* window)
    : QObject(window)
    , m_store(profileName, key)
    , m_defaultSize(defaultSize)
    , m_minimumSize(minimumSize)
    , m_window(window)
    , m_saveTimer(new QTimer(this))
{
    // Registering the type lets uiPrefsEvent travel over queued connections.
    qRegisterMetaType<UiPrefsEvent>("UiPrefsEvent");
    if constexpr (kMobilePlatform) {
        warnUnsupported();
        return;
    }
    // Without a window no timer is connected and no filter is installed, so the keeper stays idle.
    if (!m_window)
        return;
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &WidgetUiPrefsKeeper::saveStateAndGeometry);
    m_window->installEventFilter(this);
}

WidgetUiPrefsKeeper::WidgetUiPrefsKeeper(const QString& profileName, const QString& key,
                                         QWidget* window)
    : WidgetUiPrefsKeeper(profileName, key, QSize(-1, -1), QSize(-1, -1), window)
{
}

bool WidgetUiPrefsKeeper::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false leaves every event to reach the window as usual.
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        m_saveTimer->start();
        break;
    case QEvent::Show:
        // Only the first show loads; showing again after a hide keeps the window where it is.
        if (!m_shown) {
            loadStateAndGeometry();
            m_shown = true;
        }
        break;
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowStateChange:
        saveStateAndGeometry();
        break;
    default:
        break;
    }
    return false;
}

void WidgetUiPrefsKeeper::loadStateAndGeometry()
{
    if constexpr (kMobilePlatform) {
        warnUnsupported();
        return;
    }
    if (!m_window)
        return;
    const DpiScaler scaler(m_window);
    // Size hints are already in device-independent pixels, so only explicit sizes are scaled.
    const QSize defaultSize = hasNegativeComponent(m_defaultSize) ? m_window->sizeHint()
                                                                  : scaler.scaled(m_defaultSize);
    const QSize minimumSize = hasNegativeComponent(m_minimumSize) ? m_window->minimumSizeHint()
                                                                  : scaler.scaled(m_minimumSize);

    m_store.restoreGeometry(clampedSize(defaultSize, scaler), clampedSize(minimumSize, scaler),
                            m_window);
    m_window->setWindowState(
        Qt::WindowStates(m_store.windowState(kWindowStateName, 0)));

    emit uiPrefsEvent(UiPrefsEvent{UiPrefsEvent::Loaded, &m_store});
    // The flag is set only after restoring, so any save that restoring itself triggers before this
    // point writes nothing.
    m_loaded = true;
}

void WidgetUiPrefsKeeper::saveStateAndGeometry()
{
    if constexpr (kMobilePlatform) {
        warnUnsupported();
        return;
    }
    if (!m_loaded || !m_window)
        return;
    const Qt::WindowStates state = m_window->windowState();
    m_store.setWindowState(kWindowStateName, int(state));
    // Geometry is written only in the normal state, so the stored rectangle stays the normal one
    // while a minimized, maximized or full-screen state is still recorded.
    if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        m_store.saveGeometry(m_window);

    emit uiPrefsEvent(UiPrefsEvent{UiPrefsEvent::Saved, &m_store});
}
