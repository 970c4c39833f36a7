/*
 * Implements the two-state control and the group that links several of them. An MCheckBox owns a
 * figure widget, chosen by its mode, which alone holds the checked state, plus an optional eliding
 * label; the horizontal layout is rebuilt whenever either changes. State changes arrive by a click
 * (through the MouseClickWatcher), by Space in keyPressEvent, or by the program through setChecked
 * and toggle. Each route first hands the change to a live MCheckBoxesGroup if the box has one;
 * otherwise radio buttons go through setRadioChecked and the other modes flip the figure directly.
 * Each change is announced through toggled, which a group re-emits as checkBoxToggled.
 */
#include "pelux_gui/widgets/mcheck_box.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mouse_click_watcher.h"
#include "pelux_gui/base/widget_util.h"
#include "pelux_gui/widgets/mlabel.h"
#include "pelux_gui/widgets/switch_figures.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

using mcheck_box_impl::AbstractSwitchFigure;

namespace {

// Maps a mode to its figure class; a value outside the enum falls back to the plain check-box
// figure.
AbstractSwitchFigure* createFigure(MCheckBox::Mode mode, QWidget* parent)
{
    switch (mode) {
    case MCheckBox::RadioButton:
        return new mcheck_box_impl::RadioButtonFigure(parent);
    case MCheckBox::ToggleSwitch:
        return new mcheck_box_impl::ToggleSwitchFigure(parent);
    case MCheckBox::RotarySwitch:
        return new mcheck_box_impl::RotarySwitchFigure(parent);
    case MCheckBox::UpDownSwitch:
        return new mcheck_box_impl::UpDownSwitchFigure(parent);
    case MCheckBox::CheckBox:
    default:
        return new mcheck_box_impl::CheckBoxFigure(parent);
    }
}

}  // namespace

MCheckBox::MCheckBox(Mode mode, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    // The static local makes the registration run once per process, so Mode can be used in queued
    // connections and QVariant; later constructions skip it.
    static const int modeType = qRegisterMetaType<MCheckBox::Mode>();
    Q_UNUSED(modeType);

    // Keyboard focus only: a click does not take it.
    setFocusPolicy(Qt::TabFocus);
    // The figure must exist before anything calls isChecked or updateLayout, both of which
    // dereference it.
    recreateFigure();
    // A null text means no label; an empty but non-null text still creates one.
    if (!text.isNull()) {
        createLabel(text);
        updateLayout();
    }
    // The watcher makes a left click anywhere on the widget, the label included, call onClicked.
    auto* watcher = new MouseClickWatcher(this);
    watcher->setHighlightEnabled(true);
    connect(watcher, &MouseClickWatcher::leftButtonClicked, this, &MCheckBox::onClicked);
    // The focus rectangle is drawn this far inside the edges; updateLayout adds one more pixel on
    // each side so that figure and label stay clear of it.
    m_focusFrameMargins = DpiScaler(this).scaledMargins(2);
    // Rebuilds the layout now that the focus margins are known; when a text was given, this
    // replaces the layout built above with zero margins.
    updateLayout();
}

MCheckBox::MCheckBox(const QString& text, QWidget* parent) : MCheckBox(CheckBox, text, parent)
{
}

MCheckBox::MCheckBox(QWidget* parent) : MCheckBox(CheckBox, QString(), parent)
{
}

MCheckBox::~MCheckBox() = default;

bool MCheckBox::isChecked() const
{
    // The box keeps no copy of the state, so a recreated figure has to be handed the old one.
    return m_figure->isChecked();
}

MCheckBox::Mode MCheckBox::mode() const
{
    return m_mode;
}

MCheckBoxesGroup* MCheckBox::group() const
{
    return m_group;
}

AbstractSwitchFigure* MCheckBox::figure() const
{
    return m_figure;
}

QWidget* MCheckBox::label() const
{
    return m_label;
}

MCheckBoxesGroup* MCheckBox::liveGroup() const
{
    // m_group is a QPointer, so this is null once the group has been destroyed, and the box then
    // acts on its own.
    return m_group.data();
}

void MCheckBox::createLabel(const QString& text)
{
    auto* label = new MLabel(text, this);
    label->setElideEnabled(true);
    m_label = label;
}

