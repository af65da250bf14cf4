// The headless command's whole run: options, session, serving loop.
#pragma once

#include <string>
#include <vector>

// `args` are the arguments after the program's name, in UTF-8.
int RunCli(const std::vector<std::string>& args);
// The help text of every command (--help).
std::string CliHelp();
// A command line that cannot be run: "tembris: PROBLEM" (when there is one), the synopsis of
// `command` ("" for every command) and where to find the help, on standard error. Returns the
// exit status of a usage error.
int UsageError(const std::string& command, const std::string& problem);
// Standard output, in UTF-8 on every system.
void Print(const std::string& text);
// "tembris: TEXT" and a line break on standard error.
void Complain(const std::string& text);
// A directory named on the command line without its trailing separators ("/" and "C:\" stay).
std::string TrimmedDirectory(std::string dir);
// The directory with one separator at its end, as the session's directory is kept.
std::string DirectoryWithSeparator(std::string dir);
