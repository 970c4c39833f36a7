# Tests that run a window manager on the shared X display and look at the screen run
# alone: other tests' windows would be managed by it and could cover theirs.
set_tests_properties(tst_window_keeping_x11 PROPERTIES RUN_SERIAL TRUE)
