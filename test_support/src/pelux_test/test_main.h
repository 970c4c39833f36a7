#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <functional>

namespace pelux_test {

inline constexpr const char kScenarioOption[] = "--pelux-scenario";
inline constexpr int kSkipExitCode = 77;
// The user id a scenario becomes before it runs (ChildOptions::runAsUser).
inline constexpr char kRunAsVariable[] = "PELUX_TEST_RUN_AS";

// A scenario is code that a test runs in a child process (see runScenario): anything
// that ends the process, installs a process-wide handler or must run before the
// application object exists. It creates its own application object if it needs one.
using ScenarioFunction = int (*)(int argc, char** argv);
bool registerScenario(const char* name, ScenarioFunction function);

// The body of every test executable's main(). Runs a scenario when asked to;
// otherwise gives the process fresh per-user folders (before any Qt object reads
// them) and runs the tests.
int testMain(int argc, char** argv, const std::function<int(int, char**)>& runTests);

}  // namespace pelux_test

#define PELUX_SCENARIO(name)                                                              \
    static int pelux_scenario_##name(int argc, char** argv);                            \
    [[maybe_unused]] static const bool pelux_scenario_registered_##name =               \
        ::pelux_test::registerScenario(#name, &pelux_scenario_##name);                  \
    static int pelux_scenario_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)

#define PELUX_TEST_MAIN_WITH(TestObject, AppType)                                        \
    int main(int argc, char** argv)                                                     \
    {                                                                                   \
        return ::pelux_test::testMain(argc, argv, [](int appArgc, char** appArgv) {     \
            AppType app(appArgc, appArgv);                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                                  \
            TestObject testObject;                                                      \
            return QTest::qExec(&testObject, appArgc, appArgv);                         \
        });                                                                             \
    }

// Widgets, like QTEST_MAIN.
#define PELUX_TEST_MAIN(TestObject) PELUX_TEST_MAIN_WITH(TestObject, QApplication)
// Gui without widgets, like QTEST_GUILESS_MAIN's graphical sibling.
#define PELUX_TEST_GUI_MAIN(TestObject) PELUX_TEST_MAIN_WITH(TestObject, QGuiApplication)
// Core only, like QTEST_GUILESS_MAIN.
#define PELUX_TEST_GUILESS_MAIN(TestObject) PELUX_TEST_MAIN_WITH(TestObject, QCoreApplication)

// The test's own folder in the screenshot directory of the build (PELUX_SCREENSHOT_DIR).
namespace pelux_test {
QString screenshotPath(const QString& fileName);
}
