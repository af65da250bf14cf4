// The headless command's user interface: the log on standard output, questions on the terminal,
// and the server's requests carried out on the main thread.
#pragma once

#include "common/Ids.h"
#include "common/Texts.h"
#include "host/SafeWrite.h"
#include "session/TembrisSession.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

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
    CCliUi() {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_interactive = ::isatty(STDIN_FILENO) == 1;
    }
    ~CCliUi() override { ::close(m_wake); }

    void SetSession(CTembrisSession* session) { m_session = session; }
    int WakeFd() const { return m_wake; }
    int SignalFd() const { return m_signalFd; }
    void SetSignalFd(int fd) { m_signalFd = fd; }
    bool Interactive() const { return m_interactive; }
    void SetAutoConfirm(bool on) { m_autoConfirm = on; }
    bool WasOnline() const { return m_wasOnline; }

    void AppendLog(const std::string& text, int lineBreak) override {
        std::string out = Lf(text);
        if (lineBreak == 1)
            out += '\n';
        // Where the line is comes first, ahead of the import's lines that wait for Connect, so
        // that a script or a user finds it on the first line.
        if (!m_started && text.rfind(texts::kLinePrefix, 0) == 0) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
            return;
        }
        if (!m_started) {
            m_pending += out;
            return;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (lineBreak == 1)
            std::fflush(stdout);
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
        std::fprintf(stderr, "tembris: %s\n", text.c_str());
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
        std::fprintf(stdout, "\n%s\n%s\n", Lf(info).c_str(), "は既に存在します。上書きしますか？");
        static const char* kChoices[] = {texts::kOverwrite, texts::kOverwriteAll, texts::kRename,
                                         texts::kSkip};
        for (;;) {
            std::fprintf(stdout, "  0 %s  1 %s  2 %s  3 %s  c ｷｬﾝｾﾙ [%d]: ", kChoices[0], kChoices[1],
                         kChoices[2], kChoices[3], *action);
            std::fflush(stdout);
            std::string line;
            if (!ReadLine(&line))
                return false;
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
    bool AskName(const std::string& prompt, std::string* name) override {
        if (m_keepBoth) {
            m_keepBoth = false;
            std::string original = *name;
            *name = FreeName(original);
            AppendLog("\"" + original + "\" exists on the host; keeping it and writing the "
                      "handheld's file as \"" + *name + "\"",
                      1);
            return true;
        }
        Flush();
        std::fprintf(stdout, "%s [%s]: ", prompt.c_str(), name->c_str());
        std::fflush(stdout);
        std::string line;
        if (!ReadLine(&line))
            return false;
        if (!line.empty())
            *name = line;
        return true;
    }
    void SetTitle(const std::string& title) override {
        if (title == texts::kOnline && m_session) {
            m_wasOnline = true;
            Flush();
        }
    }
    void SetAcceptDrops(bool) override {}
    void RequestClose() override {}
    void WakeForServer() override {
        uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    void Flush() {
        m_started = true;
        if (!m_pending.empty()) {
            std::fwrite(m_pending.data(), 1, m_pending.size(), stdout);
            m_pending.clear();
        }
        std::fflush(stdout);
    }

private:
    std::string FreeName(const std::string& name) {
        std::string dir = m_session ? m_session->SessionDirectory() : std::string();
        size_t dot = name.rfind('.');
        std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
        for (int n = 1;; ++n) {
            std::string candidate = stem + "-" + std::to_string(n) + ext;
            if (host::ProbeTarget(dir, candidate) == host::TargetState::Missing)
                return candidate;
        }
    }

    bool Confirm(const std::string& question) {
        Flush();
        std::fprintf(stdout, "%s [y/N]: ", question.c_str());
        std::fflush(stdout);
        std::string line;
        if (!ReadLine(&line))
            return m_interruptedPrompt;
        return line == "y" || line == "Y" || line == "yes";
    }

    // Reads one line from the terminal. A signal while waiting counts as "go ahead" for a
    // question about ending the session (a second Ctrl+C) and ends a read otherwise.
    bool ReadLine(std::string* line) {
        m_interruptedPrompt = false;
        line->clear();
        for (;;) {
            // The server keeps being served while the user thinks: its log lines and requests
            // must not wait for the answer.
            pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {m_signalFd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            int n = ::poll(fds, 3, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (fds[2].revents & POLLIN) {
                uint64_t count;
                (void)!::read(m_wake, &count, sizeof count);
                if (m_session)
                    m_session->ProcessServerRequests();
                if (!(fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN))
                    continue;
            }
            // What was typed comes first; a Ctrl+C that arrives with it waits for the next turn.
            if (m_signalFd >= 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN)) {
                signalfd_siginfo info {};
                (void)!::read(m_signalFd, &info, sizeof info);
                std::fprintf(stdout, "\n");
                m_interruptedPrompt = true;
                return false;
            }
            if (!(fds[0].revents & (POLLIN | POLLHUP)))
                continue;
            char c;
            ssize_t k = ::read(STDIN_FILENO, &c, 1);
            if (k <= 0)
                return false;
            if (c == '\n')
                break;
            *line += c;
        }
        while (!line->empty() && (line->back() == '\r' || line->back() == ' '))
            line->pop_back();
        return true;
    }

    CTembrisSession* m_session = nullptr;
    int m_wake = -1;
    int m_signalFd = -1;
    bool m_interactive = false;
    bool m_autoConfirm = false;
    bool m_keepBoth = false;
    bool m_started = false;
    bool m_wasOnline = false;
    bool m_interruptedPrompt = false;
    std::string m_pending;
};
