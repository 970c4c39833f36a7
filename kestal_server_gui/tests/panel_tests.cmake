# Whole-program tests run the panel's executable, with the stand-in server beside it.
if(TARGET kestal_server_gui AND TARGET tst_panel_e2e_x11)
    add_dependencies(tst_panel_e2e_x11 kestal_server_gui kestal_server_app)
    target_compile_definitions(tst_panel_e2e_x11 PRIVATE
        KESTAL_SERVER_GUI_PATH="$<TARGET_FILE:kestal_server_gui>")
endif()
