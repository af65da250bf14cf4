/*
 * Stands in for the window: each question is recorded, then answered from the front of its
 * scripted queue, or with a fixed default when the queue is empty. The server thread calls
 * WakeForServer; the test thread, playing the window's thread, waits in Pump for that wake and
 * then has the session carry out its queued requests.
 */
#include "support/ScriptedUi.h"

#include "common/Ids.h"

#include <atomic>
#include <thread>

void CScriptedUi::WakeForServer() {
    // The flag is set under the mutex, so a wake that comes before Pump starts waiting is not
    // lost.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = true;
    m_woken.notify_all();
}

void CScriptedUi::Pump(std::chrono::milliseconds timeout) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns on a wake or after timeout; either way the flag is cleared and requests are
        // processed, so a pass without a wake still serves anything queued.
        m_woken.wait_for(lock, timeout, [this] { return m_wake; });
        m_wake = false;
    }
    // Requests are processed outside the lock, so the server thread can wake again meanwhile.
    if (m_session)
        m_session->ProcessServerRequests();
}

bool CScriptedUi::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is checked before each pump and the deadline only between pumps of up to 20 ms, so the
    // wait can pass timeout by about one pump.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Pump(std::chrono::milliseconds(20));
    }
    return true;
}

void CScriptedUi::RunWhilePumping(const std::function<void()>& action) {
    // The action runs on a second thread while this thread keeps pumping, so the requests it
    // causes are served; PumpUntil uses its ten-second default, and past it join waits for the
    // action without pumping.
    std::atomic<bool> done{false};
    std::thread t([&] {
        action();
        done = true;
    });
    PumpUntil([&] { return done.load(); });
    t.join();
}

std::vector<std::string> CScriptedUi::LogLines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        // Splits at each "\r\n": "a\r\n\r\nb" gives "a", "" and "b"; a trailing "\r\n" adds no
        // empty last line, while text after the last break is kept.
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) {
            if (start < log.size())
                lines.push_back(log.substr(start));
            break;
        }
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

void CScriptedUi::AppendLog(const std::string& text, int lineBreak) {
    log += text;
    // Only lineBreak 1 adds a break; any other value appends the text alone.
    if (lineBreak == 1)
        log += "\r\n";
}

void CScriptedUi::SetStatusPane(const std::string& text, int indicatorId) {
    panes[indicatorId] = text;
    // Only the activity pane's texts are also kept in order; other panes keep just their latest
    // text.
    if (indicatorId == ids::kPaneActivity)
        activity.push_back(text);
}

int CScriptedUi::ShowMessage(int messageId) {
    messages.push_back(messageId);
    if (messageAnswers.empty())
        return ids::kIdOk;
    int answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

bool CScriptedUi::AskOverwrite(const std::string& fileInfo, int* action) {
    overwriteQuestions.push_back(fileInfo);
    // The action is recorded before an answer may change it; an empty queue or an unanswered entry
    // leaves it as it was.
    overwriteStartActions.push_back(*action);
    if (overwriteAnswers.empty())
        return false;
    auto answer = overwriteAnswers.front();
    overwriteAnswers.pop_front();
    if (answer.first)
        *action = answer.second;
    return answer.first;
}

bool CScriptedUi::ReviewWriteBack(const WriteBackPlan& plan, WriteBackChoice* choice) {
    reviews.push_back(plan);
    // With no scripted answer the review is accepted and choice is left untouched; a nullopt
    // answer returns false.
    if (reviewAnswers.empty())
        return true;
    std::optional<WriteBackChoice> answer = reviewAnswers.front();
    reviewAnswers.pop_front();
    if (answer)
        *choice = *answer;
    return answer.has_value();
}

bool CScriptedUi::AskName(const NameQuestion& question, std::string* name) {
    // The name recorded is the one proposed, before any answer replaces it.
    namePrompts.push_back(question.prompt + "|" + *name + (question.problem.empty() ? "" : "|" + question.problem));
    if (nameAnswers.empty())
        return false;
    auto answer = nameAnswers.front();
    nameAnswers.pop_front();
    if (answer.first)
        *name = answer.second;
    return answer.first;
}

UnwrittenChoice CScriptedUi::AskAboutUnwritten(const UnwrittenFiles& files) {
    unwrittenQuestions.push_back(files);
    if (unwrittenAnswers.empty())
        return UnwrittenChoice::Cancel;
    UnwrittenChoice answer = unwrittenAnswers.front();
    unwrittenAnswers.pop_front();
    return answer;
}

bool CScriptedUi::ChooseDirectory(std::string* directory) {
    chooserStarts.push_back(*directory);
    // An empty queue cancels and leaves the directory unchanged.
    if (chosenDirectories.empty())
        return false;
    *directory = chosenDirectories.front();
    chosenDirectories.pop_front();
    return true;
}

FormatImageChoice CScriptedUi::AskFormatImage(const std::string& imagePath) {
    formatImageQuestions.push_back(imagePath);
    if (formatImageAnswers.empty())
        return FormatImageChoice::Cancel;
    FormatImageChoice answer = formatImageAnswers.front();
    formatImageAnswers.pop_front();
    return answer;
}
