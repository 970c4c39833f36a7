/*
 * Builds a self-deleting popup that explains hiding to the tray, with a check box under the
 * message and a centred Ok row below it. Ok stores the negation of the check box as the setting
 * that decides whether the popup is shown again, then closes the popup, which deletes it.
 */
#include "kestal_server_gui/main_window/close_to_tray_popup_widget.h"

#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/widgets/action_widget.h"
#include "pelux_gui/widgets/mcheck_box.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

CloseToTrayPopupWidget::CloseToTrayPopupWidget(QWidget* parent)
    : MMenu(parent)
    , m_checkBox(new MCheckBox(QStringLiteral("Don't show this message again."), this))
{
    // Closing deletes the popup, so every close, whether by Ok or any other way, ends this
    // instance.
    setAttribute(Qt::WA_DeleteOnClose);
    setCentered(true);
    setTitle(QStringLiteral("Close Main Window"));

    auto* content = new QWidget;
    const DpiScaler scaler(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(scaler.scaled(QMargins(14, 10, 14, 18)));
    layout->setSpacing(scaler.scaled(20));
    auto* label = new QLabel(QStringLiteral("The main window will be hidden in the system tray on the taskbar. "
                                            "The application will continue to run."),
                             content);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addWidget(m_checkBox);
    addWidget(content);

    auto* okAction = new QAction(QStringLiteral("Ok"));
    auto* okRow = new ActionWidget(okAction, this);
    okRow->setAlignment(Qt::AlignHCenter);
    // The action was made without a parent; parenting it to the row frees it together with the
    // row.
    okAction->setParent(okRow);
    addWidget(okRow);
    connect(okAction, &QAction::triggered, this, &CloseToTrayPopupWidget::onOkTriggered);
}

void CloseToTrayPopupWidget::onOkTriggered()
{
    GeneralConfig general = GeneralConfig::getFromConfig(Config::global());
    // Checked means don't show again, so the flag is stored negated, and it is written back only
    // when it changes.
    const bool show = !m_checkBox->isChecked();
    if (general.m_showCloseToTrayNotification != show) {
        general.m_showCloseToTrayNotification = show;
        ApplicationConfig::setCommonConfigSection(general, Config::global());
    }
    close();
}
