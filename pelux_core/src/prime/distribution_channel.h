#pragma once

#include <QString>

class DistributionChannel
{
public:
    // A fixed underlying type keeps any int a valid value, so names of stray values can be
    // reported instead of being undefined.
    enum ChannelType : int {
        Web = 0,
        AppStore = 1,
        GooglePlay = 2,
    };

    // Computed once, on first use, from any thread.
    static ChannelType channelType();
    static QString channelName();

    // The name text of a channel value; null (with a critical message) for values
    // outside the enumeration.
    static QString nameOf(ChannelType type);

    // How many times the channel has been computed (once at most); for tests.
    static int computationCount();
};
