#pragma once

#include <QOperatingSystemVersion>
#include <QString>
#include <QtGlobal>

class QWindow;

namespace os_layer {

// The window-system calls behind setNativeWindowFrameTheme, one operation per call,
// so that a port swaps only this layer. Results are returned as the system gives
// them; all decisions are taken by setNativeWindowFrameTheme.
class NativeFrameThemeApi
{
public:
    using WindowHandle = quintptr;

    virtual ~NativeFrameThemeApi();

    virtual QOperatingSystemVersion operatingSystem() const = 0;
    // Loads "user32" and "dwmapi" and looks up SetWindowCompositionAttribute and
    // DwmSetWindowAttribute; either may stay missing. Called once per process.
    virtual void resolveEntryPoints() = 0;
    virtual bool hasSetWindowCompositionAttribute() const = 0;
    virtual bool hasDwmSetWindowAttribute() const = 0;

    virtual WindowHandle nativeHandle(QWindow* window) = 0;
    // SetWindowCompositionAttribute(hwnd, {attribute, &value, 4}); non-zero is success.
    virtual int setWindowCompositionAttribute(WindowHandle hwnd, int attribute, qint32 value) = 0;
    // DwmSetWindowAttribute(hwnd, attribute, &value, 4); the HRESULT.
    virtual qint32 dwmSetWindowAttribute(WindowHandle hwnd, int attribute, qint32 value) = 0;
    // SetPropW(hwnd, name, value as the handle); non-zero is success.
    virtual int setWindowProperty(WindowHandle hwnd, const QString& name, qint32 value) = 0;
    virtual quint32 lastError() const = 0;
    virtual WindowHandle activeWindow() const = 0;
    // SendMessage(hwnd, WM_NCACTIVATE, wParam, 0).
    virtual void sendNcActivate(WindowHandle hwnd, bool wParam) = 0;
    // FormatMessageW text of a system error code (language 1033); empty when none.
    virtual QString systemErrorText(quint32 code) const = 0;
};

// The layer in use: the platform's own unless a replacement is set.
NativeFrameThemeApi& nativeFrameThemeApi();
// Replaces the layer (not owned); null puts the platform's own back. The layer set
// gets its entry points resolved once, at its first use.
void setNativeFrameThemeApi(NativeFrameThemeApi* api);
// Runs resolveEntryPoints of the layer in use, the first time only.
void resolveFrameThemeEntryPointsOnce();

}  // namespace os_layer
