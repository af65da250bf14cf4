// The replay command.
#pragma once

#include <string>
#include <vector>

// args[0] is "replay". Returns the exit status: 0 every reply matched the trace, 1 one did not,
// 2 the command or the trace was wrong.
int RunReplay(const std::vector<std::string>& args);
