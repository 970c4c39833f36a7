/*
 * Gives the line edit the kit's line-edit font with the emoji font as fallback, and asks input
 * methods to treat input as sensitive, unpredicted and not capitalised.
 */
#include "pelux_gui/widgets/mline_edit.h"

#include "pelux_gui/base/typography.h"

MLineEdit::MLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    const Typography* typography = Typography::global();
    setFont(fontWithFallbackFamilies(typography->lineEditFont(), typography->emojiFont()));
    setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
}
