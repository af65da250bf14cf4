// The headless command: serves the virtual drive on a serial device, a pseudo-terminal (a named
// pipe on Windows) or a loopback TCP port, without any window.
#include "cli/CliMain.h"
#include "platform/Terminal.h"

int main(int argc, char** argv) { return RunCli(ProgramArguments(argc, argv)); }
