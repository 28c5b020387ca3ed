// kvbench_write: the write half of the limit. Writes files of given sizes in large blocks, as
// fast as the host allows, and syncs the ones marked so (the rebuild syncs its new data file
// before the swap, and only closes its index files).
//
//   kvbench_write FILE:SIZE[:sync] ...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t BlockSize = 1 << 20;

bool WriteFile(const std::string& path, long long size, bool sync) {
    static const std::vector<char> block(BlockSize, 0);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (long long left = size; left > 0 && ok;) {
        size_t n = left < static_cast<long long>(BlockSize) ? static_cast<size_t>(left) : BlockSize;
        ssize_t written = write(fd, block.data(), n);
        ok = written > 0;
        if (ok) left -= written;
    }
    if (ok && sync) ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: kvbench_write FILE:SIZE[:sync] ...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        size_t colon = arg.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "kvbench_write: %s is not FILE:SIZE\n", argv[i]);
            return 2;
        }
        std::string rest = arg.substr(colon + 1);
        bool sync = rest.size() > 5 && rest.compare(rest.size() - 5, 5, ":sync") == 0;
        if (sync) rest.resize(rest.size() - 5);
        char* end = nullptr;
        long long size = std::strtoll(rest.c_str(), &end, 10);
        if (end == rest.c_str() || *end != '\0' || size < 0) {
            std::fprintf(stderr, "kvbench_write: bad size in %s\n", argv[i]);
            return 2;
        }
        if (!WriteFile(arg.substr(0, colon), size, sync)) {
            std::fprintf(stderr, "kvbench_write: cannot write %s\n", arg.substr(0, colon).c_str());
            return 1;
        }
    }
    return 0;
}
