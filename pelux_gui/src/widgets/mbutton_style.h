#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QObject>
#include <QSize>

class MButton;

// Every colour and metric of an MButton: a button asks its style each time it renders
// or sizes itself. Styles are process-wide and stateless; sizes are in 96-dpi units.
// This one is the default framed button.
class MButtonStyleBase : public QObject
{
    Q_OBJECT

public:
    explicit MButtonStyleBase(QObject* parent = nullptr);

    static MButtonStyleBase* global();

    // An extra tint for the icon; invalid for none.
    virtual QColor iconColor(const MButton* button) const;
    virtual bool isIconAboveText() const;
    virtual QFont font(const MButton* button) const;
    virtual QColor textColor(const MButton* button) const;
    virtual QColor borderColor(const MButton* button) const;
    virtual QColor backgroundColor(const MButton* button) const;
    virtual QSize iconSize() const;
    virtual QSize minimumSize() const;
    virtual QMargins contentsMargins() const;
    virtual double borderWidth() const;
    // `borderWidth` is the width the button paints its frame with.
    virtual double cornerRadius(double borderWidth) const;

signals:
    void changed();
};

// A flat, borderless button: a grey wash while pressed, the accent colour with white
// text while checked. No border also means the pointing-hand cursor.
class MButtonStyleLight : public MButtonStyleBase
{
public:
    explicit MButtonStyleLight(QObject* parent = nullptr);

    static MButtonStyleLight* global();

    QFont font(const MButton* button) const override;
    QColor textColor(const MButton* button) const override;
    QColor backgroundColor(const MButton* button) const override;
    QSize minimumSize() const override;
    QMargins contentsMargins() const override;
    double borderWidth() const override;
    double cornerRadius(double borderWidth) const override;
};

// The small round icon button beside a setting: a radius as large as the icon, which
// the button limits to a circle.
class InfoButtonStyle : public MButtonStyleLight
{
public:
    explicit InfoButtonStyle(QObject* parent = nullptr);

    static InfoButtonStyle* global();

    QMargins contentsMargins() const override;
    double cornerRadius(double borderWidth) const override;
};

// The square, unrounded icon buttons of tool title bars.
class MButtonStyleTitleBar : public MButtonStyleLight
{
public:
    explicit MButtonStyleTitleBar(QObject* parent = nullptr);

    static MButtonStyleTitleBar* global();

    QSize iconSize() const override;
    QMargins contentsMargins() const override;
    double cornerRadius(double borderWidth) const override;
};
