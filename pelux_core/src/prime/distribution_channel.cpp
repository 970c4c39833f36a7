#include "pelux_core/prime/distribution_channel.h"

#include "pelux_core/prime/build_conventions.h"

#include <QDebug>

#include <atomic>

namespace {

std::atomic<int> g_computations{0};

// The routine carries the branches of the store builds too; only the web build is
// made, so their tests are constant false.
constexpr bool kConfiguredChannelBuild = false;
constexpr bool kAppleStoreBuild = false;
constexpr bool kGooglePlayBuild = false;
const char kConfiguredChannel[] = "Web";

DistributionChannel::ChannelType computeChannel()
{
    ++g_computations;
    if (prime::kWindowsConventions)
        return DistributionChannel::Web;
    if (kConfiguredChannelBuild) {
        return QLatin1String(kConfiguredChannel) == QLatin1String("AppStore") ? DistributionChannel::AppStore
                                                                              : DistributionChannel::Web;
    }
    if (kAppleStoreBuild)
        return DistributionChannel::AppStore;
    if (kGooglePlayBuild)
        return DistributionChannel::GooglePlay;
    return DistributionChannel::Web;
}

}  // namespace

DistributionChannel::ChannelType DistributionChannel::channelType()
{
    static const ChannelType channel = computeChannel();
    return channel;
}

QString DistributionChannel::channelName()
{
    return nameOf(channelType());
}

QString DistributionChannel::nameOf(ChannelType type)
{
    switch (type) {
    case Web:
        return QStringLiteral("Web");
    case AppStore:
        return QStringLiteral("AppStore");
    case GooglePlay:
        return QStringLiteral("GooglePlay");
    }
    // The text keeps its own trailing blank; the debug stream adds one more before the number.
    qCritical() << "Unprocessed DistributionChannel::ChannelType: " << int(type);
    return QString();
}

int DistributionChannel::computationCount()
{
    return g_computations.load();
}
