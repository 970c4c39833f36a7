/*
 * Shows the general settings as four check boxes that stay in step with the global config. The
 * constructor creates and connects the boxes, lays them out, and loads the stored values. It then
 * sets which dependent boxes are enabled. Every toggle runs onCheckBoxToggled, which refreshes
 * those enabled states and writes all four values back as one GeneralConfig section.
 * CentralWidget::showSettings opens the widget inside a ToolWidget popup.
 */
#include "kestal_server_gui/settings/settings_widget.h"

#include "kestal_server_gui/central/central_widget.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/tools/tool_widget.h"
#include "pelux_gui/widgets/mcheck_box.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

SettingsWidget::SettingsWidget(QWidget* parent)
    : QWidget(parent)
{
    // createCheckBox connects each box's toggled signal as soon as the box exists, so any later
    // setChecked call fires onCheckBoxToggled unless signals are blocked.
    m_startAtSystemStartupCheckBox = createCheckBox(QStringLiteral("Start the Kestal server at system startup"));
    m_startMinimizedCheckBox = createCheckBox(QStringLiteral("Start minimized in system tray"));
    m_closeToTrayCheckBox = createCheckBox(QStringLiteral("Minimize to system tray on close"));
    m_showCloseToTrayNotificationCheckBox = createCheckBox(QStringLiteral("Notify when minimized to system tray"));
    setWindowTitle(QStringLiteral("Settings"));
    createLayout();
    loadConfig();
    // This must run after loadConfig, because loadConfig blocks signals and so never reaches the
    // toggle handler that would otherwise set these states.
    updateEnabledStates();
}

MCheckBox* SettingsWidget::createCheckBox(const QString& title)
{
    auto* checkBox = new MCheckBox(title, this);
    connect(checkBox, &MCheckBox::toggled, this, &SettingsWidget::onCheckBoxToggled);
    return checkBox;
}

void SettingsWidget::createLayout()
{
    const DpiScaler scaler(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaler.scaledMargins(5));
    layout->setSpacing(scaler.scaled(5));
    layout->addWidget(m_startAtSystemStartupCheckBox);
    auto* startMinimizedLayout = new QVBoxLayout;
    // The scaled 24-unit left margin indents the box under the box it depends on.
    startMinimizedLayout->setContentsMargins(scaler.scaled(QMargins(24, 0, 0, 0)));
    startMinimizedLayout->addWidget(m_startMinimizedCheckBox);
    layout->addLayout(startMinimizedLayout);
    layout->addSpacing(scaler.scaled(8));
    layout->addWidget(m_closeToTrayCheckBox);
    auto* notificationLayout = new QVBoxLayout;
    notificationLayout->setContentsMargins(scaler.scaled(QMargins(24, 0, 0, 0)));
    notificationLayout->addWidget(m_showCloseToTrayNotificationCheckBox);
    layout->addLayout(notificationLayout);
    layout->addStretch(1);
}

void SettingsWidget::loadConfig()
{
    const GeneralConfig& general = GeneralConfig::getFromConfig(Config::global());
    const struct {
        MCheckBox* checkBox;
        bool checked;
    } boxes[] = {
        {m_startAtSystemStartupCheckBox, general.m_startAtSystemStartup},
        {m_startMinimizedCheckBox, general.m_startMinimized},
        {m_closeToTrayCheckBox, general.m_closeToTray},
        {m_showCloseToTrayNotificationCheckBox, general.m_showCloseToTrayNotification},
    };
    for (const auto& box : boxes) {
        // Blocking stops setChecked from writing the section back while the boxes later in the
        // list still hold their unloaded state.
        const QSignalBlocker blocker(box.checkBox);
        box.checkBox->setChecked(box.checked);
    }
}

void SettingsWidget::updateEnabledStates()
{
    // A disabled box keeps its checked state, and onCheckBoxToggled still saves that state.
    m_startMinimizedCheckBox->setEnabled(m_startAtSystemStartupCheckBox->isChecked());
    m_showCloseToTrayNotificationCheckBox->setEnabled(m_closeToTrayCheckBox->isChecked());
}

void SettingsWidget::onCheckBoxToggled()
{
    updateEnabledStates();
    // The section is built only from the four boxes, not read back from Config first.
    GeneralConfig general;
    general.m_startAtSystemStartup = m_startAtSystemStartupCheckBox->isChecked();
    general.m_startMinimized = m_startMinimizedCheckBox->isChecked();
    general.m_closeToTray = m_closeToTrayCheckBox->isChecked();
    general.m_showCloseToTrayNotification = m_showCloseToTrayNotificationCheckBox->isChecked();
    ApplicationConfig::setCommonConfigSection(general, Config::global());
}

void CentralWidget::showSettings()
{
    auto* tool = new ToolWidget(this);
    tool->setOpenAsWindow(false);
    tool->setKeepUiPrefs(false);
    tool->setMaximized(false);
    tool->setTitleBarVisible(true);
    tool->setUndockable(false);
    // The tool is the parent of the SettingsWidget, so closing the tool also destroys the settings
    // widget.
    tool->setWidget(new SettingsWidget(tool));
    tool->popup();
}
