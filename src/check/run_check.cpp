// kvfix --check: each file checked in turn, its report written, and the exit status.
#include "check/check.h"
#include "platform/exit_status.h"

int RunCheck(const std::vector<std::string>& userPaths, bool json, const GeneratedTables& tables,
             std::FILE* out) {
    bool unreadable = false, problems = false;
    for (const std::string& path : userPaths) {
        FileCheck check = CheckDataFile(path, tables);
        std::string report = json ? JsonReport(check) : PlainReport(check);
        std::fwrite(report.data(), 1, report.size(), out);
        std::fflush(out);
        unreadable |= check.verdict == CheckVerdict::NotADataFile ||
                      check.verdict == CheckVerdict::CannotRead;
        problems |= check.verdict == CheckVerdict::NeedsRebuild;
    }
    if (std::ferror(out)) {
        // As for --help: a script must not take a lost report for a shown one.
        std::fprintf(stderr, "kvfix: the check's report could not be written\n");
        return ExitCannotStart;
    }
    if (unreadable) return ExitCheckUnreadable;
    return problems ? ExitCheckProblems : ExitDone;
}
