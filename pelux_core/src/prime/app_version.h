/*
 * Declares a plain value that holds the major, minor, patch and build numbers and a flag the
 * constructor sets false, with read-only accessors and two dotted text forms.
 */
#pragma once

#include <QString>

class AppVersion
{
public:
    AppVersion(int major, int minor, int patch, int build);

    QString toShortString() const;  // "major.minor.patch"
    QString toString() const;       // "major.minor.patch.build"

    bool flag() const { return m_flag; }
    int major() const { return m_major; }
    int minor() const { return m_minor; }
    int patch() const { return m_patch; }
    int build() const { return m_build; }

private:
    bool m_flag = false;
    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
    int m_build = 0;
};
