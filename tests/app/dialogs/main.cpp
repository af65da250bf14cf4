// Runs every dialog test class in one process, as one ctest case. A first argument naming a
// class runs that class alone, with the rest of the arguments passed to Qt Test (so that test
// functions can be picked: tembris_dialogs_tests DirSelDlgTest realChooserOk).
#include <QApplication>

#include <cstring>
#include <vector>

int RunFileChkDlgTests(int argc, char** argv);
int RunInputBoxTests(int argc, char** argv);
int RunDirSelDlgTests(int argc, char** argv);
int RunComSetupDlgTests(int argc, char** argv);
int RunGeneralSetupDlgTests(int argc, char** argv);
int RunSettingsSheetTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    struct Suite {
        const char* name;
        int (*run)(int, char**);
    };
    const Suite suites[] = {
        {"FileChkDlgTest", RunFileChkDlgTests},
        {"InputBoxTest", RunInputBoxTests},
        {"DirSelDlgTest", RunDirSelDlgTests},
        {"ComSetupDlgTest", RunComSetupDlgTests},
        {"GeneralSetupDlgTest", RunGeneralSetupDlgTests},
        {"SettingsSheetTest", RunSettingsSheetTests},
    };
    if (argc > 1) {
        for (const Suite& suite : suites) {
            if (std::strcmp(argv[1], suite.name) == 0) {
                std::vector<char*> rest(argv, argv + argc);
                rest.erase(rest.begin() + 1);
                return suite.run(argc - 1, rest.data()) == 0 ? 0 : 1;
            }
        }
    }
    int failures = 0;
    for (const Suite& suite : suites)
        failures += suite.run(argc, argv);
    return failures == 0 ? 0 : 1;
}
