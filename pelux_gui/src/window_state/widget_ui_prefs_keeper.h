#pragma once

#include "pelux_gui/window_state/ui_prefs_store.h"

#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>

class QTimer;
class QWidget;

// What a keeper just did with its store. The store is valid only while the signal
// that carries the event is being delivered.
struct UiPrefsEvent
{
    enum Type { Loaded = 0, Saved = 1 };

    int type = Loaded;
    const UiPrefsStore* store = nullptr;
};
Q_DECLARE_METATYPE(UiPrefsEvent)

// Keeps one top-level window's geometry and window state in the settings store: it
// restores them at the window's first show and writes them back after moves and
// resizes (once, 500 ms after a burst ends) and at once when the window is hidden,
// closed or changes its state. A child of its window.
class WidgetUiPrefsKeeper : public QObject
{
    Q_OBJECT

public:
    // Sizes are in 96-dpi units; a negative component stands for the window's size
    // hint (default size) or minimum size hint (minimum size).
    WidgetUiPrefsKeeper(const QString& profileName, const QString& key, QSize defaultSize,
                        QSize minimumSize, QWidget* window);
    WidgetUiPrefsKeeper(const QString& profileName, const QString& key, QWidget* window);

signals:
    void uiPrefsEvent(UiPrefsEvent event);

public slots:
    // Does nothing until the window's preferences have been loaded, so a window that
    // was never shown never overwrites what was stored.
    void saveStateAndGeometry();
    void loadStateAndGeometry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UiPrefsStore m_store;
    QSize m_defaultSize;
    QSize m_minimumSize;
    QWidget* m_window = nullptr;
    QTimer* m_saveTimer = nullptr;
    bool m_loaded = false;
    bool m_shown = false;
};
