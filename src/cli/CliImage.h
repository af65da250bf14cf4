// tembris image create | list | export: disk images as drives kept on the host.
#pragma once

#include <string>
#include <vector>

// args[0] is "image". Returns the exit status.
int RunImage(const std::vector<std::string>& args);
