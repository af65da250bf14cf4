// The headless command's whole run: options, session, serving loop.
#pragma once

int RunCli(int argc, char** argv);
// The usage text of every command.
const char* CliUsage();
