// Drawing with gnuplot: the terminal a file name asks for, and gnuplot run as a
// child process with its commands and data on a pipe.
#include "pictures/gnuplot.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace qexport {

namespace {

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string extension(const std::string& filename) {
    std::size_t slash = filename.rfind('/');
    std::size_t dot = filename.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lowered(filename.substr(dot + 1));
}

// The pipes to one child: our ends of its standard input, output and error.
struct child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

void closefd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Starts gnuplot with its standard streams on pipes. The child gets an empty
// signal mask and default SIGPIPE whatever the caller has. Returns the
// posix_spawnp error number, 0 on success.
int startgnuplot(child& c) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) return errno;
    if (pipe2(out, O_CLOEXEC) != 0) {
        int e = errno;
        close(in[0]), close(in[1]);
        return e;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return e;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipesignal;
    sigemptyset(&none);
    sigemptyset(&pipesignal);
    sigaddset(&pipesignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipesignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // -d: no initialization file of the user's changes what is drawn.
    char program[] = "gnuplot", defaults[] = "-d";
    char* argv[] = {program, defaults, nullptr};
    int status = posix_spawnp(&c.pid, "gnuplot", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]), close(out[1]), close(err[1]);
    c.in = in[1], c.out = out[0], c.err = err[0];
    if (status != 0) closefd(c.in), closefd(c.out), closefd(c.err);
    return status;
}

