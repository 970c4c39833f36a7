#pragma once

#include <QString>

// Names a tool: its window preferences key, which is also its identity (at most one
// open tool per non-empty descriptor), the profile its preferences are kept under
// (empty: the common group) and a suffix that tells several windows of one key apart.
struct ToolWidgetDescriptor
{
    QString uiPrefsKey;
    QString uiPrefsProfile;
    QString uiPrefsKeySuffix;

    // Only a default-constructed descriptor (all three strings null) is empty; an
    // empty string that is not null makes it a real identity.
    bool isEmpty() const
    {
        return uiPrefsKey.isNull() && uiPrefsProfile.isNull() && uiPrefsKeySuffix.isNull();
    }

    // The key the window preferences are stored under: the key, with the suffix in
    // brackets when there is one.
    QString uiPrefsFullKey() const
    {
        if (uiPrefsKeySuffix.isEmpty())
            return uiPrefsKey;
        return uiPrefsKey + QLatin1Char('[') + uiPrefsKeySuffix + QLatin1Char(']');
    }

    friend bool operator==(const ToolWidgetDescriptor& a, const ToolWidgetDescriptor& b)
    {
        return a.uiPrefsKey == b.uiPrefsKey && a.uiPrefsProfile == b.uiPrefsProfile
               && a.uiPrefsKeySuffix == b.uiPrefsKeySuffix;
    }
    friend bool operator!=(const ToolWidgetDescriptor& a, const ToolWidgetDescriptor& b)
    {
        return !(a == b);
    }
};
