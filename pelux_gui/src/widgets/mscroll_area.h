#pragma once

#include <QScrollArea>

// The scroll area that popup content lives in. It sizes itself exactly like its content
// widget, with nothing added for a frame or the bars, which lie over the content: a
// popup can then be fitted by its content's own size hints. It carries its content's
// window title.
class MScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    MScrollArea(QWidget* content, QWidget* parent);

    void setContentWidget(QWidget* content);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override;

protected:
    bool viewportEvent(QEvent* event) override;
};