// Appends what fd has; closes it at its end or on an error.
void drain(int& fd, std::string& into) {
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
        closefd(fd);
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Milliseconds left until deadline, for poll; 0 once it has passed.
int millisecondsleft(double deadline) {
    double left = deadline - now();
    return left <= 0 ? 0 : static_cast<int>(std::min(left * 1000 + 1, 3.6e6));
}

// Writes input to the child while collecting its output and error streams, so
// that neither side waits on a full pipe. A child that stops reading early
// (EPIPE) ends the writing; its exit status then tells. False when the
// deadline came first.
bool exchange(child& c, const std::string& input, std::string& output, std::string& errors, double deadline) {
    fcntl(c.in, F_SETFL, fcntl(c.in, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty()) closefd(c.in);
    while (c.in >= 0 || c.out >= 0 || c.err >= 0) {
        pollfd fds[3] = {{c.in, POLLOUT, 0}, {c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
        int ready = poll(fds, 3, millisecondsleft(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0 && now() >= deadline) {
            closefd(c.in), closefd(c.out), closefd(c.err);
            return false;
        }
        if (c.in >= 0 && fds[0].revents) {
            ssize_t n = write(c.in, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            else if (errno != EAGAIN && errno != EINTR) closefd(c.in);
            if (written == input.size()) closefd(c.in);
        }
        if (c.out >= 0 && fds[1].revents) drain(c.out, output);
        if (c.err >= 0 && fds[2].revents) drain(c.err, errors);
    }
    closefd(c.in), closefd(c.out), closefd(c.err);
    return true;
}

// The child's wait status; -1 on an error, -2 when the deadline came first.
int waitfor(pid_t pid, double deadline) {
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0 && errno != EINTR) return -1;
        if (got == 0) {
            if (now() >= deadline) return -2;
            timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

// A child past its time is killed and reaped.
void killchild(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string secondstext(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string firstline(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// gnuplot echoes the failing command before its message: the message is more use.
std::string gnuplotmessage(const std::string& errors) {
    std::size_t at = errors.find("line ");
    if (at != std::string::npos) {
        std::size_t colon = errors.find(':', at);
        if (colon != std::string::npos) return firstline(errors.substr(colon + 1));
    }
    return firstline(errors);
}

// The file a name stands for: a symbolic link's target, so that replacing the
// file keeps the link.
std::string target(const std::string& filename) {
    struct stat link;
    if (lstat(filename.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return filename;
    char* resolved = realpath(filename.c_str(), nullptr);
    if (!resolved) return filename;
    std::string path = resolved;
    std::free(resolved);
    return path;
}

// The permissions a replaced file had, or those of a new file.
mode_t filemode(const std::string& path) {
    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 0777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes data into a temporary file beside filename and renames it over
// filename once all of it is written, so that a failed write leaves the old
// file as it was. Returns 0, or 1 with error naming filename.
int replacefile(const std::string& filename, const std::string& data, std::string& error) {
    std::string path = target(filename);
    std::size_t slash = path.rfind('/');
    std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                            ".quelorn-export-XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        error = filename + ": " + std::strerror(errno);
        return 1;
    }
    int failure = fchmod(fd, filemode(path)) != 0 ? errno : 0;
    for (std::size_t done = 0; failure == 0 && done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            failure = n == 0 ? EIO : errno;
    }
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        error = filename + ": " + std::strerror(failure);
        return 1;
    }
    return 0;
}

}  // namespace

int plotterminal(const std::string& filename, std::string& commands, std::string& error) {
    std::string kind = extension(filename);
    if (kind == "svg")
        commands = "set terminal svg size 900,700 dynamic font 'sans,13' background rgb 'white'\n";
    else if (kind == "png")
        commands =
            "if (strstrt(GPVAL_TERMINALS, ' pngcairo ') > 0) {\n"
            "  set terminal pngcairo size 900,700 font 'sans,11' background rgb 'white'\n"
            "} else {\n"
            "  set terminal png size 900,700 background rgb 'white'\n"
            "}\n";
    else if (kind == "pdf")
        commands = "set terminal pdfcairo size 7in,5.5in font 'sans,10'\n";
    else {
        error = "plot file " + filename + ": the extension must be .svg, .png or .pdf";
        return 1;
    }
    // Labels are plain text: no _ or ^ in a name turns into a subscript.
    commands += "set termoption noenhanced\n";
    return 0;
}

int rungnuplot(const std::string& input, std::string& output, std::string& error, double seconds) {
    // Writing to a child that has gone must give EPIPE here, not end this process:
    // SIGPIPE is blocked meanwhile, and one raised by the writing is taken back.
    sigset_t pipesignal, saved;
    sigemptyset(&pipesignal);
    sigaddset(&pipesignal, SIGPIPE);
    sigset_t pendingbefore;
    pthread_sigmask(SIG_BLOCK, &pipesignal, &saved);
    sigpending(&pendingbefore);
    child c;
    int spawnerror = startgnuplot(c);
    std::string errors;
    int status = 0;
    if (spawnerror == 0) {
        double deadline = now() + seconds;
        status = exchange(c, input, output, errors, deadline) ? waitfor(c.pid, deadline) : -2;
        if (status == -2) killchild(c.pid);
    }
    sigset_t pendingnow;
    sigpending(&pendingnow);
    if (sigismember(&pendingnow, SIGPIPE) && !sigismember(&pendingbefore, SIGPIPE)) {
        int taken;
        sigwait(&pipesignal, &taken);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);

    if (spawnerror == ENOENT) {
        error = "gnuplot not found";
        return 1;
    }
    if (spawnerror != 0) {
        error = std::string("cannot start gnuplot: ") + std::strerror(spawnerror);
        return 1;
    }
    if (status == -2) {
        error = "gnuplot did not finish within " + secondstext(seconds) + " s: stopped";
        return 1;
    }
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string message = gnuplotmessage(errors);
        error = "gnuplot failed";
        if (status >= 0 && WIFEXITED(status))
            error += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        else if (status >= 0 && WIFSIGNALED(status))
            error += " (signal " + std::to_string(WTERMSIG(status)) + ")";
        if (!message.empty()) error += ": " + message;
        return 1;
    }
    return 0;
}

int drawplot(const std::string& script, const std::string& filename, std::string& error) {
    std::string terminal;
    if (plotterminal(filename, terminal, error) != 0) return 1;
    std::string picture;
    if (rungnuplot(terminal + script, picture, error) != 0) return 1;
    if (picture.empty()) {
        error = "gnuplot drew nothing";
        return 1;
    }
    return replacefile(filename, picture, error);
}

std::string gnuplotstring(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "''";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            quoted += ' ';
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace qexport
