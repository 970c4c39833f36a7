// The panel's library in a program that binds each function at its first call (linked
// with -z lazy, as a program built outside this tree may be): the server's child, set up
// on Qt's small vfork stack, must work there too.

#include "kestal_server_gui/central/central_widget.h"
#include "kestal_server_gui/config/server_launch_config.h"
#include "kestal_server_gui/server/server_process.h"

#include "stand_in.h"
#include "stored_settings.h"

#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLongWaitMs = 20000;
constexpr int kBoundAtLoadExitCode = 3;

// What makes this program bind its functions as it is loaded rather than each at its
// first call, as the test needs; an empty text when nothing does.
QString bindingAtLoad()
{
    if (const char* now = std::getenv("LD_BIND_NOW"); now && *now)
        return QStringLiteral("LD_BIND_NOW is set");
    QString why;
    const auto inspect = [](dl_phdr_info* object, size_t, void* data) {
        QString& found = *static_cast<QString*>(data);
        found = QStringLiteral("it has no dynamic section");
        for (int i = 0; i < object->dlpi_phnum; ++i) {
            if (object->dlpi_phdr[i].p_type != PT_DYNAMIC)
                continue;
            found.clear();
            auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object->dlpi_addr + object->dlpi_phdr[i].p_vaddr);
            for (; entry->d_tag != DT_NULL; ++entry) {
                if (entry->d_tag == DT_BIND_NOW)
                    found += QStringLiteral(" BIND_NOW");
                else if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_BIND_NOW))
                    found += QStringLiteral(" FLAGS BIND_NOW");
                else if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NOW))
                    found += QStringLiteral(" FLAGS_1 NOW");
            }
            if (!found.isEmpty())
                found.prepend(QStringLiteral("its dynamic section has"));
        }
        return 1;   // the program itself comes first; the rest is not ours
    };
    dl_iterate_phdr(inspect, &why);
    return why;
}

// A panel in a fresh process, on the storage directory given as the first argument:
// Start, Stop, Start, Stop, each once the last has taken effect, so that its first start
// runs each function of the server's child there for the first time. Says for each
// start whether the server ran (it has recorded itself, which it does only once the
// child has recorded it in the storage lock, and the panel still takes it for running),
// whether the stop told it and it ended by that, and at last whether standard input is
// still the file it was.
PELUX_SCENARIO(panelStartsAndStopsItsServerTwice)
{
    if (const QString why = bindingAtLoad(); !why.isEmpty()) {
        std::printf("BOUND AT LOAD: %s\n", qPrintable(why));
        return kBoundAtLoadExitCode;
    }
    struct stat before;
    if (::fstat(STDIN_FILENO, &before) != 0)
        return 2;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    stored_settings::change<ServerLaunchConfig>([&](ServerLaunchConfig& section) {
        section.m_listenHost = QStringLiteral("127.0.0.1");
        section.m_listenPort = 7777;
        section.m_storageDir = QString::fromLocal8Bit(argv[1]);
    });
    const QString record = qEnvironmentVariable("KESTAL_STAND_IN_RECORD");
    const QString terminations = qEnvironmentVariable("KESTAL_STAND_IN_TERM_LOG");
    CentralWidget panel;
    ServerProcess* process = panel.findChild<ServerProcess*>();
    for (int round = 1; round <= 2; ++round) {
        panel.start();
        const qint64 server = process->processId();
        const auto runs = [&] {
            return process->state() == QProcess::Running && stand_in::serverHasRecorded(record, server);
        };
        const bool settled =
            QTest::qWaitFor([&] { return runs() || process->state() == QProcess::NotRunning; }, kLongWaitMs);
        if (settled && runs())
            std::printf("START %d RUNS\n", round);
        else
            std::printf("START %d DID NOT RUN: state %d, exit code %d\n", round, int(process->state()), process->exitCode());
        panel.stop();
        const bool ended = QTest::qWaitFor([&] { return process->isIdle(); }, kLongWaitMs);
        QFile file(terminations);
        const QList<QByteArray> told = file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
        const QByteArray pid = QByteArray::number(server);
        std::printf("STOP %d %s %s\n", round,
                    told.contains(pid + " SIGTERM") && told.contains(pid + " ENDED") ? "TOLD AND ENDED" : "NOT TOLD",
                    ended && !stand_in::isAlive(server) ? "GONE" : "NOT GONE");
    }
    struct stat after;
    const bool same =
        ::fstat(STDIN_FILENO, &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino;
    std::printf("STDIN %s\n", same ? "KEPT" : "CHANGED");
    return 0;
}

}  // namespace

class LazilyBoundPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Bound at load, this program would pass whatever the library does.
        const QString why = bindingAtLoad();
        QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("this program binds its functions at load (%1): it must "
                                                          "be linked with -z lazy and run without LD_BIND_NOW")
                                               .arg(why)));
    }

    void cleanupTestCase()
    {
        stand_in::endProcessesRecordingTo(record());
    }

    void serverOfAPanelStartedTwiceRunsAndEndsEachTime()
    {
        stand_in::Settings settings(record());
        settings.set("KESTAL_STAND_IN_TERM_LOG", QFile::encodeName(m_dir.filePath(QStringLiteral("terminations"))));
        pelux_test::ChildOptions options;
        options.environment = settings.environment();
        options.arguments = QStringList{m_dir.filePath(QStringLiteral("storage"))};
        // Each of the panel's four waits may take its whole time where the child fails.
        options.timeoutMs = 5 * kLongWaitMs;
        const pelux_test::ChildResult panel =
            pelux_test::runScenario(QStringLiteral("panelStartsAndStopsItsServerTwice"), options);
        QVERIFY2(panel.exitedWith(0), qPrintable(panel.describe()));
        // Its log lines come between.
        QStringList said;
        for (const QString& line : QString::fromUtf8(panel.standardOutput).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("START ")) || line.startsWith(QLatin1String("STOP "))
                || line.startsWith(QLatin1String("STDIN "))) {
                said << line;
            }
        }
        QVERIFY2(said
                     == QStringList({"START 1 RUNS", "STOP 1 TOLD AND ENDED GONE", "START 2 RUNS",
                                     "STOP 2 TOLD AND ENDED GONE", "STDIN KEPT"}),
                 qPrintable(panel.describe()));
    }

private:
    QString record() const { return m_dir.filePath(QStringLiteral("record.jsonl")); }

    QTemporaryDir m_dir;
};

PELUX_TEST_MAIN(LazilyBoundPanelTest)
#include "tst_lazily_bound_panel.moc"
