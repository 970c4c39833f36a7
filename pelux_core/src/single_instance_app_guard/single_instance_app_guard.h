#pragma once

#include <QObject>
#include <QString>

class SingleInstanceAppGuardWinImpl;

// Keeps one instance of the application per user. The first process becomes the
// primary instance; every later one wakes it (the primary emits `activated`) and
// asks its own event loop to quit.
class SingleInstanceAppGuard : public QObject
{
    Q_OBJECT

public:
    // Created on the first call, on the application object's thread, as a child of
    // the application object; the same guard afterwards.
    static SingleInstanceAppGuard* global();

    bool isPrimaryInstance() const;

    // 40 lower-case hexadecimal digits naming the instance event; depends on the
    // application name, organisation name and organisation domain only.
    static QString instanceKey();

signals:
    // A later instance was started while this one is primary. Emitted from the event loop.
    void activated(QPrivateSignal);

private:
    explicit SingleInstanceAppGuard(QObject* parent);

    SingleInstanceAppGuardWinImpl* m_impl = nullptr;
};
