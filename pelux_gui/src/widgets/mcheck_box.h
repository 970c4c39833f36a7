#pragma once

#include <QList>
#include <QMargins>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class MCheckBoxesGroup;

namespace mcheck_box_impl {
class AbstractSwitchFigure;
}

// The kit's two-state control: a figure that shows the state and an optional text,
// in one of five looks. A click anywhere on it, the text included, changes the state;
// so does Space while it has the keyboard focus. Only a click animates.
class MCheckBox : public QWidget
{
    Q_OBJECT

public:
    enum Mode : int {
        CheckBox = 0,
        RadioButton = 1,
        ToggleSwitch = 2,
        RotarySwitch = 3,
        UpDownSwitch = 4,
    };

    MCheckBox(Mode mode, const QString& text, QWidget* parent = nullptr);
    explicit MCheckBox(const QString& text, QWidget* parent = nullptr);
    explicit MCheckBox(QWidget* parent = nullptr);
    ~MCheckBox() override;

    bool isChecked() const;
    Mode mode() const;
    MCheckBoxesGroup* group() const;
    // The figure showing the state; never null.
    mcheck_box_impl::AbstractSwitchFigure* figure() const;
    // The text label; null until a text is given.
    QWidget* label() const;

    // Sets the state and announces it, without asking the group; the group's own route.
    void setCheckedAnimated(bool checked, bool animate);
    // A radio button is checked through its own routes, never unchecked: checking it
    // unchecks its ungrouped radio-button siblings.
    void setRadioChecked(bool checked, bool animate);

signals:
    void toggled(bool isChecked);

public slots:
    void setText(QString text);
    void setChecked(bool isChecked);
    void toggle();
    void setMode(MCheckBox::Mode mode);
    virtual void onClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class MCheckBoxesGroup;

    void recreateFigure();
    void updateLayout();
    void createLabel(const QString& text);
    // The live group this box belongs to, or null.
    MCheckBoxesGroup* liveGroup() const;
    // A state change by the keyboard or the program: at once, without animation.
    void changeWithoutAnimation(bool checked);

    Mode m_mode = CheckBox;
    mcheck_box_impl::AbstractSwitchFigure* m_figure = nullptr;
    QWidget* m_label = nullptr;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QPointer<MCheckBoxesGroup> m_group;
    QMargins m_focusFrameMargins;
};

Q_DECLARE_METATYPE(MCheckBox::Mode)

// Links check boxes into a group. In an exclusive group (the default) exactly the box
// the user picks is checked and a checked box stays checked when clicked; in a
// non-exclusive one each box simply toggles.
class MCheckBoxesGroup : public QObject
{
    Q_OBJECT

public:
    explicit MCheckBoxesGroup(QObject* parent = nullptr);
    ~MCheckBoxesGroup() override;

    bool isExclusive() const;
    void setExclusive(bool exclusive);

    // Joins the box to this group, leaving any group it was in; a box leaves by itself
    // when it is destroyed.
    void addCheckBox(MCheckBox* checkBox);
    void removeCheckBox(MCheckBox* checkBox);
    QList<MCheckBox*> checkBoxes() const;

    void handleClick(MCheckBox* checkBox);
    void handleSetChecked(MCheckBox* checkBox, bool checked, bool animate);

signals:
    void checkBoxClicked(MCheckBox* checkBox);
    // Every change of a member's state, by any route.
    void checkBoxToggled(MCheckBox* checkBox, bool isChecked);

private:
    void uncheckOthers(MCheckBox* kept, bool animate);

    QList<MCheckBox*> m_checkBoxes;
    bool m_exclusive = true;
};
