# The panel's application icon, embedded under ":/kestal_server_gui/".
qt_add_resources(${PELUX_TARGET} "kestal_server_gui"
    PREFIX "/kestal_server_gui"
    BASE "${CMAKE_CURRENT_LIST_DIR}"
    FILES "${CMAKE_CURRENT_LIST_DIR}/kestal_server_gui_icon.svg")

# The same icon rendered at every size by the build (icon_pixmaps/), embedded apart from
# the bundle above and uncompressed, so that the panel hands the pixels to the toolkit
# where they lie instead of rendering, unpacking or copying them at start.
add_executable(render_icon_pixmaps ${CMAKE_CURRENT_LIST_DIR}/../../icon_pixmaps/render_icon_pixmaps.cpp)
target_include_directories(render_icon_pixmaps PRIVATE ${PELUX_INCLUDE_ROOT})
target_link_libraries(render_icon_pixmaps PRIVATE pelux_gui)
set(icon_pixels_dir ${CMAKE_CURRENT_BINARY_DIR}/icon_pixmaps)
add_custom_command(
    OUTPUT ${icon_pixels_dir}/kestal_server_gui_icon.argb
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_pixels_dir}
    # A sanitizer build's leak check has no say over what a build step leaves at exit.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:render_icon_pixmaps> ${CMAKE_CURRENT_LIST_DIR}/kestal_server_gui_icon.svg
            ${icon_pixels_dir}/kestal_server_gui_icon.argb
    DEPENDS render_icon_pixmaps ${CMAKE_CURRENT_LIST_DIR}/kestal_server_gui_icon.svg
            ${CMAKE_CURRENT_LIST_DIR}/resources_render.h
    VERBATIM)
qt_add_resources(${PELUX_TARGET} "kestal_server_gui_icon_pixmaps"
    PREFIX "/kestal_server_gui_impl"
    BASE "${icon_pixels_dir}"
    OPTIONS --no-compress
    FILES "${icon_pixels_dir}/kestal_server_gui_icon.argb")
