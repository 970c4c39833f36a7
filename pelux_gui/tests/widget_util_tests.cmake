# The window-manager test of bringing windows to the front runs alone: other tests'
# windows would be managed by its window manager and could cover its windows.
set_tests_properties(tst_widget_util_wm_x11 PROPERTIES RUN_SERIAL TRUE)
