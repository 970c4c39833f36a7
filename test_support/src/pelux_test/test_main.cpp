#include "pelux_test/test_main.h"

#include "pelux_test/isolated_user_dirs.h"

#include <QDir>
#include <QMap>

#include <cstdio>
#include <cstring>
#include <memory>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace pelux_test {

namespace {
QMap<QByteArray, ScenarioFunction>& scenarios()
{
    static QMap<QByteArray, ScenarioFunction> registry;
    return registry;
}
}  // namespace

bool registerScenario(const char* name, ScenarioFunction function)
{
    scenarios().insert(QByteArray(name), function);
    return true;
}

int testMain(int argc, char** argv, const std::function<int(int, char**)>& runTests)
{
    if (argc >= 3 && std::strcmp(argv[1], kScenarioOption) == 0) {
        const ScenarioFunction scenario = scenarios().value(QByteArray(argv[2]));
        if (!scenario) {
            std::fprintf(stderr, "Unknown scenario: %s\n", argv[2]);
            return 2;
        }
        if (qEnvironmentVariableIsSet(kRunAsVariable)) {
            const auto user = uid_t(qEnvironmentVariableIntValue(kRunAsVariable));
            qunsetenv(kRunAsVariable);
            if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
                std::perror("Cannot become the scenario's user");
                return 2;
            }
            // A changed user leaves the process undumpable, which keeps the leak
            // checker of the sanitizer build from reading its own threads.
            ::prctl(PR_SET_DUMPABLE, 1);
        }
        // The scenario sees its own name as argv[0]'s neighbour no more.
        argv[2] = argv[0];
        return scenario(argc - 2, argv + 2);
    }

    if (qEnvironmentVariableIntValue("PELUX_REQUIRE_DISPLAY") == 1
        && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stdout, "SKIP: this test needs an X server and DISPLAY is not set\n");
        return kSkipExitCode;
    }

    // Lives until the process ends: QSettings and QStandardPaths keep what they read.
    static std::unique_ptr<IsolatedUserDirs> userDirs = std::make_unique<IsolatedUserDirs>();
    return runTests(argc, argv);
}

QString screenshotPath(const QString& fileName)
{
    QString dir = qEnvironmentVariable("PELUX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/pelux-screenshots");
    QDir().mkpath(dir);
    return QDir(dir).filePath(fileName);
}

}  // namespace pelux_test
