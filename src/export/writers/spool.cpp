// Standard output held back in memory and a temporary file until the result
// is complete, then copied out with every write checked.
#include "writers/spool.h"

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qexport {

namespace {

constexpr std::size_t memorysize = 1 << 20;

std::FILE* temporaryfile(std::string& problem) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/quelorn-export-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        problem = "cannot create a temporary file for the output in " + name.substr(0, name.rfind('/')) + ": " +
                  std::strerror(errno);
        return nullptr;
    }
    unlink(name.c_str());
    std::FILE* f = fdopen(fd, "w+");
    if (f == nullptr) {
        problem = std::string("cannot open the temporary file for the output: ") + std::strerror(errno);
        close(fd);
    }
    return f;
}

bool writeall(int fd, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot write standard output: ") + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary file's content to fd: by sendfile, which copies inside the
// kernel, where fd takes it (a file, a pipe, a device), else through a buffer.
bool copyout(std::FILE* file, int fd, std::string& error) {
    const int from = fileno(file);
    if (std::fflush(file) != 0 || lseek(from, 0, SEEK_SET) != 0) {
        error = std::string("cannot read back the temporary file of the output: ") + std::strerror(errno);
        return false;
    }
    for (;;) {
        const ssize_t sent = sendfile(fd, from, nullptr, 1 << 30);
        if (sent > 0) continue;
        if (sent == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOSYS) break;  // fd takes no sendfile: copy what is left by hand
        error = std::string("cannot write standard output: ") + std::strerror(errno);
        return false;
    }
    char block[1 << 16];
    for (ssize_t got; (got = read(from, block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("cannot read back the temporary file of the output: ") + std::strerror(errno);
            return false;
        }
        if (!writeall(fd, block, static_cast<std::size_t>(got), error)) return false;
    }
    return true;
}

}  // namespace

// Whether fd is a regular file whose offset is at its end (its length then),
// or the null device (-1); otherwise -2.
off_t directstart(int fd) {
    struct stat out, null;
    if (fstat(fd, &out) != 0) return -2;
    if (S_ISCHR(out.st_mode)) return stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && out.st_rdev == null.st_rdev ? -1 : -2;
    if (!S_ISREG(out.st_mode)) return -2;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && at == out.st_size ? at : -2;
}

// Output that goes straight out needs only a buffer of a few pages.
spoolbuf::spoolbuf(int fd) : fd_(fd) {
    start_ = directstart(fd);
    direct_ = start_ != -2;
    size_ = direct_ ? 1 << 16 : memorysize;
    memory_.reset(new char[size_]);
    setp(memory_.get(), memory_.get() + size_);
}

// Output that went straight to a file and was not delivered is taken back.
spoolbuf::~spoolbuf() {
    if (file_) std::fclose(file_);
    if (direct_ && !delivered_ && start_ >= 0 && ftruncate(fd_, start_) == 0) lseek(fd_, start_, SEEK_SET);
}

// The memory is full: its content goes to the file descriptor or the
// temporary file.
bool spoolbuf::spill() {
    if (!problem_.empty()) return false;
    if (direct_) {
        if (!writeall(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()), problem_)) return false;
        setp(memory_.get(), memory_.get() + size_);
        return true;
    }
    if (!file_ && !(file_ = temporaryfile(problem_))) return false;
    const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    if (std::fwrite(memory_.get(), 1, used, file_) != used) {
        problem_ = std::string("cannot write the temporary file of the output: ") + std::strerror(errno);
        return false;
    }
    setp(memory_.get(), memory_.get() + size_);
    return true;
}

spoolbuf::int_type spoolbuf::overflow(int_type c) {
    if (!spill()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize spoolbuf::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        std::streamsize room = epptr() - pptr();
        if (room == 0) {
            if (!spill()) return done;
            continue;
        }
        const std::streamsize piece = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<std::size_t>(piece));
        pbump(static_cast<int>(piece));
        done += piece;
    }
    return done;
}

bool spoolbuf::deliver(std::string& error) {
    const int fd = fd_;
    if (!problem_.empty()) {
        error = problem_;
        return false;
    }
    if (file_ && !copyout(file_, fd, error)) return false;
    if (!writeall(fd, pbase(), static_cast<std::size_t>(pptr() - pbase()), error)) return false;
    setp(memory_.get(), memory_.get() + size_);
    delivered_ = true;
    if (close(fd) != 0) {
        error = std::string("cannot write standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace qexport
