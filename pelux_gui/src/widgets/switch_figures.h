#pragma once

#include <QEasingCurve>
#include <QImage>
#include <QSize>
#include <QWidget>

class QVariantAnimation;

namespace mcheck_box_impl {

// The small widget that shows a check box's state. It keeps the state and paints
// itself from an image drawn by SwitchFigurePainter at its own size, kept to the
// figure's proportions and centred.
class AbstractSwitchFigure : public QWidget
{
    Q_OBJECT

public:
    explicit AbstractSwitchFigure(QWidget* parent = nullptr);

    bool isChecked() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setChecked(bool isChecked, bool isAnimationEnabled = false);

protected:
    void paintEvent(QPaintEvent* event) override;

    // Called after every change of the state.
    virtual void onCheckedChanged(bool animate);
    // The figure drawn at `size` device-independent pixels.
    virtual QImage renderFigure(QSize size) = 0;
    // In 96-dpi units.
    virtual QSize figureSize() const;

    bool m_checked = false;
};

class CheckBoxFigure : public AbstractSwitchFigure
{
    Q_OBJECT

public:
    using AbstractSwitchFigure::AbstractSwitchFigure;

protected:
    QImage renderFigure(QSize size) override;
};

class RadioButtonFigure : public AbstractSwitchFigure
{
    Q_OBJECT

public:
    using AbstractSwitchFigure::AbstractSwitchFigure;

protected:
    QImage renderFigure(QSize size) override;
};

// An expander triangle: pointing right when off, down-right when on.
class RotarySwitchFigure : public AbstractSwitchFigure
{
    Q_OBJECT

public:
    using AbstractSwitchFigure::AbstractSwitchFigure;

protected:
    QImage renderFigure(QSize size) override;
    QSize figureSize() const override;
};

// A chevron: pointing up when off, down when on.
class UpDownSwitchFigure : public AbstractSwitchFigure
{
    Q_OBJECT

public:
    using AbstractSwitchFigure::AbstractSwitchFigure;

protected:
    QImage renderFigure(QSize size) override;
    QSize figureSize() const override;
};

// A track with a knob that slides between its ends.
class ToggleSwitchFigure : public AbstractSwitchFigure
{
    Q_OBJECT

public:
    explicit ToggleSwitchFigure(QWidget* parent = nullptr);

    // The knob's place: 0 at the off end, 1 at the on end.
    double knobPosition() const;
    QVariantAnimation* animation() const;

public slots:
    void setSwitchAnimationDuration(int msecs);
    void setAnimationEasingCurve(const QEasingCurve& easingCurve);

protected:
    void onCheckedChanged(bool animate) override;
    QImage renderFigure(QSize size) override;
    QSize figureSize() const override;

private:
    QVariantAnimation* m_animation = nullptr;
};

}  // namespace mcheck_box_impl
