#pragma once

#include "pelux_gui/tools/tool_widget_descriptor.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

// Wraps one content widget and shows it as a tool: framed with a title bar on a
// dimming overlay over its host window, or as a tool window of its own. It takes the
// content's window title, dies with the content, gives the focus back when it goes
// and keeps at most one open tool per non-empty descriptor.
class ToolWidget : public QWidget
{
    Q_OBJECT

public:
    ToolWidget(QWidget* content, QWidget* host, const ToolWidgetDescriptor& descriptor);
    // No content; the host is the parent's window.
    explicit ToolWidget(QWidget* parent);

    // Replaces (and deletes) the current content; null leaves the tool empty.
    void setWidget(QWidget* content);
    QWidget* widget() const;
    QWidget* host() const;
    const ToolWidgetDescriptor& descriptor() const;

    // Shows the tool; a tool whose descriptor is already open brings that one forward
    // and deletes itself.
    void popup();
    QWidget* openInToolWindow();

    // Read by the next popup; set them before it.
    void setTitleBarVisible(bool visible);
    void setKeepUiPrefs(bool keep);
    void setUndockable(bool undockable);
    void setOpenAsWindow(bool openAsWindow);
    void setMaximized(bool maximized);

    bool isTitleBarVisible() const;
    bool keepsUiPrefs() const;
    bool isUndockable() const;
    bool opensAsWindow() const;
    bool opensMaximized() const;
    bool isClosable() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ToolWidget* openDuplicate() const;

    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_host;
    ToolWidgetDescriptor m_descriptor;
    bool m_titleBarVisible = true;
    bool m_keepUiPrefs = false;
    bool m_undockable = true;
    bool m_openAsWindow = false;
    bool m_maximized = false;
    bool m_closable = true;
    QMetaObject::Connection m_focusReturn;
};
