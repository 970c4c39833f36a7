#pragma once

#include <QLineEdit>

// The kit's text editor: the toolkit's line edit in the kit's line-edit font, with emoji
// drawn from the emoji font, and asking input methods for no capitalisation, prediction
// or learning (host names, paths and options are typed here).
class MLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit MLineEdit(QWidget* parent = nullptr);
};
