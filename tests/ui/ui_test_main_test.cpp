// The ui test program's own main.
#include "ui/screen_test_main.h"

int main(int argc, char** argv) { return vex2::ui::test::RunScreenTests(argc, argv); }
