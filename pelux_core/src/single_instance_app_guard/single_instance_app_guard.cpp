/*
 * Creates one guard per application on first use and stores it as a dynamic property of the
 * application object, so later calls find it. The OS work goes to SingleInstanceAppGuardWinImpl,
 * and its activated signal is relayed through the event loop. The key handed to it is a SHA-1 over
 * the application's identity strings and a fixed identifier, so every process of the same
 * application derives the same name.
 */
#include "pelux_core/single_instance_app_guard/single_instance_app_guard.h"

#include "pelux_core/single_instance_app_guard/single_instance_app_guard_win_impl.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>
#include <QVariant>

namespace {

constexpr char kPropertyName[] = "SingleInstanceAppGuard";
// Fixed for every build of the application, so all its instances meet.
constexpr char kInstanceGuid[] = "6A3F1C2E-8B47-4D90-9E15-7C2B5F0A3D68";

}  // namespace

SingleInstanceAppGuard::SingleInstanceAppGuard(QObject* parent)
    : QObject(parent)
{
}

SingleInstanceAppGuard* SingleInstanceAppGuard::global()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        qFatal("QCoreApplication::instance() cannot be nullptr");

    // A null property means no guard exists yet. The QVariant stores the pointer, which is why the
    // metatype is registered below.
    const QVariant stored = app->property(kPropertyName);
    if (stored.isNull()) {
        if (QThread::currentThread() != app->thread())
            qFatal("SingleInstanceAppGuard must be constructed in main thread");
        qRegisterMetaType<SingleInstanceAppGuard*>("SingleInstanceAppGuard*");
        auto* guard = new SingleInstanceAppGuard(app);
        guard->m_impl = new SingleInstanceAppGuardWinImpl(instanceKey(), guard);
        // Queued, so receivers run from the event loop and never inside the notifier.
        connect(guard->m_impl, &SingleInstanceAppGuardWinImpl::activated, guard,
                [guard] { emit guard->activated(QPrivateSignal()); }, Qt::QueuedConnection);
        app->setProperty(kPropertyName, QVariant::fromValue(guard));
    }
    // The guard is read back from the property, so the first call and later calls take the same
    // path.
    return app->property(kPropertyName).value<SingleInstanceAppGuard*>();
}

bool SingleInstanceAppGuard::isPrimaryInstance() const
{
    return m_impl && m_impl->hasNotifier();
}

QString SingleInstanceAppGuard::instanceKey()
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QCoreApplication::applicationName().toUtf8());
    hash.addData(QCoreApplication::organizationName().toUtf8());
    hash.addData(QCoreApplication::organizationDomain().toUtf8());
    hash.addData(QByteArrayView(kInstanceGuid));
    return QString::fromLatin1(hash.result().toHex());
}
