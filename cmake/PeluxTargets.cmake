# Shared target helpers: every subsystem is one library built from the sources under
# its src/ folder, and every tests/tst_*.cpp beside it is one Qt Test executable.

# pelux_add_library(<name> [NAMED_SOURCE_ROOT] [PUBLIC_LIBS libs...])
# Every include names its library: "pelux_gui/widgets/mbutton.h" is the file
# pelux_gui/src/widgets/mbutton.h. The build tree holds a link named after the library's
# folder that points at its src/, and that link's folder is the include path, so a
# library's headers can never shadow another's. NAMED_SOURCE_ROOT: src/ already holds a
# folder named as its includes begin (test_support's src/pelux_test/), so src/ itself is
# the include path.
# Any src/**/*.cmake is included once the target exists, with its name in PELUX_TARGET
# and its include path in PELUX_INCLUDE_ROOT: the place for a folder's embedded
# resources (qt_add_resources) and other extras.
function(pelux_add_library name)
    cmake_parse_arguments(ARG "NAMED_SOURCE_ROOT" "" "PUBLIC_LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
    add_library(${name} STATIC ${sources})
    # With Ninja, automoc does not notice headers that a re-glob added: when the source
    # list changes, dropping its timestamp makes it scan again.
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
    set(old_list "")
    if(EXISTS ${list_file})
        file(READ ${list_file} old_list)
    endif()
    if(NOT old_list STREQUAL "${sources}")
        file(WRITE ${list_file} "${sources}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    endif()
    if(ARG_NAMED_SOURCE_ROOT)
        set(include_root ${CMAKE_CURRENT_SOURCE_DIR}/src)
    else()
        get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
        set(include_root ${PROJECT_BINARY_DIR}/include/${folder})
        file(MAKE_DIRECTORY ${include_root})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/src ${include_root}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
    set(PELUX_TARGET ${name})
    set(PELUX_INCLUDE_ROOT ${include_root})
    file(GLOB_RECURSE extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cmake)
    foreach(extra ${extras})
        include(${extra})
    endforeach()
endfunction()

# pelux_add_tests(LIBS libs...)
# Test files named tst_*_x11.cpp also run in a real X server (see test.sh); all other
# tests run on the offscreen platform. Every test gets its own HOME and XDG folders in
# the build tree as an outer guard; the test main narrows that to a fresh temporary
# directory per run.
function(pelux_add_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(source ${test_sources})
        get_filename_component(test_name ${source} NAME_WE)
        add_executable(${test_name} ${source})
        target_link_libraries(${test_name} PRIVATE ${ARG_LIBS} pelux_test_support Qt6::Test)
        pelux_register_test(${test_name})
    endforeach()
endfunction()

# pelux_register_test(<target>): registers an already defined test executable with CTest.
function(pelux_register_test test_name)
    set(home ${CMAKE_CURRENT_BINARY_DIR}/test-home/${test_name})
    file(MAKE_DIRECTORY ${home})
    add_test(NAME ${test_name} COMMAND ${test_name})
    set(env
        HOME=${home}
        XDG_CONFIG_HOME=${home}/.config
        XDG_DATA_HOME=${home}/.local/share
        XDG_CACHE_HOME=${home}/.cache
        XDG_STATE_HOME=${home}/.local/state
        PELUX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots)
    if(test_name MATCHES "_x11$")
        list(APPEND env QT_QPA_PLATFORM=xcb PELUX_REQUIRE_DISPLAY=1)
        # One X display serves them all, and its keyboard focus, active window and
        # stacking are the display's, not a test's: they run one at a time.
        set_tests_properties(${test_name} PROPERTIES SKIP_RETURN_CODE 77 LABELS x11 RUN_SERIAL TRUE)
    else()
        list(APPEND env QT_QPA_PLATFORM=offscreen)
    endif()
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

# Extra per-folder CMake (test fixtures, helper programs) lives in tests/*.cmake.
macro(pelux_include_test_extras)
    file(GLOB extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    foreach(extra ${extras})
        include(${extra})
    endforeach()
endmacro()
