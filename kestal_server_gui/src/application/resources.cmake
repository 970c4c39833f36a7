# The panel's application icon, embedded under ":/kestal_server_gui/".
qt_add_resources(${PELUX_TARGET} "kestal_server_gui"
    PREFIX "/kestal_server_gui"
    BASE "${CMAKE_CURRENT_LIST_DIR}"
    FILES "${CMAKE_CURRENT_LIST_DIR}/kestal_server_gui_icon.svg")
