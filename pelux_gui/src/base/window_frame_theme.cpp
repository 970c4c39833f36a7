/*
 * Switches a window's native title bar between light and dark. After checking the Windows build,
 * it picks one of three native calls by build and by available entry point, then either forces a
 * frame repaint or logs the system's error text.
 */
#include "pelux_gui/base/window_frame_theme.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_gui/os_layer/native_frame_theme_api.h"

#include <QOperatingSystemVersion>
#include <QtDebug>

// Which window-system calls set the frame theme depends on the Windows build; every
// call goes through the frame-theme layer, which fails them all on other systems.
void setNativeWindowFrameTheme(QWindow* window, bool dark)
{
    using os_layer::NativeFrameThemeApi;
    const QMessageLogger log = unlocatedLogger();
    if (!window) {
        log.critical() << "window argument in NULL";
        return;
    }

    NativeFrameThemeApi& api = os_layer::nativeFrameThemeApi();
    const QOperatingSystemVersion os = api.operatingSystem();
    constexpr auto windows = QOperatingSystemVersion::Windows;
    // Non-Windows systems and builds before 17763 return silently, with no message.
    if (os.type() != windows || os < QOperatingSystemVersion(windows, 10, 0, 17763))
        return;

    os_layer::resolveFrameThemeEntryPointsOnce();

    const NativeFrameThemeApi::WindowHandle hwnd = api.nativeHandle(window);
    if (!hwnd) {
        log.critical() << "Native window is NULL";
        return;
    }

    const qint32 value = dark ? 1 : 0;
    quint32 error = 0;
    if (os >= QOperatingSystemVersion(windows, 10, 0, 18362)) {
        if (api.hasSetWindowCompositionAttribute()) {
            error = api.setWindowCompositionAttribute(hwnd, 26, value) ? 0 : api.lastError();
        } else if (api.hasDwmSetWindowAttribute()) {
            // A negative result from the first attribute is retried with the second. The last
            // result, cast to unsigned, becomes the error, so any negative one stays nonzero.
            qint32 result = api.dwmSetWindowAttribute(hwnd, 20, value);
            if (result < 0)
                result = api.dwmSetWindowAttribute(hwnd, 19, value);
            error = quint32(result);
        } else {
            log.critical() << "Do not know how to set window frame theme";
            return;
        }
    } else {
        // Builds before 18362 set the dark flag as a window property instead.
        error = api.setWindowProperty(hwnd, QStringLiteral("UseImmersiveDarkModeColors"), value)
            ? 0
            : api.lastError();
    }

    if (error == 0) {
        // Two activation messages make the window manager repaint the frame.
        const bool active = api.activeWindow() == hwnd;
        // Example: for the active window this sends inactive, then active, leaving its state as it
        // was; an inactive window gets active, then inactive.
        api.sendNcActivate(hwnd, !active);
        api.sendNcActivate(hwnd, active);
    } else {
        log.critical() << api.systemErrorText(error);
    }
}
