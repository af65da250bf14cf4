// The headless command: serves the virtual drive on a serial device, a pseudo-terminal or a
// loopback TCP port, without any window.
#include "cli/CliMain.h"

int main(int argc, char** argv) { return RunCli(argc, argv); }
