#include "pelux_gui/os_layer/native_frame_theme_api.h"

#include <QMutex>
#include <QMutexLocker>

namespace os_layer {

NativeFrameThemeApi::~NativeFrameThemeApi() = default;

namespace {

// This OS has no native frame theme: the layer reports the real operating system,
// which is not Windows, offers no entry points and fails every call as unsupported.
class UnsupportedFrameThemeApi final : public NativeFrameThemeApi
{
public:
    // The Windows code for "not supported", so callers see a failure, never success.
    static constexpr quint32 kNotSupported = 50;

    QOperatingSystemVersion operatingSystem() const override
    {
        return QOperatingSystemVersion::current();
    }
    void resolveEntryPoints() override {}
    bool hasSetWindowCompositionAttribute() const override { return false; }
    bool hasDwmSetWindowAttribute() const override { return false; }
    WindowHandle nativeHandle(QWindow*) override { return 0; }
    int setWindowCompositionAttribute(WindowHandle, int, qint32) override { return 0; }
    qint32 dwmSetWindowAttribute(WindowHandle, int, qint32) override
    {
        return qint32(0x80000000u | kNotSupported);
    }
    int setWindowProperty(WindowHandle, const QString&, qint32) override { return 0; }
    quint32 lastError() const override { return kNotSupported; }
    WindowHandle activeWindow() const override { return 0; }
    void sendNcActivate(WindowHandle, bool) override {}
    QString systemErrorText(quint32) const override
    {
        return QStringLiteral("Native window frame themes are not supported on this system.");
    }
};

struct Layer
{
    QMutex mutex;
    NativeFrameThemeApi* replacement = nullptr;
    bool resolved = false;  // of the layer in use
};

Layer& layer()
{
    static Layer instance;
    return instance;
}

NativeFrameThemeApi& platformApi()
{
    static UnsupportedFrameThemeApi instance;
    return instance;
}

}  // namespace

NativeFrameThemeApi& nativeFrameThemeApi()
{
    Layer& l = layer();
    QMutexLocker locker(&l.mutex);
    return l.replacement ? *l.replacement : platformApi();
}

void setNativeFrameThemeApi(NativeFrameThemeApi* api)
{
    Layer& l = layer();
    QMutexLocker locker(&l.mutex);
    l.replacement = api;
    l.resolved = false;
}

void resolveFrameThemeEntryPointsOnce()
{
    Layer& l = layer();
    QMutexLocker locker(&l.mutex);
    if (l.resolved)
        return;
    NativeFrameThemeApi& api = l.replacement ? *l.replacement : platformApi();
    api.resolveEntryPoints();
    l.resolved = true;
}

}  // namespace os_layer
