#pragma once

#include <QWidget>

// A panel of popup content: painted in the palette's lightest background, its corners
// rounded and outlined by a RoundedBoxGraphicsEffect, so that it floats as a card over
// the dimmed window.
class PopupBoxSection : public QWidget
{
public:
    explicit PopupBoxSection(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
