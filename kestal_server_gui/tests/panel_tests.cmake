# Whole-program tests run the panel's executable, copied beside the tests' stand-in server.
add_dependencies(tst_panel_e2e_x11 kestal_server_gui kestal_server_app)
target_compile_definitions(tst_panel_e2e_x11 PRIVATE
    KESTAL_SERVER_GUI_PATH="${CMAKE_CURRENT_BINARY_DIR}/kestal_server_gui")
# A start that cannot create a thread ends before it needs a display or the server.
add_dependencies(tst_panel_application kestal_server_gui)
target_compile_definitions(tst_panel_application PRIVATE
    KESTAL_SERVER_GUI_PATH="${CMAKE_CURRENT_BINARY_DIR}/kestal_server_gui")
