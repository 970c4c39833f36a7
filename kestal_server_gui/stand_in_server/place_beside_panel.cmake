# Puts the stand-in server beside the panel, where the panel looks for the real one,
# unless a real server is there: a file that is not the stand-in this build placed
# (its SHA-256 is kept in RECORD) is never overwritten.
#
#   cmake -DSTAND_IN=<built stand-in> -DDESTINATION=<beside the panel> -DRECORD=<file> -P place_beside_panel.cmake

file(SHA256 "${STAND_IN}" stand_in_hash)
if(EXISTS "${DESTINATION}")
    file(SHA256 "${DESTINATION}" present_hash)
    set(placed_hash "")
    if(EXISTS "${RECORD}")
        file(READ "${RECORD}" placed_hash)
        string(STRIP "${placed_hash}" placed_hash)
    endif()
    if(NOT present_hash STREQUAL placed_hash)
        message(STATUS "Using the server at ${DESTINATION}: it is not the stand-in, so it stays "
                       "(remove it to have the stand-in placed there again)")
        return()
    endif()
    if(present_hash STREQUAL stand_in_hash)
        return()
    endif()
endif()
# Through a new name: the old stand-in may be running.
file(COPY_FILE "${STAND_IN}" "${DESTINATION}.new")
file(RENAME "${DESTINATION}.new" "${DESTINATION}")
file(WRITE "${RECORD}" "${stand_in_hash}\n")
