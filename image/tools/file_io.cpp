#include "image/tools/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/tools/tool_error.h"

namespace velmora::image {

namespace {

std::string system_error(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw ToolError(system_error("cannot open", path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw ToolError(system_error("cannot read", path));
    if (!S_ISREG(info.st_mode))
        throw ToolError("cannot read " + path + ": not a regular file");

    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ToolError(system_error("cannot read", path));
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::string::size_type slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = directory + "." + base + ".tmp.XXXXXX";

    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0)
        throw ToolError(system_error("cannot create a temporary file for", path));

    auto fail = [&](const std::string& message) {
        ::unlink(temporary.c_str());
        throw ToolError(message);
    };

    // mkstemp makes the file 0600; give it what an ordinary new file would get.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0)
        fail(system_error("cannot set the mode of", temporary));

    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail(system_error("cannot write", temporary));
        }
        done += static_cast<std::size_t>(put);
    }
    if (::close(fd.release()) != 0)
        fail(system_error("cannot write", temporary));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        fail(system_error("cannot rename " + temporary + " to", path));
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void remove_stale_output(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        ::unlink(path.c_str());
}

}  // namespace velmora::image
