/*
 * A line edit that takes the typography's line-edit font with emoji fallback and turns off
 * prediction and auto-capitals.
 */
#include "mline_edit.h"

#include "typography.h"

MLineEdit::MLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    const Typography* typography = Typography::global();
    setFont(fontWithFallbackFamilies(typography->lineEditFont(), typography->emojiFont()));
    setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
}
