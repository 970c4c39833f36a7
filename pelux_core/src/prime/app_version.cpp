#include "pelux_core/prime/app_version.h"

AppVersion::AppVersion(int major, int minor, int patch, int build)
    : m_flag(false), m_major(major), m_minor(minor), m_patch(patch), m_build(build)
{
}

QString AppVersion::toShortString() const
{
    return QString::number(m_major) + QLatin1Char('.') + QString::number(m_minor) + QLatin1Char('.')
           + QString::number(m_patch);
}

QString AppVersion::toString() const
{
    return toShortString() + QLatin1Char('.') + QString::number(m_build);
}
