// The problems of a check, and the plain and JSON forms of its report.
#include <nlohmann/json.hpp>

#include "check/check.h"
#include "platform/terminal_device.h"

namespace {

// In the order of ProblemKind.
const char* const KindNames[ProblemKindCount] = {
    "file size",     "status record", "deleted-slot chain", "slot mark",
    "memo chain",    "index file",    "index tree",         "released pages",
    "index entries", "field length",  "shared key",
};

// In the order of CheckVerdict: the words of the text form, the name of the JSON form.
const char* const VerdictWords[][2] = {
    {"sound", "sound"},
    {"needs a rebuild", "needs-rebuild"},
    {"not a data file of this application", "not-a-data-file"},
    {"cannot be read", "cannot-read"},
};

// "1 record", "2 records".
std::string Counted(int64_t count, const std::string& what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string ProblemLine(const FileCheck& check, const CheckProblem& problem) {
    std::string line = check.FileShown(problem.file);
    if (!problem.where.empty()) line += " " + problem.where;
    return line + (IsWarning(problem.kind) ? ": warning: " : ": ") + problem.text + "\n";
}

// "3 problems (memo chain 2, index entries 1)" for the kinds of one severity; empty for none.
std::string CountsByKind(const ProblemList& problems, bool warnings) {
    int64_t total = 0;
    std::string kinds;
    for (int kind = 0; kind < ProblemKindCount; ++kind) {
        int64_t count = problems.CountOf(static_cast<ProblemKind>(kind));
        if (count == 0 || IsWarning(static_cast<ProblemKind>(kind)) != warnings) continue;
        kinds += (kinds.empty() ? "" : ", ") + std::string(KindNames[kind]) + " " +
                 std::to_string(count);
        total += count;
    }
    if (total == 0) return "";
    return "; " + Counted(total, warnings ? "warning" : "problem") + " (" + kinds + ")";
}

}  // namespace

const char* ProblemKindName(ProblemKind kind) {
    return KindNames[static_cast<int>(kind)];
}

void ProblemList::Add(int file, std::string where, ProblemKind kind, std::string text) {
    int64_t& count = counts[static_cast<size_t>(file)][static_cast<size_t>(kind)];
    if (count++ < LinesPerKind) kept.push_back({file, std::move(where), kind, std::move(text)});
}

void ProblemList::Merge(const ProblemList& other) {
    std::vector<std::vector<int64_t>> added(counts.size(), std::vector<int64_t>(ProblemKindCount));
    for (const CheckProblem& p : other.kept) {
        Add(p.file, p.where, p.kind, p.text);
        ++added[static_cast<size_t>(p.file)][static_cast<size_t>(p.kind)];
    }
    for (size_t file = 0; file < counts.size(); ++file)
        for (size_t kind = 0; kind < ProblemKindCount; ++kind)
            counts[file][kind] += other.counts[file][kind] - added[file][kind];
}

int64_t ProblemList::Total() const {
    int64_t total = 0;
    for (const auto& file : counts)
        for (int kind = 0; kind < ProblemKindCount; ++kind)
            if (!IsWarning(static_cast<ProblemKind>(kind))) total += file[kind];
    return total;
}

int64_t ProblemList::Warnings() const {
    int64_t total = 0;
    for (const auto& file : counts)
        for (int kind = 0; kind < ProblemKindCount; ++kind)
            if (IsWarning(static_cast<ProblemKind>(kind))) total += file[kind];
    return total;
}

int64_t ProblemList::CountOf(ProblemKind kind) const {
    int64_t total = 0;
    for (const auto& file : counts) total += file[static_cast<size_t>(kind)];
    return total;
}

std::string QuotedText(const uint8_t* chars, size_t length) {
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        if (chars[i] == '"' || chars[i] == '\\') out += '\\';
        AppendGlyphUtf8(out, chars[i]);
    }
    return out + "\"";
}

const char* VerdictText(CheckVerdict verdict) {
    return VerdictWords[static_cast<int>(verdict)][0];
}

const char* VerdictName(CheckVerdict verdict) {
    return VerdictWords[static_cast<int>(verdict)][1];
}

std::string FileCheck::FileShown(int file) const {
    if (file == 0) return shownAs;
    for (const IndexSummary& index : indexes)
        if (index.slot == file) return index.shownAs;
    return shownAs;
}

std::string PlainReport(const FileCheck& check) {
    std::string out;
    for (const CheckProblem& problem : check.problems.kept) out += ProblemLine(check, problem);
    for (int file = 0; file <= IndexSlots; ++file)
        for (int kind = 0; kind < ProblemKindCount; ++kind) {
            int64_t count = check.problems.counts[file][kind];
            if (count > ProblemList::LinesPerKind)
                out += check.FileShown(file) + ": " +
                       Counted(count - ProblemList::LinesPerKind, "more problem") + " of kind \"" +
                       KindNames[kind] + "\" not listed\n";
        }

    out += check.shownAs + ": " + VerdictText(check.verdict);
    if (check.verdict == CheckVerdict::NotADataFile || check.verdict == CheckVerdict::CannotRead) {
        out += ": " + check.why;
        if (check.problems.Total() + check.problems.Warnings() == 0) return out + "\n";
    }
    out += ": " + Counted(check.records, "record") + ", " +
           Counted(check.memoRecords, "memo record") + ", " +
           Counted(check.deletedSlots, "deleted slot");
    int present = 0;
    for (const IndexSummary& index : check.indexes) present += index.present ? 1 : 0;
    out += "; " + Counted(present, "index file");
    return out + CountsByKind(check.problems, false) + CountsByKind(check.problems, true) + "\n";
}

std::string JsonReport(const FileCheck& check) {
    using Json = nlohmann::ordered_json;
    Json object;
    object["file"] = check.shownAs;
    object["verdict"] = VerdictName(check.verdict);
    if (!check.why.empty()) object["reason"] = check.why;
    object["slots"] = check.slots;
    object["records"] = check.records;
    object["memo_records"] = check.memoRecords;
    object["deleted_slots"] = check.deletedSlots;
    Json indexes = Json::array();
    for (const IndexSummary& index : check.indexes)
        indexes.push_back({{"index", index.slot},
                           {"file", index.shownAs},
                           {"present", index.present},
                           {"pages", index.pages},
                           {"entries", index.entries}});
    object["indexes"] = indexes;
    Json found[2] = {Json::array(), Json::array()};
    for (const CheckProblem& problem : check.problems.kept)
        found[IsWarning(problem.kind) ? 1 : 0].push_back({{"file", check.FileShown(problem.file)},
                                                          {"where", problem.where},
                                                          {"kind", ProblemKindName(problem.kind)},
                                                          {"text", problem.text}});
    Json counts[2] = {Json::object(), Json::object()};
    for (int kind = 0; kind < ProblemKindCount; ++kind) {
        int64_t count = check.problems.CountOf(static_cast<ProblemKind>(kind));
        if (count > 0)
            counts[IsWarning(static_cast<ProblemKind>(kind)) ? 1 : 0][KindNames[kind]] = count;
    }
    object["problems"] = found[0];
    object["problem_counts"] = counts[0];
    object["warnings"] = found[1];
    object["warning_counts"] = counts[1];
    object["not_listed"] = check.problems.Total() + check.problems.Warnings() -
                           static_cast<int64_t>(check.problems.kept.size());
    // Texts are UTF-8 already; a stray byte would be replaced rather than stop the report.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
