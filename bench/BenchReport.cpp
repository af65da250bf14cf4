/*
 * Shared helpers of the benchmark sections. SpreadOf sorts its own copy of the samples and picks
 * nearest-rank values, which TimesRow and RatioRow print, the latter beside a goal from UpperGoal,
 * while Figure pads labels into aligned columns. OpenPeer, WriteAll and ReadAll give a section a
 * raw blocking line with whole-buffer transfers, and CTempDir owns a scratch directory for its own
 * lifetime.
 */
#include "Bench.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

Spread SpreadOf(std::vector<double> samples) {
    Spread s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    auto rank = [&](double q) {
        // Nearest rank: with 10 samples, q 0.5 gives k 5 and samples[4], q 0.99 gives ceil(9.9) =
        // 10 and samples[9]; k is clamped to 1..size.
        size_t k = static_cast<size_t>(std::ceil(q * static_cast<double>(samples.size())));
        return samples[std::min(samples.size(), std::max<size_t>(k, 1)) - 1];
    };
    s.median = rank(0.5);
    s.p99 = rank(0.99);
    return s;
}

void TimesRow(const char* what, const std::vector<double>& samples, int width) {
    Spread s = SpreadOf(samples);
    std::printf("  %-*s %9.1f us  %9.1f us\n", width, what, s.median, s.p99);
}

void RatioRow(const char* what, const std::vector<double>& a, const std::vector<double>& b, double goal, int width) {
    // A zero baseline median yields a ratio of 0, which then reads as met against any goal that is
    // not negative.
    auto ratio = [](double x, double y) { return y > 0 ? x / y : 0; };
    Spread x = SpreadOf(a);
    Spread y = SpreadOf(b);
    double median = ratio(x.median, y.median);
    std::printf("  %-*s %9.3f x   %9.3f x    median %s\n", width, what, median, ratio(x.p99, y.p99),
                UpperGoal(median, goal).c_str());
}

void Figure(const std::string& label, double value, int decimals, const char* unit,
            const std::string& note) {
    std::string dotted = label + " ";
    // Labels of 36 characters or more get no dots, which pushes the value to the right.
    if (dotted.size() < 36)
        dotted.append(36 - dotted.size(), '.');
    std::printf("  %s %12.*f %-3s%s%s\n", dotted.c_str(), decimals, value, unit,
                note.empty() ? "" : "  ", note.c_str());
}

std::string UpperGoal(double value, double goal) {
    char text[64];
    std::snprintf(text, sizeof text, "goal <= %g: %s", goal, value <= goal ? "met" : "NOT met");
    return text;
}

std::string LowerGoal(double value, double goal) {
    char text[64];
    std::snprintf(text, sizeof text, "goal >= %g: %s", goal, value >= goal ? "met" : "NOT met");
    return text;
}

int OpenPeer(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio {};
    // When the attributes cannot be read, the descriptor is still returned in its current mode.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size, int timeoutMs) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        // The timeout restarts for each wait, so a slow trickle of bytes may take longer than
        // timeoutMs in all.
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

CTempDir::CTempDir() {
    char pattern[] = "/tmp/tembris-bench-XXXXXX";
    // mkdtemp fills in the Xs in place; on failure m_path stays empty and Ok() is false.
    if (::mkdtemp(pattern))
        m_path = pattern;
}

CTempDir::~CTempDir() {
    if (!m_path.empty()) {
        std::error_code ec;
        // The error-code overload keeps the destructor from throwing; a failed removal is ignored.
        std::filesystem::remove_all(m_path, ec);
    }
}

}  // namespace bench
