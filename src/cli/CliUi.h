// The headless command's user interface: the log on standard output, questions on the terminal,
// and the server's requests carried out on the main thread.
#pragma once

#include "common/Ids.h"
#include "common/Texts.h"
#include "host/HostNames.h"
#include "host/SafeWrite.h"
#include "platform/Terminal.h"
#include "session/SessionFormat.h"
#include "session/TembrisSession.h"

#include <functional>
#include <string>

// Log texts use "\r\n" line breaks; a terminal wants "\n".
inline std::string Lf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') {
            out += '\n';
            continue;
        }
        if (text[i] == '\r')
            out += '\n';
        else
            out += text[i];
    }
    return out;
}

class CCliUi : public ISessionUi {
public:
    // With `catchSignals` (serve), Ctrl+C and the requests to end arrive as the terminal's
    // events; made before the session starts its threads.
    explicit CCliUi(bool catchSignals = false) : m_terminal(catchSignals) {
        m_interactive = m_terminal.Interactive();
        m_showsCharacters = OutputShowsCharacters();
    }

    void SetSession(CTembrisSession* session) { m_session = session; }
    CTerminal& Terminal() { return m_terminal; }
    bool Interactive() const { return m_interactive; }
    // The process is asked to end: nobody is left to answer, so no more questions are asked.
    void StopAsking() { m_interactive = false; }
    void SetAutoConfirm(bool on) { m_autoConfirm = on; }
    bool WasOnline() const { return m_wasOnline; }
    // Called before anything is written to the terminal: the progress line steps aside.
    void SetBeforeOutput(std::function<void()> beforeOutput) { m_beforeOutput = std::move(beforeOutput); }

    void AppendLog(const std::string& text, int lineBreak) override {
        std::string out = Lf(text);
        if (lineBreak == 1)
            out += '\n';
        // Where the line is comes first, ahead of the import's lines that wait for Connect, so
        // that a script or a user finds it on the first line.
        if (!m_started && text.rfind(texts::kLinePrefix, 0) == 0) {
            TerminalWrite(out);
            return;
        }
        if (!m_started) {
            m_pending += out;
            return;
        }
        BeforeOutput();
        TerminalWrite(out);
    }
    void SetStatusPane(const std::string&, int) override {}
    int ShowMessage(int id) override {
        if (id == ids::kMsgConfirmDisconnect) {
            if (m_autoConfirm || !m_interactive)
                return ids::kIdOk;
            return Confirm(texts::MessageText(id)) ? ids::kIdOk : ids::kIdCancel;
        }
        if (id == ids::kMsgConfirmFormat)
            return m_interactive && Confirm(texts::MessageText(id)) ? ids::kIdOk : ids::kIdCancel;
        Flush();
        std::string text = texts::MessageText(id);
        if (id == ids::kMsgPortOpenFailed && m_session)
            text += ": " + m_session->Port().OpenError();
        TerminalWrite("tembris: " + text + "\n", true);
        return ids::kIdOk;
    }
    bool AskOverwrite(const std::string& info, int* action) override {
        if (!m_interactive) {
            // Nobody to ask: keep both files, the handheld's under a free name.
            m_keepBoth = true;
            *action = 2;
            return true;
        }
        Flush();
        TerminalWrite("\n" + Lf(info) + "\n" + "は既に存在します。上書きしますか？" + "\n");
        static const char* kChoices[] = {texts::kOverwrite, texts::kOverwriteAll, texts::kRename,
                                         texts::kSkip};
        for (;;) {
            TerminalWrite(std::string("  0 ") + kChoices[0] + "  1 " + kChoices[1] + "  2 " +
                          kChoices[2] + "  3 " + kChoices[3] + "  c ｷｬﾝｾﾙ [" +
                          std::to_string(*action) + "]: ");
            std::string line;
            if (!ReadLine(&line)) {
                // Asked to end while asking: the files are kept, both of them, as without a
                // terminal; a Ctrl+C or the end of the input cancels.
                if (!m_interactive) {
                    m_keepBoth = true;
                    *action = 2;
                    return true;
                }
                return false;
            }
            if (line.empty())
                return *action >= 0 && *action <= 3;
            if (line == "c" || line == "C")
                return false;
            if (line.size() == 1 && line[0] >= '0' && line[0] <= '3') {
                *action = line[0] - '0';
                return true;
            }
        }
    }
    bool AskName(const NameQuestion& question, std::string* name) override {
        if (m_keepBoth) {
            // The name proposed is free: both files are kept, and the log says where.
            m_keepBoth = false;
            if (!question.problem.empty())
                return false;
            AppendLog("\"" + question.existing + "\" exists on the host; keeping it and writing the "
                      "handheld's file as \"" + *name + "\"",
                      1);
            return true;
        }
        if (!m_interactive)
            return false;
        Flush();
        if (!question.problem.empty())
            TerminalWrite(question.problem + "\n");
        TerminalWrite(question.prompt + " [" + *name + "]: ");
        std::string line;
        if (!ReadLine(&line)) {
            // Asked to end while asking: the name proposed keeps both files.
            return !m_interactive && question.problem.empty();
        }
        if (!line.empty())
            *name = line;
        return true;
    }
    // The plan is printed; on a terminal the user then writes all, chooses file by file or
    // cancels. Without one (or asked to end meanwhile) the write-back goes as without a review.
    bool ReviewWriteBack(const WriteBackPlan& plan, WriteBackChoice* choice) override {
        for (const std::string& line : session::PlanReport(plan))
            AppendLog(line, 1);
        if (!m_interactive)
            return true;
        Flush();
        for (;;) {
            TerminalWrite(texts::kReviewPrompt);
            std::string line;
            if (!ReadLine(&line))
                return !m_interactive;
            if (line.empty() || line == "a" || line == "A")
                return true;
            if (line == "c" || line == "C")
                return false;
            if (line == "p" || line == "P")
                return ChooseFiles(plan, choice);
        }
    }
    void SetTitle(const std::string& title) override {
        if (title == texts::kOnline && m_session) {
            m_wasOnline = true;
            Flush();
        }
    }
    void SetAcceptDrops(bool) override {}
    void RequestClose() override {}
    void WakeForServer() override { m_terminal.Wake(); }
    int TextColumns(const std::string& text) const override {
        return m_showsCharacters ? host::DisplayColumns(text) : -1;
    }

