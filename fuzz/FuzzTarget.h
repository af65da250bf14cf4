// The one rule of every fuzz target: an input whose check finds a problem stops the run, with
// the problem on standard error, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline int StopOnProblem(const char* target, const std::string& problem) {
    if (!problem.empty()) {
        std::fprintf(stderr, "%s check failed: %s\n", target, problem.c_str());
        std::abort();
    }
    return 0;
}
