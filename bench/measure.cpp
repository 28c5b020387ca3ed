// kvbench_measure: runs one command as a child process and reports its wall time and peak
// resident memory, so that every figure of the benchmark table is taken the same way.
//
//   kvbench_measure [-o FILE] COMMAND [ARGS...]
//
// Prints "wall_s=<seconds> rss_kib=<peak resident KiB> status=<exit code>" on standard error,
// or writes it to FILE. The peak comes from wait4 for this one child, so each run has its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const char* outPath = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
        outPath = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fputs("usage: kvbench_measure [-o FILE] COMMAND [ARGS...]\n", stderr);
        return 2;
    }

    double start = Seconds();
    pid_t child = fork();
    if (child < 0) {
        std::perror("kvbench_measure: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "kvbench_measure: cannot run %s: %s\n", argv[first],
                     std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("kvbench_measure: wait4");
            return 2;
        }
    }
    double wall = Seconds() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    FILE* out = stderr;
    if (outPath && !(out = std::fopen(outPath, "w"))) {
        std::perror("kvbench_measure: result file");
        return 2;
    }
    // ru_maxrss is in KiB on Linux.
    std::fprintf(out, "wall_s=%.6f rss_kib=%ld status=%d\n", wall, usage.ru_maxrss, code);
    if (out != stderr) std::fclose(out);
    return code;
}
