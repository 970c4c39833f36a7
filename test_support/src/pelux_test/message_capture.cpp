/*
 * Routes Qt messages into the MessageCapture created last. Construction swaps the object into a
 * global pointer and installs a static handler; destruction puts back both the previous handler
 * and the outer capture. The handler appends under the capture's mutex, so messages() returns a
 * consistent copy.
 */
#include "pelux_test/message_capture.h"

#include <atomic>

namespace pelux_test {

namespace {
std::atomic<MessageCapture*> g_current{nullptr};
}

MessageCapture::MessageCapture()
{
    // The pointer is swapped in before the handler is installed, so the handler never finds a
    // capture that is not yet current.
    m_outer = g_current.exchange(this);
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    g_current.store(m_outer);
}

QList<CapturedMessage> MessageCapture::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QStringList MessageCapture::texts() const
{
    QStringList result;
    // Works on one locked copy, so the mutex is taken once rather than per message.
    for (const CapturedMessage& message : messages())
        result.append(message.text);
    return result;
}

QList<CapturedMessage> MessageCapture::messagesOfType(QtMsgType type) const
{
    QList<CapturedMessage> result;
    for (const CapturedMessage& message : messages()) {
        if (message.type == type)
            result.append(message);
    }
    return result;
}

int MessageCapture::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_messages.size());
}

void MessageCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    MessageCapture* capture = g_current.load();
    if (!capture)
        return;
    CapturedMessage message;
    message.type = type;
    // Null context fields become empty strings.
    message.category = QString::fromUtf8(context.category ? context.category : "");
    message.text = text;
    message.file = QString::fromUtf8(context.file ? context.file : "");
    message.line = context.line;
    message.function = QString::fromUtf8(context.function ? context.function : "");
    {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_messages.append(message);
    }
    if (type == QtFatalMsg && capture->m_previous)
        capture->m_previous(type, context, text);
}

}  // namespace pelux_test
