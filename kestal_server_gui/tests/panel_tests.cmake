# Whole-program tests run the panel's executable, copied beside the tests' stand-in server.
if(TARGET kestal_server_gui AND TARGET tst_panel_e2e_x11)
    add_dependencies(tst_panel_e2e_x11 kestal_server_gui kestal_server_app)
    target_compile_definitions(tst_panel_e2e_x11 PRIVATE
        KESTAL_SERVER_GUI_PATH="${CMAKE_CURRENT_BINARY_DIR}/kestal_server_gui")
endif()
# These bring up an X server of their own (with their own window manager and tray
# host), so they need not wait for the tests that share the common display.
foreach(test_name tst_panel_e2e_x11 tst_main_window_x11)
    if(TEST ${test_name})
        set_tests_properties(${test_name} PROPERTIES RUN_SERIAL FALSE)
    endif()
endforeach()
