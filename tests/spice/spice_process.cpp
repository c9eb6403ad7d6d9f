// Child processes for the tests: an argument vector, no shell, standard
// streams from and to files in a scratch folder.
#include "spice_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace spicetest {

// Runs a program without a shell and hands back its exit status and output as text. A scratch
// folder holds the files that stand in for the child's streams; a run waits for the child, then
// reads those files back. The folder must outlive the run, and runs sharing one overwrite each
// other's child.out and child.err. A file that cannot be opened reads as empty text.
std::string readtext(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

scratchfolder::scratchfolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quelorn-spice-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp fills in the X's in place, so it needs a writable, terminated buffer. If it fails,
    // path stays empty and the destructor removes nothing.
    name.push_back('\0');
    if (mkdtemp(name.data())) path = name.data();
}

scratchfolder::~scratchfolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string scratchfolder::file(const std::string& name, const std::string& text) const {
    const std::string full = path + "/" + name;
    std::ofstream(full, std::ios::binary) << text;
    return full;
}

outcome run(const std::vector<std::string>& argv, const std::string& input, const std::string& folder,
            const std::string& scratch, const std::string& outfile) {
    const std::string outpath = outfile.empty() ? scratch + "/child.out" : outfile, errpath = scratch + "/child.err";
    std::vector<char*> args;
    // Pointers into argv's strings, gathered before the fork so the child need not allocate.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string in = input.empty() ? "/dev/null" : input;
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before chdir, so relative stream paths start from the caller's folder, while a
        // relative argv[0] starts from the new one.
        const int fin = open(in.c_str(), O_RDONLY);
        const int fout = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fin < 0 || fout < 0 || ferr < 0 || dup2(fin, 0) < 0 || dup2(fout, 1) < 0 || dup2(ferr, 2) < 0) _exit(126);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; 127 means execv
        // failed, 126 that the setup did.
        _exit(127);
    }
    outcome result;
    int status = 0;
    // A failed fork or a child ended by a signal leaves status at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (outfile.empty()) result.out = readtext(outpath);
    result.err = readtext(errpath);
    return result;
}

std::string findprogram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = dir + "/" + program;
        // Empty entries are skipped: "/a::/b" tries /a, then /b.
        if (!dir.empty() && access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

}  // namespace spicetest
