# The style's check mark, embedded under ":/mstyle_impl/".
qt_add_resources(${PELUX_TARGET} "mstyle_impl"
    PREFIX "/mstyle_impl"
    BASE "${CMAKE_CURRENT_LIST_DIR}"
    FILES "${CMAKE_CURRENT_LIST_DIR}/check-mark.svg")