// The old state is read before deletion and carried to the new figure without animation; with no
// figure yet it is false.
void MCheckBox::recreateFigure()
{
    const bool checked = m_figure && m_figure->isChecked();
    delete m_figure;
    m_figure = createFigure(m_mode, this);
    m_figure->setChecked(checked, false);
}

void MCheckBox::updateLayout()
{
    // A widget holds only one layout, so the old one is deleted before a new one is installed;
    // figure and label survive because their parent is the box, not the layout.
    delete layout();
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(m_focusFrameMargins + QMargins(1, 1, 1, 1));
    box->setSpacing(DpiScaler(this).scaled(10));

    // The horizontal part of m_alignment aligns the label, the vertical part the figure; the other
    // axis is fixed per mode.
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment vertical = m_alignment & Qt::AlignVertical_Mask;
    // Switch-like modes put the text first and push the figure to the right edge; the label takes
    // stretch factor 1 so the figure stays at the end, while the other modes put the figure first
    // and left-align the row.
    if (m_mode == ToggleSwitch || m_mode == UpDownSwitch) {
        if (m_label)
            box->addWidget(m_label, 1, horizontal | Qt::AlignVCenter);
        box->addWidget(m_figure, 0, vertical | Qt::AlignRight);
    } else {
        box->setAlignment(Qt::AlignLeft);
        box->addWidget(m_figure, 0, vertical | Qt::AlignLeft);
        if (m_label)
            box->addWidget(m_label, 1, horizontal | Qt::AlignVCenter);
    }
}

void MCheckBox::setText(QString text)
{
    if (!m_label) {
        createLabel(text);
        updateLayout();
        return;
    }
    // A label without a writable text property is tried through a setText(QString) method found by
    // the meta-object; a label with neither keeps its old text.
    if (setPropertyIfWritable(m_label, "text", text))
        return;
    const QMetaObject* meta = m_label->metaObject();
    const QMetaMethod method = meta->method(meta->indexOfMethod("setText(QString)"));
    if (method.isValid())
        method.invoke(m_label, Q_ARG(QString, text));
}

// Switch modes order figure and label differently, so a mode change rebuilds both the figure
// (keeping its state) and the layout.
void MCheckBox::setMode(MCheckBox::Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    recreateFigure();
    updateLayout();
}

void MCheckBox::setCheckedAnimated(bool checked, bool animate)
{
    // Emits toggled even when the state does not change; the group's callers test for a change
    // first.
    m_figure->setChecked(checked, animate);
    emit toggled(checked);
}

void MCheckBox::setRadioChecked(bool checked, bool animate)
{
    // Unchecking through this route is ignored, as is checking a box already checked, so neither
    // emits toggled.
    if (!checked || isChecked())
        return;
    m_figure->setChecked(true, animate);
    emit toggled(true);

    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // Only direct children of the same parent count as siblings; grouped boxes are left to their
    // group and boxes in other modes are never unchecked.
    const QList<MCheckBox*> siblings = parent->findChildren<MCheckBox*>(Qt::FindDirectChildrenOnly);
    for (MCheckBox* sibling : siblings) {
        if (sibling == this || sibling->liveGroup() || sibling->m_mode != RadioButton)
            continue;
        if (sibling->isChecked()) {
            sibling->m_figure->setChecked(false, animate);
            emit sibling->toggled(false);
        }
    }
}

void MCheckBox::changeWithoutAnimation(bool checked)
{
    // Radio buttons go through setRadioChecked so ungrouped siblings are cleared; an uncheck
    // request for one is therefore dropped.
    if (m_mode == RadioButton) {
        setRadioChecked(checked, false);
        return;
    }
    m_figure->setChecked(checked, false);
    emit toggled(checked);
}

void MCheckBox::setChecked(bool isChecked)
{
    // A grouped box defers to its group, which may refuse: an exclusive group ignores an uncheck.
    if (MCheckBoxesGroup* group = liveGroup()) {
        group->handleSetChecked(this, isChecked, false);
        return;
    }
    if (isChecked == this->isChecked())
        return;
    changeWithoutAnimation(isChecked);
}

void MCheckBox::toggle()
{
    if (MCheckBoxesGroup* group = liveGroup()) {
        group->handleSetChecked(this, !isChecked(), false);
        return;
    }
    // There is no equality test here because a toggle always asks for the opposite state.
    changeWithoutAnimation(!isChecked());
}

