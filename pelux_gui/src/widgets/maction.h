#pragma once

#include "pelux_gui/icons/svg_icon.h"

#include <QAction>
#include <QImage>
#include <QSize>
#include <QString>

// The kit's action: carries an SVG icon and keeps its QIcon tinted with the current
// palette, and asks its receivers, before it is triggered, whether the trigger should
// be cancelled (clicked).
class MAction : public QAction
{
    Q_OBJECT

public:
    MAction(const SvgIcon& icon, const QString& text, QObject* parent = nullptr);
    explicit MAction(const QString& text, QObject* parent = nullptr);
    explicit MAction(QObject* parent = nullptr);

    const SvgIcon& svgIcon() const;
    void setSvgIcon(const SvgIcon& icon);
    // Renders the QIcon afresh from the SVG icon with the action's palette.
    void refreshIcon();

    // The SVG icon of an MAction; a null icon for any other action.
    static const SvgIcon& svgIconOf(const QAction* action);
    static bool isRedText(const QAction* action);
    // The action's icon as an image of size x dpr device pixels with dpr as its device
    // pixel ratio; a null image when the action has no icon.
    static QImage iconImageOf(const QAction* action, const QSize& size, qreal dpr);

signals:
    // Emitted by the widgets that trigger the action, before they trigger it. The flag
    // starts false; a receiver that sets it to true cancels the trigger.
    void clicked(bool* cancelTrigger);

private:
    SvgIcon m_svgIcon;
    bool m_redText = false;
};