    void Flush() {
        BeforeOutput();
        m_started = true;
        if (!m_pending.empty()) {
            TerminalWrite(m_pending);
            m_pending.clear();
        }
    }

private:
    void BeforeOutput() {
        if (m_beforeOutput)
            m_beforeOutput();
    }

    // One question for each file that can be written: new and changed files are written unless
    // the user says no, a file the host holds already is left unless the user says yes.
    bool ChooseFiles(const WriteBackPlan& plan, WriteBackChoice* choice) {
        choice->reviewed = true;
        for (const PlannedFile& file : plan.files) {
            if (file.state == PlanState::Refused || file.state == PlanState::Broken)
                continue;
            const bool byDefault = file.state != PlanState::Same;
            std::string answers = byDefault ? texts::kReviewFileYes : texts::kReviewFileNo;
            if (file.text)
                answers += texts::kReviewFileDiff;
            for (;;) {
                TerminalWrite(session::FormatN(texts::kReviewFilePrompt, file.driveName.c_str(),
                                               session::PlanStateWord(file.state), answers.c_str()));
                std::string line;
                if (!ReadLine(&line)) {
                    // Asked to end: every file goes as without a review; a Ctrl+C cancels.
                    choice->reviewed = false;
                    return !m_interactive;
                }
                if (file.text && (line == "d" || line == "D")) {
                    if (m_session)
                        TerminalWrite(session::ChangesText(m_session->ChangesOf(plan, file)));
                    continue;
                }
                bool write = line.empty() ? byDefault : line == "y" || line == "Y" || line == "yes";
                if (!line.empty() && !write && line != "n" && line != "N" && line != "no")
                    continue;
                if (!write)
                    choice->leftOut.insert(file.offset);
                break;
            }
        }
        return true;
    }

    bool Confirm(const std::string& question) {
        Flush();
        TerminalWrite(question + " [y/N]: ");
        std::string line;
        if (!ReadLine(&line))
            return m_interruptedPrompt;
        return line == "y" || line == "Y" || line == "yes";
    }

    // Reads one line that the user types. A Ctrl+C or a request to end while waiting counts as
    // "go ahead" for a question about ending the session (a second Ctrl+C) and ends a read
    // otherwise; a request to end also ends the questions.
    bool ReadLine(std::string* line) {
        m_interruptedPrompt = false;
        line->clear();
        for (;;) {
            // The server keeps being served while the user thinks: its log lines and requests
            // must not wait for the answer.
            switch (m_terminal.Wait(line)) {
            case TerminalEvent::Line:
                return true;
            case TerminalEvent::Woken:
                if (m_session)
                    m_session->ProcessServerRequests();
                continue;
            case TerminalEvent::Interrupt:
                TerminalWrite("\n");
                m_interruptedPrompt = true;
                return false;
            case TerminalEvent::Terminate:
                TerminalWrite("\n");
                m_interruptedPrompt = true;
                StopAsking();
                return false;
            case TerminalEvent::InputEnded:
                return false;
            }
        }
    }

    CTerminal m_terminal;
    CTembrisSession* m_session = nullptr;
    bool m_interactive = false;
    bool m_showsCharacters = false;  // the log is shown as characters: names padded by width
    bool m_autoConfirm = false;
    bool m_keepBoth = false;
    bool m_started = false;
    bool m_wasOnline = false;
    bool m_interruptedPrompt = false;
    std::string m_pending;
    std::function<void()> m_beforeOutput;
};
