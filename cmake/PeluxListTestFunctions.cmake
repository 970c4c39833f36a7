# cmake -DPROGRAM=<Qt Test program> -DOUTPUT=<file> -P PeluxListTestFunctions.cmake
# Writes the program's test functions to OUTPUT, one a line, as its -functions lists them.
# Run after each link of the program: its functions are what CTest runs one by one.
# Listing starts the application object but runs no test: the offscreen platform
# serves every program, and leaks at the end of a listing are no test's business.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
execute_process(COMMAND ${PROGRAM} -functions
    RESULT_VARIABLE result OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${listed}${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" calls "${listed}")
set(functions "")
foreach(call ${calls})
    string(REPLACE "()" "" function "${call}")
    string(APPEND functions "${function}\n")
endforeach()
if(functions STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listed}")
endif()
# Unchanged contents keep the file's time, so CTest's view of it changes only with it.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${functions}" @ONLY)
