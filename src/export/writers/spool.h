// Standard output held back until the whole result is written: a failure
// half-way (out of memory, a refusal) leaves nothing on standard output.
#pragma once
#include <cstdio>
#include <streambuf>
#include <string>
#include <vector>

namespace qexport {

// The first megabyte in memory, the rest in an unlinked temporary file (in
// TMPDIR, else /tmp), so that memory stays bounded whatever the output's size.
class spoolbuf : public std::streambuf {
public:
    spoolbuf();
    ~spoolbuf() override;
    spoolbuf(const spoolbuf&) = delete;
    spoolbuf& operator=(const spoolbuf&) = delete;

    // Everything written, copied to file descriptor fd, which is then closed.
    // False with a one-line reason when a write or the close fails.
    bool deliver(int fd, std::string& error);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    bool spill();

    std::vector<char> memory_;
    std::FILE* file_ = nullptr;
    std::string problem_;  // why the temporary file failed
};

}  // namespace qexport
