#pragma once

#include <QWidget>

class MCheckBox;

// Edits the general settings with four check boxes; every click stores the whole
// section at once (there is no Apply).
class SettingsWidget : public QWidget
{
public:
    explicit SettingsWidget(QWidget* parent);

private:
    MCheckBox* createCheckBox(const QString& title);
    void createLayout();
    void loadConfig();
    void updateEnabledStates();
    void onCheckBoxToggled();

    MCheckBox* m_startAtSystemStartupCheckBox = nullptr;
    MCheckBox* m_startMinimizedCheckBox = nullptr;
    MCheckBox* m_closeToTrayCheckBox = nullptr;
    MCheckBox* m_showCloseToTrayNotificationCheckBox = nullptr;
};
