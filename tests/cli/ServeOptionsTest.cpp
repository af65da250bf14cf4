// The options of tembris serve are one table: every option in it parses (on the real command),
// has its line in --help, and completes in bash; and the completion offers no option the table
// does not have.
#include "CliRun.h"
#include "cli/CliServe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// The completion checks run only where this bash-completion script can be read.
const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What bash offers for `tembris serve WORD` with the cursor at the end of WORD.
std::set<std::string> Completed(const std::string& word) {
    // Sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT as bash does for a Tab pressed at the
    // end of "tembris serve WORD", calls _tembris, and prints COMPREPLY one entry per line; WORD
    // arrives as $1, after "_" as $0.
    const std::string script = std::string("source ") + kBashCompletion + "; source " + TEMBRIS_COMPLETION_PATH +
                               "; COMP_WORDS=(tembris serve \"$1\"); COMP_CWORD=2; COMP_LINE=\"tembris serve $1\";"
                               " COMP_POINT=${#COMP_LINE}; COMPREPLY=(); _tembris;"
                               " printf \"%s\\n\" \"${COMPREPLY[@]}\"";
    const std::string command = "bash -c '" + script + "' _ '" + word + "'";
    std::set<std::string> offered;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string entry(line);
            // Trailing line breaks are stripped and empty lines dropped; if popen fails, the
            // result is an empty set.
            while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
                entry.pop_back();
            if (!entry.empty())
                offered.insert(entry);
        }
        ::pclose(pipe);
    }
    return offered;
}

class ServeOptionsTest : public ::testing::Test {
protected:
    CCliDirs dirs{"tembris-options"};
    const std::string& root = dirs.root;
    const std::string& config = dirs.config;
    const std::string& out = dirs.out;
};

TEST_F(ServeOptionsTest, EveryOptionParsesIsInTheHelpAndCompletes) {
    // An argument each option that takes one is given.
    const std::map<std::string, std::string> arguments = {
        {"--pty-link", root + "/link"}, {"--device", "/dev/null"},   {"--tcp", "5555"},
        {"--trace", root + "/trace"},   {"--baud", "9600"},          {"--size", "512"},
        {"--out", out},                 {"--image", root + "/x.img"}, {"--trace-limit", "16"},
    };
    CCliRun helpRun({"--help"}, config);
    ASSERT_EQ(helpRun.Wait(), 0);
    const std::string help = helpRun.Out();
    const bool canComplete = ::access(kBashCompletion, R_OK) == 0;
    for (const CServeOption& option : ServeOptions()) {
        SCOPED_TRACE(option.name);
        // The help line reads "ALIAS, NAME ARGUMENT", indented by two spaces at the start of a
        // line and followed by two spaces before its text.
        std::string label = option.alias ? std::string(option.alias) + ", " + option.name : option.name;
        if (option.argument)
            label += std::string(" ") + option.argument;
        EXPECT_TRUE(Has(help, "\n  " + label + "  ")) << "not in --help: " << label;

        // Parsed, it leaves the command to the --help after it.
        std::vector<std::string> args{"serve", option.name};
        if (option.argument) {
            auto it = arguments.find(option.name);
            ASSERT_NE(it, arguments.end()) << "the test has no argument for " << option.name;
            args.push_back(it->second);
        }
        // The trailing --help makes serve print the top-level help and exit 0, so the same output
        // with nothing on standard error shows the option and its argument were accepted.
        args.push_back("--help");
        CCliRun run(args, config);
        EXPECT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_EQ(run.Out(), help);
        EXPECT_EQ(run.Err(), "");
        if (option.alias) {
            // An alias is run alone, and its output must equal the --help text.
            CCliRun alias({"serve", option.alias}, config);
            EXPECT_EQ(alias.Wait(), 0) << alias.Err();
            EXPECT_EQ(alias.Out(), help);
        }

        if (canComplete) {
            EXPECT_EQ(Completed(option.name).count(option.name), 1u) << option.name << " does not complete";
        }
    }
    if (!canComplete)
        GTEST_SKIP() << "no " << kBashCompletion << ": the completion was not checked";
    // Nothing the completion offers is missing from the table.
    std::set<std::string> names;
    for (const CServeOption& option : ServeOptions())
        names.insert(option.name);
    // Completing "-" offers every option the script knows; each must be a name in ServeOptions().
    for (const std::string& offered : Completed("-"))
        EXPECT_EQ(names.count(offered), 1u) << offered << " completes but is no option of serve";
}

TEST_F(ServeOptionsTest, AWrongCommandLineIsAnsweredWithItsProblemAndTheSynopsis) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {{"serve", "--baud", "1000"}, "tembris: --baud must be 1200, 2400, 4800, 9600, 19200 or 38400\n"},
        {{"serve", "--size", "256"}, "tembris: --size must be 128 or 512\n"},
        {{"serve", "--tcp"}, "tembris: --tcp needs [HOST:]PORT\n"},
        {{"serve", "--out"}, "tembris: --out needs a directory\n"},
        {{"serve", "--bogus"}, "tembris: unknown option '--bogus'\n"},
        {{"serve", "--out", "/nonexistent-tembris-dir"}, "tembris: --out /nonexistent-tembris-dir: no such directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        CCliRun run(c.args, config);
        // A wrong command line gets status 2, nothing on standard output, and its problem on
        // standard error.
        EXPECT_EQ(run.Wait(), 2);
        EXPECT_EQ(run.Out(), "");
        std::string expected = c.problem;
        // The synopsis follows each problem except for --out given a directory that does not
        // exist, which gets the problem line alone.
        if (c.args[1] != "--out" || c.args.size() == 2)
            expected += "usage: tembris serve [options] [PATH...]\n       tembris serve --image IMAGE [options]\n"
                        "Try 'tembris --help' for more information.\n";
        EXPECT_EQ(run.Err(), expected);
    }
}

}  // namespace
