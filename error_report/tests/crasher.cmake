# The crasher: a small program of the tests' own that runs a fault under the monitor
# with the panel's crash path, for the crash tests to run as a child and read what it
# left behind.
add_executable(pelux_crasher ${CMAKE_CURRENT_SOURCE_DIR}/crasher.cpp)
target_link_libraries(pelux_crasher PRIVATE error_report)
foreach(test_name tst_crash_reports tst_crash_report_dialog_x11)
    add_dependencies(${test_name} pelux_crasher)
    target_compile_definitions(${test_name} PRIVATE
        PELUX_CRASHER_PATH="$<TARGET_FILE:pelux_crasher>"
        PELUX_CRASHER_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/crasher.cpp")
endforeach()
