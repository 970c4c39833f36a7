#pragma once

#include <QColor>
#include <QRect>
#include <QScrollBar>
#include <QSize>

// A thin scroll bar drawn as a rounded handle only, with no arrows or groove, that
// thickens under the mouse. Given a scroll area as parent it keeps the area's viewport
// at the area's full size, so the bar lies over the content instead of beside it.
class MScrollBar : public QScrollBar
{
public:
    MScrollBar(Qt::Orientation orientation, QWidget* parent);

    void updateStyleSheet();

    // The handle in bar coordinates; empty when there is nothing to scroll.
    QRect handleGeometry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hovered = false;
    QColor m_handleColor;
    double m_opacity = 0.2;
    // The area the bar watches; only compared, never used: while the area is being
    // destroyed its last events reach the filter when it is no longer a scroll area.
    const QObject* m_watchedArea = nullptr;
};

namespace mscroll_bar_impl {

// The handle of a bar of the given size: it runs in a track that leaves the bar's
// thickness free at both ends, is at least minimumLength long and, at the maximum,
// ends where the track ends. The range is taken to start at 0.
QRect handleGeometry(Qt::Orientation orientation, const QSize& barSize, int maximum,
                     int sliderPosition, int minimumLength);

}  // namespace mscroll_bar_impl
