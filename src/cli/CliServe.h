// The serve command.
#pragma once

#include <string>
#include <vector>

// args[0] is "serve". Returns the exit status.
int RunServe(const std::vector<std::string>& args);
