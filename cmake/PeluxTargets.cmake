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

# pelux_add_tests(LIBS libs... [ONE_TEST_PER_FUNCTION tests...] [OWN_DISPLAY tests...])
# Test files named tst_*_x11.cpp also run in a real X server (see test.sh); all other
# tests run on the offscreen platform. Every test gets its own HOME and XDG folders in
# the build tree as an outer guard; the test main narrows that to a fresh temporary
# directory per run. ONE_TEST_PER_FUNCTION and OWN_DISPLAY name programs to register so
# (see pelux_register_test).
function(pelux_add_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;ONE_TEST_PER_FUNCTION;OWN_DISPLAY" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(source ${test_sources})
        get_filename_component(test_name ${source} NAME_WE)
        add_executable(${test_name} ${source})
        target_link_libraries(${test_name} PRIVATE ${ARG_LIBS} pelux_test_support Qt6::Test)
        set(options "")
        foreach(option ONE_TEST_PER_FUNCTION OWN_DISPLAY)
            if(test_name IN_LIST ARG_${option})
                list(APPEND options ${option})
            endif()
        endforeach()
        pelux_register_test(${test_name} ${options})
    endforeach()
    foreach(option ONE_TEST_PER_FUNCTION OWN_DISPLAY)
        foreach(test_name ${ARG_${option}})
            if(NOT TARGET ${test_name})
                message(FATAL_ERROR "${option} names ${test_name}, which is no test here")
            endif()
        endforeach()
    endforeach()
endfunction()

set(PELUX_LIST_TEST_FUNCTIONS ${CMAKE_CURRENT_LIST_DIR}/PeluxListTestFunctions.cmake)

# pelux_register_test(<target> [ONE_TEST_PER_FUNCTION] [OWN_DISPLAY]): registers an
# already defined test executable with CTest.
# ONE_TEST_PER_FUNCTION: one CTest test <target>.<function> per test function, so that a
# long program's functions run side by side and each has the runner's time limit to
# itself. The build lists the functions after each link (the program's -functions), and
# CTest reads that list when it runs. Each function then runs in a process of its own,
# with initTestCase and cleanupTestCase around it: no function may rely on another.
# OWN_DISPLAY: an x11 test that brings up an X server of its own (with its own window
# manager and tray host), so it need not wait for the tests that share the common display.
function(pelux_register_test test_name)
    cmake_parse_arguments(ARG "ONE_TEST_PER_FUNCTION;OWN_DISPLAY" "" "" ${ARGN})
    set(home ${CMAKE_CURRENT_BINARY_DIR}/test-home/${test_name})
    set(properties TIMEOUT 300)
    set(platform_env QT_QPA_PLATFORM=offscreen)
    if(test_name MATCHES "_x11$")
        set(platform_env QT_QPA_PLATFORM=xcb PELUX_REQUIRE_DISPLAY=1)
        list(APPEND properties SKIP_RETURN_CODE 77 LABELS x11)
        # One X display serves them all, and its keyboard focus, active window and
        # stacking are the display's, not a test's: they run one at a time.
        if(NOT ARG_OWN_DISPLAY)
            list(APPEND properties RUN_SERIAL TRUE)
        endif()
    endif()
    set(other_env PELUX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots ${platform_env})

    if(NOT ARG_ONE_TEST_PER_FUNCTION)
        file(MAKE_DIRECTORY ${home})
        add_test(NAME ${test_name} COMMAND ${test_name})
        pelux_user_dirs_env(env ${home})
        list(APPEND env ${other_env})
        set_tests_properties(${test_name} PROPERTIES ${properties} ENVIRONMENT "${env}")
        return()
    endif()

    set(functions_file ${CMAKE_CURRENT_BINARY_DIR}/${test_name}_functions.txt)
    add_custom_command(TARGET ${test_name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${test_name}> -DOUTPUT=${functions_file}
                -P ${PELUX_LIST_TEST_FUNCTIONS}
        VERBATIM)
    # CTest's own script: ${function} is its loop variable, the rest is filled in here.
    pelux_user_dirs_env(env "${home}/\${function}")
    list(APPEND env ${other_env})
    set(property_args "")
    while(properties)
        list(POP_FRONT properties name value)
        string(APPEND property_args " ${name} \"${value}\"")
    endwhile()
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${test_name}_tests.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT "\
if(EXISTS \"${functions_file}\")
    file(STRINGS \"${functions_file}\" functions)
    foreach(function IN LISTS functions)
        file(MAKE_DIRECTORY \"${home}/\${function}\")
        add_test(${test_name}.\${function} \"$<TARGET_FILE:${test_name}>\" \${function})
        set_tests_properties(${test_name}.\${function} PROPERTIES${property_args} ENVIRONMENT \"${env}\")
    endforeach()
else()
    add_test(${test_name}_NOT_BUILT ${test_name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# The outer guard's HOME and XDG folders under `home`, as a list of NAME=value.
function(pelux_user_dirs_env out home)
    set(${out}
        HOME=${home}
        XDG_CONFIG_HOME=${home}/.config
        XDG_DATA_HOME=${home}/.local/share
        XDG_CACHE_HOME=${home}/.cache
        XDG_STATE_HOME=${home}/.local/state
        PARENT_SCOPE)
endfunction()

# Extra per-folder CMake (test fixtures, helper programs) lives in tests/*.cmake.
macro(pelux_include_test_extras)
    file(GLOB extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    foreach(extra ${extras})
        include(${extra})
    endforeach()
endmacro()
