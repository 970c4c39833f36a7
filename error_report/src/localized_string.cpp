/*
 * Looks up a text by the static currentLanguage and falls back to the English entry when that one
 * is missing or empty, and then to an empty string.
 */
#include "error_report/localized_string.h"

int LocalizedString::currentLanguage = LocalizedString::English;

LocalizedString::LocalizedString(const QList<QPair<int, QString>>& texts)
{
    // QMap::insert replaces, so a repeated language id keeps the last text given for it.
    for (const auto& [language, text] : texts)
        m_texts.insert(language, text);
}

QString LocalizedString::text() const
{
    const QString current = m_texts.value(currentLanguage);
    if (!current.isEmpty())
        return current;
    const QString english = m_texts.value(English);
    if (!english.isEmpty())
        return english;
    static const QString empty;
    return empty;
}
