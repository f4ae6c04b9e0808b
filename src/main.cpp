// Entry point: everything before the window, then the window's run loop.
#include "app/window_start.h"

int main(int argc, char** argv) { return vandrel::run_program(argc, argv, vandrel::make_main_app); }
