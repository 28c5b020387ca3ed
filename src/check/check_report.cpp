// The problems of a check, and the plain and JSON forms of its report.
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
    // Adds an s for every count but 1, so zero reads "0 records". It suits only nouns with a
    // regular plural, and a phrase must end in its noun, as "index file" does.
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Appends the line of one problem to `out`.
void AppendProblemLine(std::string& out, const FileCheck& check, const CheckProblem& problem) {
    out += check.FileShown(problem.file);
    if (!problem.where.empty()) {
        out += ' ';
        out += problem.where;
    }
    // The severity comes from the kind alone. A warning is marked as such in its line, while a
    // problem has only the colon, so the two can stand mixed in the order they were found.
    out += IsWarning(problem.kind) ? ": warning: " : ": ";
    out += problem.text;
    out += '\n';
}

// "3 problems (memo chain 2, index entries 1)" for the kinds of one severity; empty for none.
std::string CountsByKind(const ProblemList& problems, bool warnings) {
    // Works from the counts and not from the kept lines, so findings past the limit of each kind
    // are included in both the total and the breakdown.
    int64_t total = 0;
    std::string kinds;
    for (int kind = 0; kind < ProblemKindCount; ++kind) {
        int64_t count = problems.CountOf(static_cast<ProblemKind>(kind));
        // Kinds with nothing found and kinds of the other severity are left out. The caller asks
        // once for each severity and puts the two results side by side.
        if (count == 0 || IsWarning(static_cast<ProblemKind>(kind)) != warnings) continue;
        kinds += (kinds.empty() ? "" : ", ") + std::string(KindNames[kind]) + " " +
                 std::to_string(count);
        total += count;
    }
    if (total == 0) return "";
    // The leading "; " belongs to the result, so an empty result leaves no stray separator in the
    // summary line.
    return "; " + Counted(total, warnings ? "warning" : "problem") + " (" + kinds + ")";
}

}  // namespace

const char* ProblemKindName(ProblemKind kind) {
    // The kind is used as an index without a check, so KindNames must have its entries in enum
    // order and grow with ProblemKindCount.
    return KindNames[static_cast<int>(kind)];
}

void ProblemList::Add(int file, std::string where, ProblemKind kind, std::string text) {
    // The file number is an index here too: it must lie between 0 and IndexSlots.
    int64_t& count = counts[static_cast<size_t>(file)][static_cast<size_t>(kind)];
    // The test sees the count before this finding is added. Findings 1 to 100 of a kind in a file
    // are kept, and the 101st raises the count to 101 but its text is dropped.
    if (count++ < LinesPerKind) kept.push_back({file, std::move(where), kind, std::move(text)});
}

void ProblemList::Merge(ProblemList&& other) {
    // Counts what passes through Add below, which raises this list's counts by itself. Only the
    // findings that the other list had counted without keeping then remain to be added.
    Counts added{};
    for (CheckProblem& p : other.kept) {
        ++added[static_cast<size_t>(p.file)][static_cast<size_t>(p.kind)];
        Add(p.file, std::move(p.where), p.kind, std::move(p.text));
    }
    // Example for one kind and file: this list has 60, the other counted 150 and kept 100. Add
    // brings the count to 160 and keeps 40 more lines, then 150 - 100 = 50 is added, giving 210
    // counted and 100 kept.
    for (size_t file = 0; file < counts.size(); ++file)
        for (size_t kind = 0; kind < ProblemKindCount; ++kind)
            counts[file][kind] += other.counts[file][kind] - added[file][kind];
}

int64_t ProblemList::Total() const {
    // Sums the counts, so findings whose lines were dropped still weigh in. The verdict rests on
    // this number.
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
    std::string out;
    // A character of code page 437 takes up to three bytes of UTF-8, or two with its escape.
    out.reserve(2 + 3 * length);
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        // The escape keeps the closing quote unambiguous. This is the escaping of the plain text;
        // when the text goes into JSON, AppendJsonString escapes it once more.
        if (chars[i] == '"' || chars[i] == '\\') out += '\\';
        AppendGlyphUtf8(out, chars[i]);
    }
    out += '"';
    return out;
}

const char* VerdictText(CheckVerdict verdict) {
    return VerdictWords[static_cast<int>(verdict)][0];
}

const char* VerdictName(CheckVerdict verdict) {
    return VerdictWords[static_cast<int>(verdict)][1];
}

const std::string& FileCheck::FileShown(int file) const {
    // The list of indexes holds only those the layout defines, so a file number is not a position
    // in it and has to be searched for. A number without a summary falls back to the data file's
    // path.
    if (file == 0) return shownAs;
    for (const IndexSummary& index : indexes)
        if (index.slot == file) return index.shownAs;
    return shownAs;
}

