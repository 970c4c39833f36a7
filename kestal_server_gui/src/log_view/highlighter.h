#pragma once

#include "pelux_core/logger/log_level.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QSyntaxHighlighter>

// Colours the level word at the start of each log line: fatal white on dark red,
// critical white on red, warning black on yellow, info white on blue, debug black on
// white.
class Highlighter : public QSyntaxHighlighter
{
public:
    explicit Highlighter(QObject* parent);

protected:
    void highlightBlock(const QString& text) override;

private:
    QMap<QString, LogLevel> m_levelsByName;
    QRegularExpression m_levelRegex;
};
