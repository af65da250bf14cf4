// The benchmark program's sections and the helpers they share. A section measures one thing,
// prints its figures next to their goals, and never fails because a goal is missed: it returns
// false only when it could not measure at all (no pseudo-terminal, a server that did not start).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct BenchSection {
    const char* name;   // what to give on the command line to run only this section
    const char* title;
    bool (*run)();
};

// The sections, in the order a full run prints them (BenchMain.cpp lists them).
bool RunTurnaroundSection();
bool RunIdleCpuSection();
bool RunUnpluggedSection();
bool RunFuzzRateSection();
bool RunDriveHeapSection();
bool RunExchangeSection();
bool RunJournalSection();
bool RunTraceSection();
// Built with the headless command (TEMBRIS_BENCH_WINE); runs the mingw build's tembris.exe.
bool RunWineSection();
// The same: the window against tembris.exe under Wine, with the machine idle and loaded.
bool RunWineLoadSection();
// Built only with the window library (TEMBRIS_BENCH_WINDOW); needs the QApplication of main().
bool RunWindowSection();
// The same with the drive panel, its map and the transfer in progress shown (TEMBRIS_BENCH_WINDOW).
bool RunWatchSection();

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Median and 99th percentile of a set of samples (nearest rank).
struct Spread {
    double median = 0;
    double p99 = 0;
};
Spread SpreadOf(std::vector<double> samples);

// "  WHAT   median us   p99 us" of a set of times, the label `width` wide.
void TimesRow(const char* what, const std::vector<double>& samples, int width = 34);
// "  WHAT   median x   p99 x   median goal <= G: met": one set of times against another.
void RatioRow(const char* what, const std::vector<double>& a, const std::vector<double>& b, double goal,
              int width = 34);

// Prints "  label ..... value unit" with an optional note (the goal) after it.
void Figure(const std::string& label, double value, int decimals, const char* unit,
            const std::string& note = {});
// "goal <= 1.1: met" or "goal <= 1.1: NOT met", for a figure whose goal is an upper bound.
std::string UpperGoal(double value, double goal);
// "goal >= 5000: met" or "goal >= 5000: NOT met", for a figure whose goal is a lower bound.
std::string LowerGoal(double value, double goal);

// A blocking, raw descriptor on the peer side of a pseudo-terminal; -1 when it cannot be opened.
int OpenPeer(const std::string& path);
bool WriteAll(int fd, const uint8_t* data, size_t size);
// Fails when no byte comes for `timeoutMs`.
bool ReadAll(int fd, uint8_t* data, size_t size, int timeoutMs = 3000);

// A fresh directory under /tmp, removed with everything in it at the end; Ok() is false when
// none could be made.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace bench
