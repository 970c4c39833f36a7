#pragma once

#include "pelux_core/os_layer/named_event.h"

#include <QObject>
#include <QString>

// The OS half of the guard: owns the named event and, in the primary instance, the
// notifier that reports its signals.
class SingleInstanceAppGuardWinImpl : public QObject
{
    Q_OBJECT

public:
    SingleInstanceAppGuardWinImpl(const QString& key, QObject* parent);
    ~SingleInstanceAppGuardWinImpl() override;

    bool hasNotifier() const { return m_notifier != nullptr; }

signals:
    void activated();

private:
    QString m_key;
    os_layer::EventNotifier* m_notifier = nullptr;
    os_layer::EventHandle m_event = nullptr;
};
