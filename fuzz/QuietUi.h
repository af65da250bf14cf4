// The user of a fuzzed session: nobody at the window. The log goes nowhere, every message is
// answered with its first button, the overwrite question with the action given (or Cancel), and
// the rename box is cancelled. A check that needs another answer overrides that one alone.
#pragma once

#include "session/TembrisSession.h"

#include <string>

class CQuietUi : public ISessionUi {
public:
    static constexpr int kCancel = -1;
    // `overwriteAction`: what the overwrite question is answered (0 to 3), or kCancel.
    explicit CQuietUi(int overwriteAction = kCancel) : m_overwriteAction(overwriteAction) {}
    void AppendLog(const std::string&, int) override {}
    void SetStatusPane(const std::string&, int) override {}
    int ShowMessage(int) override { return 1; }
    bool AskOverwrite(const std::string&, int* action) override {
        if (m_overwriteAction == kCancel)
            return false;
        *action = m_overwriteAction;
        return true;
    }
    bool AskName(const NameQuestion&, std::string*) override { return false; }
    void SetTitle(const std::string&) override {}
    void SetAcceptDrops(bool) override {}
    void RequestClose() override {}
    void WakeForServer() override {}

private:
    int m_overwriteAction;
};
