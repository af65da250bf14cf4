// The serve command, and its options as one table: the parser, --help and the tests of the bash
// completion all read it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What the options of one run of serve ask for.
struct CServeRequest {
    // Settings for this run (and, with --save, stored): entry and value.
    std::vector<std::pair<std::string, std::string>> textSettings;
    std::vector<std::pair<std::string, int>> intSettings;
    std::vector<std::string> paths;
    std::string imagePath;
    bool save = false;
    bool sizeGiven = false;
    bool outGiven = false;
    // The transfer in progress on standard error: when it is a terminal, or as the user says.
    enum class Progress { WhenTerminal, Shown, Hidden };
    Progress progress = Progress::WhenTerminal;
};

// One option: its name, its argument, what it sets and its text in --help.
struct CServeOption {
    const char* name;      // "--baud"
    const char* alias;     // another name for it ("-h"), or null
    const char* argument;  // how --help names its argument ("N"); null for a switch
    const char* needs;     // what a missing argument is called in the error ("a speed")
    const char* setting;   // the setting of [Settings] it sets, or null for one of the run alone
    // Takes the argument (nothing for a switch) into the request. Returns -1 to go on, or the
    // exit status to end the command with now, what went wrong said.
    int (*take)(CServeRequest& request, const CServeOption& option, const std::string& argument);
    const char* help;  // its text in --help; a line break goes on in the text's column
};

// Every option, in the order --help lists them.
std::vector<CServeOption> ServeOptions();
// The options' part of --help.
std::string ServeOptionsHelp();

// args[0] is "serve". Returns the exit status.
int RunServe(const std::vector<std::string>& args);
