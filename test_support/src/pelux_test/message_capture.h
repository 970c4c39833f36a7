#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace pelux_test {

struct CapturedMessage
{
    QtMsgType type = QtDebugMsg;
    QString category;
    QString text;
    QString file;
    int line = 0;
    QString function;
};

// Collects every Qt message (from any thread) while it lives, instead of printing
// it. Nests: the innermost capture receives the messages, and the handler that was
// installed before is put back when it ends. Fatal messages are recorded and then
// handed to the previous handler, which ends the process as usual.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QList<CapturedMessage> messages() const;
    QStringList texts() const;
    QList<CapturedMessage> messagesOfType(QtMsgType type) const;
    int count() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_mutex;
    QList<CapturedMessage> m_messages;
    QtMessageHandler m_previous = nullptr;
    MessageCapture* m_outer = nullptr;
};

}  // namespace pelux_test
