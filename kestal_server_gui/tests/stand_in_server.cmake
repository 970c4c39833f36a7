# Every test here may run the stand-in server, copied beside the test executables.
file(GLOB server_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
foreach(source ${server_tests})
    get_filename_component(test_name ${source} NAME_WE)
    add_dependencies(${test_name} kestal_server_app)
    target_compile_definitions(${test_name} PRIVATE
        KESTAL_STAND_IN_SERVER="${CMAKE_CURRENT_BINARY_DIR}/kestal_server_app")
endforeach()
