// tembris recover: writes back the sessions that ended without their write-back.
#pragma once

#include <string>
#include <vector>

// args[0] is "recover". Returns the exit status.
int RunRecover(const std::vector<std::string>& args);
