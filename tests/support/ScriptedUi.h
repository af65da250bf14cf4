// A user interface for the session that answers every question from a script and records what
// the user would have seen. The test's own thread plays the user-interface thread: Pump() and
// PumpUntil() carry out the server thread's requests the way the window's event loop does.
#pragma once

#include "session/TembrisSession.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CScriptedUi : public ISessionUi {
public:
    void SetSession(CTembrisSession* session) { m_session = session; }

    // Scripted answers, taken in order; when a queue is empty the default answer is used.
    std::deque<int> messageAnswers;                      // default: OK
    std::deque<std::pair<bool, int>> overwriteAnswers;   // (answered, action); default: cancel
    std::deque<std::pair<bool, std::string>> nameAnswers;  // default: cancel
    std::deque<std::string> chosenDirectories;           // default: cancel
    std::deque<UnwrittenChoice> unwrittenAnswers;        // default: cancel
    std::deque<FormatImageChoice> formatImageAnswers;    // default: cancel
    // The review of a write-back: a choice, or nullopt for Cancel; default: no review.
    std::deque<std::optional<WriteBackChoice>> reviewAnswers;

    // What the user saw.
    std::string log;  // every appended text, "\r\n" kept
    std::map<int, std::string> panes;
    std::vector<int> messages;
    std::vector<std::string> overwriteQuestions;
    std::vector<int> overwriteStartActions;  // the choice each question started with
    std::vector<std::string> namePrompts;  // "prompt|name proposed", with "|problem" after a refusal
    std::vector<std::string> formatImageQuestions;
    std::vector<WriteBackPlan> reviews;  // every plan shown for review
    std::vector<std::string> chooserStarts;  // where each directory chooser opened
    std::vector<UnwrittenFiles> unwrittenQuestions;
    std::string title;
    bool acceptDrops = true;
    int closeRequests = 0;
    std::vector<std::string> recent;
    std::vector<std::string> activity;  // every letter pane 101 showed, in order

    // Carries out what the server thread asked for. Returns after `timeout` at the latest.
    void Pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(50));
    // Pumps until `done` holds; false when it did not within `timeout`.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Runs `action` (the handheld's part) on a thread of its own while this thread pumps, as
    // the window's event loop would; returns once the action has ended.
    void RunWhilePumping(const std::function<void()>& action);
    // Log lines (split at "\r\n").
    std::vector<std::string> LogLines() const;

    void AppendLog(const std::string& text, int lineBreak) override;
    void SetStatusPane(const std::string& text, int indicatorId) override;
    int ShowMessage(int messageId) override;
    bool AskOverwrite(const std::string& fileInfo, int* action) override;
    bool AskName(const NameQuestion& question, std::string* name) override;
    FormatImageChoice AskFormatImage(const std::string& imagePath) override;
    bool ReviewWriteBack(const WriteBackPlan& plan, WriteBackChoice* choice) override;
    void SetTitle(const std::string& t) override { title = t; }
    void SetAcceptDrops(bool accept) override { acceptDrops = accept; }
    void RequestClose() override { ++closeRequests; }
    void WakeForServer() override;
    bool ChooseDirectory(std::string* directory) override;
    bool CanChooseDirectory() const override { return true; }
    UnwrittenChoice AskAboutUnwritten(const UnwrittenFiles& files) override;
    void AddToRecentList(const std::string& directory) override { recent.push_back(directory); }

private:
    CTembrisSession* m_session = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wake = false;
};
