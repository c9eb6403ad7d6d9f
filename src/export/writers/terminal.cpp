// The progress line of a long run, on a terminal's standard error only, so
// that pipelines and files never see it.
#include "writers/terminal.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "writers/names.h"

namespace qexport {

namespace {

double delayseconds = 1.0;

void put(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = write(2, text.data() + done, text.size() - done);
        if (n <= 0) return;  // a failing terminal only loses the progress line
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool setprogressdelay(const char* text, std::string& error) {
    if (text == nullptr || *text == '\0') {
        delayseconds = 1.0;
        return true;
    }
    const char* end = text + std::strlen(text);
    double seconds = 0.0;
    // from_chars reads the same digits in every locale, and no plus sign, blank,
    // exponent, hex or inf; a minus sign is refused with the negative numbers.
    const auto [at, problem] = std::from_chars(text, end, seconds, std::chars_format::fixed);
    if (problem != std::errc() || at != end || !std::isfinite(seconds) || seconds < 0) {
        error = "QUELORN_PROGRESS_DELAY takes a number of seconds, 0 or more (0.5, 2), not '" + displayname(text) + "'";
        return false;
    }
    delayseconds = seconds;
    return true;
}

progressreport::progressreport(std::string what, std::string unit)
    : what_(std::move(what)), unit_(std::move(unit)), terminal_(isatty(2) == 1),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

// Blanks over the line without allocating, since this runs on every way out.
progressreport::~progressreport() {
    if (shown_ == 0) return;
    static const char blanks[] = "\r                                                                ";
    if (write(2, blanks, 1) != 1) return;
    for (std::size_t left = shown_; left > 0;) {
        const std::size_t n = std::min(left, sizeof blanks - 2);
        if (write(2, blanks + 1, n) != static_cast<ssize_t>(n)) return;
        left -= n;
    }
    if (write(2, blanks, 1) != 1) return;
}

void progressreport::operator()(std::size_t done, std::size_t total) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::duration<double>(delayseconds) ||
        (shown_ > 0 && now - last_ < std::chrono::milliseconds(500)))
        return;
    last_ = now;
    show("quelorn-export: " + what_ + ": " + std::to_string(done) + " of " + std::to_string(total) + " " + unit_);
}

// The new line over the old one, blanks over what is left of the old.
void progressreport::show(const std::string& line) {
    std::string text = "\r" + line;
    if (line.size() < shown_) text += std::string(shown_ - line.size(), ' ') + "\r" + line;
    shown_ = line.size();
    put(text);
}

}  // namespace qexport
