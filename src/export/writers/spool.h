// Standard output held back until the whole result is written: a failure
// half-way (out of memory, a refusal) leaves nothing on standard output.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <streambuf>
#include <memory>
#include <string>
#include <vector>

namespace qexport {

// The first megabyte in memory, the rest in an unlinked temporary file (in
// TMPDIR, else /tmp), so that memory stays bounded whatever the output's size.
// Where fd can take the output back (a regular file written at its end: cut
// back to that length) or keeps none of it (the null device), the output goes
// there as it is made, and is cut back unless delivered.
class spoolbuf : public std::streambuf {
public:
    explicit spoolbuf(int fd);
    ~spoolbuf() override;
    spoolbuf(const spoolbuf&) = delete;
    spoolbuf& operator=(const spoolbuf&) = delete;

    // Everything written, copied to the file descriptor, which is then closed.
    // False with a one-line reason when a write or the close fails.
    bool deliver(std::string& error);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    bool spill();

    std::unique_ptr<char[]> memory_;  // not filled in: only what is written is touched
    std::size_t size_;
    int fd_;
    bool direct_ = false, delivered_ = false;
    off_t start_ = 0;  // a regular file's length before the output
    std::FILE* file_ = nullptr;
    std::string problem_;  // why the temporary file failed
};

}  // namespace qexport
