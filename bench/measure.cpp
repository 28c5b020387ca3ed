// kvbench_measure: runs one command as a child process and reports its wall time and peak
// resident memory, so that every figure of the benchmark table is taken the same way.
//
//   kvbench_measure [-o FILE] COMMAND [ARGS...]
//
// Prints "wall_s=<seconds> rss_kib=<peak resident KiB> status=<exit code> cpu_s=<seconds>
// steal_s=<seconds>" on standard error, or writes it to FILE. The peak and the CPU time (user and
// system) come from wait4 for this one child, so each run has its own. steal_s is the time the
// hypervisor ran something else on this machine's CPUs meanwhile, summed over all of them
// (/proc/stat; 0 on bare metal): a run with much of it was slowed by the host, not by itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Clock ticks stolen from all CPUs since boot: the eighth figure of /proc/stat's "cpu" line;
// -1 where it cannot be read.
long long StealTicks() {
    std::ifstream stat("/proc/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind("cpu ", 0) != 0) return -1;
    std::istringstream fields(line.substr(4));
    long long value = 0;
    for (int i = 0; i < 8; ++i)
        if (!(fields >> value)) return -1;
    return value;
}

double TimevalSeconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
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

    const long long stealBefore = StealTicks();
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
    const long long stealAfter = StealTicks();
    const double steal = stealBefore < 0 || stealAfter < 0
                             ? 0.0
                             : static_cast<double>(stealAfter - stealBefore) /
                                   static_cast<double>(sysconf(_SC_CLK_TCK));
    const double cpu = TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    FILE* out = stderr;
    if (outPath && !(out = std::fopen(outPath, "w"))) {
        std::perror("kvbench_measure: result file");
        return 2;
    }
    // ru_maxrss is in KiB on Linux.
    std::fprintf(out, "wall_s=%.6f rss_kib=%ld status=%d cpu_s=%.3f steal_s=%.2f\n", wall,
                 usage.ru_maxrss, code, cpu, steal);
    if (out != stderr) std::fclose(out);
    return code;
}
