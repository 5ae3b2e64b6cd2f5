// Runs a program as a subprocess and collects its exit status and output, for tests of the
// command-line tools.
#pragma once

#include <string>
#include <vector>

namespace velmora::test {

struct ProcessResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

ProcessResult run_process(const std::vector<std::string>& argv);

// A fresh empty directory under the system's temporary directory, removed with its files
// when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool file_exists(const std::string& path);

}  // namespace velmora::test
