/*
 * InfoButton is an MButton that shows an information glyph in the InfoButtonStyle. Its queued
 * click handler creates an InfoButtonOverlay as a child of the button's window. The overlay sizes
 * itself around a word-wrapped label through sizeForTarget, places itself through updatePosition,
 * and places itself again whenever the button or the window moves or resizes, using event filters
 * installed in its constructor. It grabs the mouse, so the next press anywhere reaches its
 * mousePressEvent, which schedules its deletion. It also removes itself when the button is
 * destroyed.
 */
#include "pelux_gui/widgets/info_button.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_gui/widgets/mbutton_style.h"

#include <QCoreApplication>
#include <QLabel>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

InfoButton::InfoButton(const QString& infoText, QWidget* parent)
    : MButton(parent)
    , m_infoText(infoText)
{
    setFocusPolicy(Qt::NoFocus);
    setSvgIcon(Glyphs::information());
    setButtonStyle(InfoButtonStyle::global());
    // The overlay opens once the click has been handled.
    connect(this, &QAbstractButton::clicked, this, &InfoButton::onClicked, Qt::QueuedConnection);
}

InfoButton::~InfoButton() = default;

QString InfoButton::infoText() const
{
    return m_infoText;
}

void InfoButton::onClicked()
{
    // InfoButtonStyle inherits border width 0, so entering the button set a pointing-hand cursor;
    // that cursor is set back to the arrow here.
    setCursor(Qt::ArrowCursor);
    // The overlay's parent is the window, not the button; it ends itself on the next press or when
    // the button goes.
    auto* overlay = new InfoButtonOverlay(this);
    overlay->updatePosition();
    overlay->show();
    update();
}

InfoButtonOverlay::InfoButtonOverlay(InfoButton* button)
    : QWidget(button->window())
    , m_button(button)
    , m_buttonObject(button)
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(button->infoText(), this);
    label->setWordWrap(true);
    layout->addWidget(label);

    // A ratio of 2.0 asks for a text block about twice as wide as it is high; the layout margins
    // are then added around it.
    const QSize s = sizeForTarget(2.0, label);
    const QMargins m = layout->contentsMargins();
    setFixedSize(s.width() + m.left() + m.right(), s.height() + m.top() + m.bottom());

    button->installEventFilter(this);
    // The overlay is a child of this window, so parentWidget() in the event filter is this window.
    button->window()->installEventFilter(this);
    grabMouse();
    // The grab keeps the mouse from leaving the button as far as the toolkit knows, so
    // the button is told, and drops its hover look.
    button->setAttribute(Qt::WA_UnderMouse, false);
    QCoreApplication::postEvent(button, new QEvent(QEvent::Leave));
}

QSize InfoButtonOverlay::sizeForTarget(double ratio, QWidget* target)
{
    // The search needs heightForWidth; a word-wrapped QLabel provides it.
    if (!target || !target->hasHeightForWidth()) {
        qCritical() << "The target must implement QWidget::hasHeightForWidth";
        return QSize(-1, -1);
    }
    // Example: at w = 1024 the text takes h = 40, so w/h = 25.6 > 2 and the width shrinks by 10%
    // to 921. The step decays by 1% a round, so after about 69 rounds it falls below 0.05 and the
    // search stops.
    int w = 1024;
    int h = target->heightForWidth(w);
    double step = 0.1;
    QList<QSize> tried;
    for (;;) {
        if (h < 1) {
            qCritical() << "Wrong QWidget::heightForWidth():" << h;
            return QSize(-1, -1);
        }
        const QSize size(w, h);
        // A size met before means the search goes round in circles.
        if (tried.contains(size) || step < 0.05)
            return size;
        tried.append(size);
        const double factor = ratio < double(w) / double(h) ? 1.0 - step : 1.0 + step;
        // The cast truncates toward zero.
        w = static_cast<int>(w * factor);
        step *= 0.99;
        h = target->heightForWidth(w);
    }
}

void InfoButtonOverlay::updatePosition()
{
    if (!m_button)
        return;
    const QPoint p = m_button->mapTo(parentWidget(), QPoint(0, 0));
    const int margin = DpiScaler(this).scaled(4);
    // The overlay's bottom-right corner sits a third of the way into the button, clamped to a
    // scaled margin of 4 from the window's top and left edges. Example: a 24x24 button at (300,
    // 200) with a 200x100 overlay gives x = 300 + 8 - 200 = 108 and y = 200 + 8 - 100 = 108.
    const auto third = [](int n) { return roundHalfAwayFromZero(n / 3.0); };
    const int x = p.x() + third(m_button->width()) - width();
    const int y = p.y() + third(m_button->height()) - height();
    setGeometry(QRect(QPoint(std::max(x, margin), std::max(y, margin)), size()));
}

bool InfoButtonOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Compared by address only: a button being destroyed is no InfoButton any more.
    const bool fromButton = watched == m_buttonObject;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (fromButton || watched == parentWidget())
            updatePosition();
        break;
    case QEvent::Destroy:
        if (fromButton) {
            // The identity is cleared before the overlay hides and is queued for deletion.
            m_buttonObject = nullptr;
            hide();
            deleteLater();
        }
        break;
    default:
        break;
    }
    // Events always pass on to the watched objects.
    return false;
}

void InfoButtonOverlay::mousePressEvent(QMouseEvent* event)
{
    // The press goes on to the window, never to the widget under the mouse.
    event->ignore();
    deleteLater();
}

void InfoButtonOverlay::paintEvent(QPaintEvent*)
{
    // Once the button is gone, nothing is painted until the deferred deletion takes effect.
    if (!m_button)
        return;
    const QPalette& palette = MPalette::of(this)->palette();
    QPainter painter(this);
    painter.fillRect(rect(), palette.brush(QPalette::ToolTipBase));
    drawEdgeLines(palette.color(QPalette::ToolTipText), &painter);
}
