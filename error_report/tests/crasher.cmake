# The crasher: a small program of the tests' own that runs a fault under the monitor
# with the panel's crash path, for the crash tests to run as a child and read what it
# left behind; and a library of its own whose loading faults.
add_library(pelux_crasher_library MODULE ${CMAKE_CURRENT_SOURCE_DIR}/crasher_library.cpp)
set_target_properties(pelux_crasher_library PROPERTIES AUTOMOC OFF)
add_executable(pelux_crasher ${CMAKE_CURRENT_SOURCE_DIR}/crasher.cpp)
target_link_libraries(pelux_crasher PRIVATE error_report)
target_compile_definitions(pelux_crasher PRIVATE PELUX_CRASHER_LIBRARY_PATH="$<TARGET_FILE:pelux_crasher_library>")
foreach(test_name tst_crash_reports tst_crash_report_dialog_x11)
    add_dependencies(${test_name} pelux_crasher pelux_crasher_library)
    target_sources(${test_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/crash_run.cpp)
    target_compile_definitions(${test_name} PRIVATE
        PELUX_CRASHER_PATH="$<TARGET_FILE:pelux_crasher>"
        PELUX_CRASHER_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/crasher.cpp"
        PELUX_CRASHER_LIBRARY_PATH="$<TARGET_FILE:pelux_crasher_library>"
        PELUX_CRASHER_LIBRARY_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/crasher_library.cpp")
endforeach()
