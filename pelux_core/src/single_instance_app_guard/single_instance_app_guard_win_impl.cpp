/*
 * Turns the result of creating the named event into this process's role. A new event makes the
 * process primary, watched by a notifier. An existing event is signalled to wake the primary, and
 * this process then quits. Any other failure is logged, and the process also quits.
 */
#include "pelux_core/single_instance_app_guard/single_instance_app_guard_win_impl.h"

#include "pelux_core/os_layer/system_error.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

QString createErrorText(int code)
{
    bool known = false;
    const QString text = os_layer::systemErrorText(code, &known);
    // An unknown code is shown in hexadecimal: 1450 gives "Unknown error 0x5aa".
    return known ? text : QStringLiteral("Unknown error 0x%1").arg(uint(code), 0, 16);
}

void quitLater()
{
    // Acts only once the event loop runs; a caller that leaves at once is unaffected.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

SingleInstanceAppGuardWinImpl::SingleInstanceAppGuardWinImpl(const QString& key, QObject* parent)
    : QObject(parent), m_key(key)
{
    int lastError = 0;
    m_event = os_layer::createNamedEvent(m_key, &lastError);
    if (lastError == 0) {
        m_notifier = new os_layer::EventNotifier(m_event, this);
        m_notifier->setEnabled(true);
        connect(m_notifier, &os_layer::EventNotifier::activated, this, &SingleInstanceAppGuardWinImpl::activated);
    } else if (lastError == os_layer::kErrorAlreadyExists) {
        os_layer::setNamedEvent(m_event);
        quitLater();
    } else {
        qCritical().noquote() << "CreateEventW error:" << lastError << createErrorText(lastError);
        quitLater();
    }
}

SingleInstanceAppGuardWinImpl::~SingleInstanceAppGuardWinImpl()
{
    // The notifier is stopped before its event is closed below.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_event)
        os_layer::closeNamedEvent(m_event);
}
