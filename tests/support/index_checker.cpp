// The product's checker as lines, for tests.
#include "support/index_checker.h"

// Turns the product check's findings into text for tests. CheckIndexTree files its problems in a
// ProblemList, and each one kept becomes a line, headed by its place when it has one.
// CheckIndexFile reads the image first and then takes the same path.
std::vector<std::string> CheckIndexImage(const IndexImage& image, bool allowDuplicates) {
    ProblemList problems;
    CheckIndexTree(image, allowDuplicates, 1, problems);
    std::vector<std::string> lines;
    for (const CheckProblem& p : problems.kept)
        lines.push_back(p.where.empty() ? p.text : p.where + ": " + p.text);
    return lines;
}

std::vector<std::string> CheckIndexFile(const std::string& hostPath, int keyLength,
                                        bool allowDuplicates, bool zeroTerminated) {
    IndexImage image;
    std::string error;
    // A failed read gives its error as the one line, so an unreadable file never looks sound.
    if (!ReadIndexImage(hostPath, keyLength, zeroTerminated, image, error)) return {error};
    return CheckIndexImage(image, allowDuplicates);
}

std::string ProblemText(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += problem + "\n";
    return text;
}

std::string CheckReportOf(const std::string& hostPath, const GeneratedTables& tables) {
    FileCheck check = CheckDataFile(hostPath, tables);
    return check.verdict == CheckVerdict::Sound ? "" : PlainReport(check);
}
