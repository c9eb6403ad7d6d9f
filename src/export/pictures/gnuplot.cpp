// Drawing with gnuplot: the terminal a file name asks for, and gnuplot run as a
// child process with its commands and data on a pipe.
#include "pictures/gnuplot.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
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

// Writes input to the child while collecting its output and error streams, so
// that neither side waits on a full pipe. A child that stops reading early
// (EPIPE) ends the writing; its exit status then tells.
void exchange(child& c, const std::string& input, std::string& output, std::string& errors) {
    fcntl(c.in, F_SETFL, fcntl(c.in, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty()) closefd(c.in);
    while (c.in >= 0 || c.out >= 0 || c.err >= 0) {
        pollfd fds[3] = {{c.in, POLLOUT, 0}, {c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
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
}

int waitfor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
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

int rungnuplot(const std::string& input, std::string& output, std::string& error) {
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
        exchange(c, input, output, errors);
        status = waitfor(c.pid);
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
    std::FILE* file = std::fopen(filename.c_str(), "wb");
    if (!file) {
        error = filename + ": " + std::strerror(errno);
        return 1;
    }
    bool written = std::fwrite(picture.data(), 1, picture.size(), file) == picture.size();
    int savederrno = errno;
    if (std::fclose(file) != 0 && written) written = false, savederrno = errno;
    if (!written) {
        error = filename + ": " + std::strerror(savederrno);
        return 1;
    }
    return 0;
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
