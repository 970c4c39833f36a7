#pragma once

#include "pelux_test/test_main.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

namespace pelux_test {

// A window manager on the test's X display, for tests of real window frames,
// stacking and activation. When the display has none, openbox is started on it for
// as long as the object lives. Needs the application object.
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // True once top-level windows get frames from a window manager.
    bool isRunning() const;
    // Why there is none, for the skip message.
    QString problem() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_running = false;
    QString m_problem;
};

// Whether a window shown now gets a frame within the time limit.
bool windowsGetFrames(int timeoutMs);

}  // namespace pelux_test

// Like PELUX_TEST_MAIN, with a window manager on the display; exits with the skip
// code when there can be none.
#define PELUX_TEST_MAIN_WITH_WINDOW_MANAGER(TestObject)                                    \
    int main(int argc, char** argv)                                                       \
    {                                                                                     \
        return ::pelux_test::testMain(argc, argv, [](int appArgc, char** appArgv) {       \
            QApplication app(appArgc, appArgv);                                           \
            ::pelux_test::WindowManager windowManager;                                    \
            if (!windowManager.isRunning()) {                                             \
                std::fprintf(stdout, "SKIP: no window manager: %s\n",                     \
                             qPrintable(windowManager.problem()));                        \
                return ::pelux_test::kSkipExitCode;                                       \
            }                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                    \
            TestObject testObject;                                                        \
            return QTest::qExec(&testObject, appArgc, appArgv);                           \
        });                                                                               \
    }
