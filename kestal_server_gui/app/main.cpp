/*
 * Entry point: returns runPanel's exit code for the given arguments.
 */
#include "kestal_server_gui/application/panel_main.h"

int main(int argc, char** argv)
{
    return runPanel(argc, argv);
}
