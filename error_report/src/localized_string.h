#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// One text in several languages, keyed by language id; copies share the map.
class LocalizedString
{
public:
    enum Language { German = 0, English = 1, French = 3, Russian = 5, ChineseSimplified = 8 };

    explicit LocalizedString(const QList<QPair<int, QString>>& texts);

    // The text of the language in force, else the English one, else empty.
    QString text() const;

    // The language in force: English from start; nothing in the panel changes it.
    static int currentLanguage;

private:
    QMap<int, QString> m_texts;
};
