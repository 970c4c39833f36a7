# The glyph set, embedded uncompressed under ":/pelux_glyphs_impl/".
file(GLOB pelux_glyph_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.svg)
qt_add_resources(${PELUX_TARGET} "pelux_glyphs"
    PREFIX "/pelux_glyphs_impl"
    BASE "${CMAKE_CURRENT_LIST_DIR}"
    OPTIONS -no-compress
    FILES ${pelux_glyph_files})