void MCheckBox::onClicked()
{
    if (MCheckBoxesGroup* group = liveGroup()) {
        group->handleClick(this);
        return;
    }
    // Clicks animate, unlike the keyboard and program routes.
    if (m_mode == RadioButton) {
        setRadioChecked(!isChecked(), true);
        return;
    }
    const bool checked = !isChecked();
    m_figure->setChecked(checked, true);
    emit toggled(checked);
}

void MCheckBox::keyPressEvent(QKeyEvent* event)
{
    // Other keys go to QWidget, which ignores them so they reach the parent.
    if (event->key() != Qt::Key_Space) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A held Space is one press.
    if (!event->isAutoRepeat())
        toggle();
    // Accepted also on auto-repeat, so the repeats do not travel to the parent.
    event->accept();
}

void MCheckBox::paintEvent(QPaintEvent*)
{
    // Only the focus rectangle is painted here, and only while this box has the focus; figure and
    // label paint themselves as child widgets.
    if (QApplication::focusWidget() != this)
        return;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().marginsRemoved(m_focusFrameMargins);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

MCheckBoxesGroup::MCheckBoxesGroup(QObject* parent) : QObject(parent)
{
}

MCheckBoxesGroup::~MCheckBoxesGroup() = default;

bool MCheckBoxesGroup::isExclusive() const
{
    return m_exclusive;
}

void MCheckBoxesGroup::setExclusive(bool exclusive)
{
    m_exclusive = exclusive;
}

void MCheckBoxesGroup::addCheckBox(MCheckBox* checkBox)
{
    // Null boxes and current members are ignored; a box in another live group leaves it first, so
    // a box is in at most one group.
    if (!checkBox || m_checkBoxes.contains(checkBox))
        return;
    if (MCheckBoxesGroup* previous = checkBox->liveGroup())
        previous->removeCheckBox(checkBox);
    m_checkBoxes.append(checkBox);
    checkBox->m_group = this;
    // Drops the entry when the box is destroyed so the list keeps no dangling member; the captured
    // pointer is only compared.
    connect(checkBox, &QObject::destroyed, this, [this, checkBox] { m_checkBoxes.removeAll(checkBox); });
    connect(checkBox, &MCheckBox::toggled, this,
            [this, checkBox](bool isChecked) { emit checkBoxToggled(checkBox, isChecked); });
}

void MCheckBoxesGroup::removeCheckBox(MCheckBox* checkBox)
{
    // removeAll returns the number removed; zero means the box was not a member, so nothing is
    // disconnected.
    if (!checkBox || !m_checkBoxes.removeAll(checkBox))
        return;
    // Cuts both connections made in addCheckBox, destroyed and toggled, in one call.
    disconnect(checkBox, nullptr, this, nullptr);
    checkBox->m_group = nullptr;
}

QList<MCheckBox*> MCheckBoxesGroup::checkBoxes() const
{
    return m_checkBoxes;
}

void MCheckBoxesGroup::handleClick(MCheckBox* checkBox)
{
    // The click is announced before any change, even when an exclusive group then ignores it.
    // Example: exclusive group, A checked, click B: B is checked with animation, then A is
    // unchecked; another click on B changes nothing.
    emit checkBoxClicked(checkBox);
    if (m_exclusive && checkBox->isChecked())
        return;
    checkBox->setCheckedAnimated(!checkBox->isChecked(), true);
    if (m_exclusive)
        uncheckOthers(checkBox, true);
}

void MCheckBoxesGroup::handleSetChecked(MCheckBox* checkBox, bool checked, bool animate)
{
    // In an exclusive group no route unchecks a member directly; a member is unchecked only when
    // another one is checked.
    if (checked == checkBox->isChecked() || (m_exclusive && !checked))
        return;
    checkBox->setCheckedAnimated(checked, animate);
    if (m_exclusive)
        uncheckOthers(checkBox, animate);
}

void MCheckBoxesGroup::uncheckOthers(MCheckBox* kept, bool animate)
{
    // A receiver of toggled may change the list.
    const QList<MCheckBox*> members = m_checkBoxes;
    // Only checked members are touched, so each one emits toggled(false) once.
    for (MCheckBox* other : members) {
        if (other != kept && other->isChecked())
            other->setCheckedAnimated(false, animate);
    }
}
