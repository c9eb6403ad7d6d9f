// The progress line of a long run: on standard error only when it is a
// terminal, after one second (or QUELORN_PROGRESS_DELAY's seconds), rewritten
// about twice a second, cleared at the end.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace qexport {

// The seconds a run goes before its line shows, from the value of
// QUELORN_PROGRESS_DELAY (null or empty: unset, 1 second); false with a
// one-line reason, the delay unchanged, for anything but a decimal number of
// seconds, 0 or more.
bool setprogressdelay(const char* text, std::string& error);

class progressreport {
public:
    // what: the start of the line ("--sweep"); unit: what is counted ("frequencies done").
    progressreport(std::string what, std::string unit);
    ~progressreport();
    progressreport(const progressreport&) = delete;
    progressreport& operator=(const progressreport&) = delete;

    void operator()(std::size_t done, std::size_t total);

private:
    void show(const std::string& line);

    std::string what_, unit_;
    bool terminal_ = false;
    std::chrono::steady_clock::time_point start_, last_;
    std::size_t shown_ = 0;  // characters of the line on the screen
};

}  // namespace qexport