std::string PlainReport(const FileCheck& check) {
    std::string out;
    out.reserve(256 + check.problems.kept.size() * 96);
    for (const CheckProblem& problem : check.problems.kept) AppendProblemLine(out, check, problem);
    for (int file = 0; file <= IndexSlots; ++file)
        for (int kind = 0; kind < ProblemKindCount; ++kind) {
            // A kind that passed the limit gets one closing line for each file. With 130 memo
            // chain findings, 100 are listed and this line says "30 more problems of kind "memo
            // chain" not listed". Warnings go through the same wording.
            int64_t count = check.problems.counts[file][kind];
            if (count > ProblemList::LinesPerKind)
                out += check.FileShown(file) + ": " +
                       Counted(count - ProblemList::LinesPerKind, "more problem") + " of kind \"" +
                       KindNames[kind] + "\" not listed\n";
        }

    out += check.shownAs + ": " + VerdictText(check.verdict);
    // These verdicts carry a reason. With no findings the line ends after it; a file whose reading
    // failed halfway may have some, and then the counts gathered up to that point follow.
    if (check.verdict == CheckVerdict::NotADataFile || check.verdict == CheckVerdict::CannotRead) {
        out += ": " + check.why;
        if (check.problems.Total() + check.problems.Warnings() == 0) {
            out += '\n';
            return out;
        }
    }
    out += ": " + Counted(check.records, "record") + ", " +
           Counted(check.memoRecords, "memo record") + ", " +
           Counted(check.deletedSlots, "deleted slot");
    // Counts the index files that could be read, not those the layout asks for; a missing one
    // shows up as a problem instead.
    int present = 0;
    for (const IndexSummary& index : check.indexes) present += index.present ? 1 : 0;
    out += "; " + Counted(present, "index file");
    out += CountsByKind(check.problems, false);
    out += CountsByKind(check.problems, true);
    out += '\n';
    return out;
}

std::string JsonReport(const FileCheck& check) {
    std::string out;
    // Room for the usual report: a line of about a hundred bytes for each problem kept.
    out.reserve(256 + check.problems.kept.size() * 128);
    out += "{\"file\":";
    AppendJsonString(out, check.shownAs);
    out += ",\"verdict\":";
    AppendJsonString(out, VerdictName(check.verdict));
    // The reason is set only for a file that was refused, so the member is absent in other
    // reports, while the counts and arrays below are written in every case.
    if (!check.why.empty()) {
        out += ",\"reason\":";
        AppendJsonString(out, check.why);
    }
    out += ",\"slots\":" + std::to_string(check.slots);
    out += ",\"records\":" + std::to_string(check.records);
    out += ",\"memo_records\":" + std::to_string(check.memoRecords);
    out += ",\"deleted_slots\":" + std::to_string(check.deletedSlots);
    out += ",\"indexes\":[";
    for (size_t i = 0; i < check.indexes.size(); ++i) {
        const IndexSummary& index = check.indexes[i];
        out += (i == 0 ? "{\"index\":" : ",{\"index\":") + std::to_string(index.slot);
        out += ",\"file\":";
        AppendJsonString(out, index.shownAs);
        out += index.present ? ",\"present\":true" : ",\"present\":false";
        out += ",\"pages\":" + std::to_string(index.pages);
        out += ",\"entries\":" + std::to_string(index.entries) + "}";
    }
    out += "]";
    // Problems, then warnings: the lines kept of each, then its counts by kind.
    for (const bool warnings : {false, true}) {
        out += warnings ? ",\"warnings\":[" : ",\"problems\":[";
        bool first = true;
        for (const CheckProblem& problem : check.problems.kept) {
            // The kept lines are in order of discovery with both severities mixed, so the list is
            // walked twice and each pass takes its own.
            if (IsWarning(problem.kind) != warnings) continue;
            out += first ? "{\"file\":" : ",{\"file\":";
            first = false;
            AppendJsonString(out, check.FileShown(problem.file));
            out += ",\"where\":";
            AppendJsonString(out, problem.where);
            out += ",\"kind\":";
            AppendJsonString(out, ProblemKindName(problem.kind));
            out += ",\"text\":";
            AppendJsonString(out, problem.text);
            out += "}";
        }
        out += warnings ? "],\"warning_counts\":{" : "],\"problem_counts\":{";
        // Starts afresh for the counts object. Skipped kinds write nothing, so the comma depends
        // on what was written before and not on the loop index.
        first = true;
        for (int kind = 0; kind < ProblemKindCount; ++kind) {
            const int64_t count = check.problems.CountOf(static_cast<ProblemKind>(kind));
            if (count == 0 || IsWarning(static_cast<ProblemKind>(kind)) != warnings) continue;
            if (!first) out += ",";
            first = false;
            AppendJsonString(out, KindNames[kind]);
            out += ":" + std::to_string(count);
        }
        out += "}";
    }
    // Every kept line was also counted, so the difference is the number of findings dropped by the
    // limit, problems and warnings together. It is 0 when no kind in any file passed 100.
    out += ",\"not_listed\":" +
           std::to_string(check.problems.Total() + check.problems.Warnings() -
                          static_cast<int64_t>(check.problems.kept.size()));
    out += "}\n";
    return out;
}
