#pragma once

#include "pelux_gui/widgets/mbutton.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

// A small round "i" button beside a setting. A click lays a framed, tool-tip coloured
// panel with an explanatory text over the window next to the button; the next mouse
// press anywhere closes it.
class InfoButton : public MButton
{
    Q_OBJECT

public:
    InfoButton(const QString& infoText, QWidget* parent = nullptr);
    ~InfoButton() override;

    QString infoText() const;

public slots:
    void onClicked();

private:
    QString m_infoText;
};

// The panel an InfoButton opens: a child of the button's window, sized so that its
// wrapped text forms a block about twice as wide as high, kept above and left of the
// button. It holds the mouse grab while it lives and ends at the next press.
class InfoButtonOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit InfoButtonOverlay(InfoButton* button);

    // A width at which the target's height for that width gives about `ratio` as
    // width / height, searched from 1024 pixels; (-1, -1) when the target has no
    // usable height for width.
    static QSize sizeForTarget(double ratio, QWidget* target);

    void updatePosition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<InfoButton> m_button;
    const QObject* m_buttonObject = nullptr;  // the watched button, for identity only
};
