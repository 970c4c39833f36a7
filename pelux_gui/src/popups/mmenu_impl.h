#pragma once

#include "pelux_gui/popups/popup_box_section.h"

#include <QString>
#include <QWidget>

namespace mmenu_impl {

// One rounded panel of a menu: its rows in a column, each ordinary row separated from
// what is above it by a hairline, a separator row drawn as a band.
class MMenuSection : public PopupBoxSection
{
    Q_OBJECT

public:
    explicit MMenuSection(QWidget* parent = nullptr);

    void addWidget(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The menu's title, centred and elided.
class MMenuTitleWidget : public QWidget
{
public:
    MMenuTitleWidget(const QString& title, QWidget* parent = nullptr);
};

// Declared for menus with free text and with a bar of actions; nothing builds them.
class MMenuTextWidget : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

class MMenuActionBar : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

}  // namespace mmenu_impl
