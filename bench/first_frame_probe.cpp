// Linked into the start-up benchmark's two programs (the panel and the bare window) and
// nowhere else: when the first top-level widget has painted its first frame, writes
// the monotonic clock in nanoseconds and the CPU time the process has used so far (all
// its threads, nanoseconds), on one line, to the file named by PELUX_BENCH_FRAME_FILE.
// Both programs are measured by this same code, so its cost cancels out.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <ctime>

namespace {

class FirstFrameProbe : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            // After this paint the frame is flushed to the window; the timer runs then.
            QTimer::singleShot(0, this, [] { report(); });
        }
        return false;
    }

private:
    static void report()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        timespec cpu{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        QFile file(qEnvironmentVariable("PELUX_BENCH_FRAME_FILE"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) + ' '
                       + QByteArray::number(qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec) + '\n');
    }

    bool m_seen = false;
};

void installFirstFrameProbe()
{
    if (!qEnvironmentVariableIsEmpty("PELUX_BENCH_FRAME_FILE"))
        QCoreApplication::instance()->installEventFilter(new FirstFrameProbe(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameProbe)
