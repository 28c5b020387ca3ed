// The check's JSON report as the JSON library writes it: a document of the same members in the
// same order, dumped compact with bad UTF-8 replaced. The report's own writer must give these
// bytes; the check tests and the check fuzz target compare the two.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "check/check.h"

// Rebuilds the check's report through the JSON library. LibraryJsonReport fills one ordered object
// from a FileCheck and dumps it on a single line with a newline at its end; LibraryJsonString
// dumps a lone string without one. Both ask for bad UTF-8 to be replaced, where the library's
// default handler would throw.
inline std::string LibraryJsonString(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string LibraryJsonReport(const FileCheck& check) {
    using Json = nlohmann::ordered_json;
    // Members come out in the order they are first assigned, so moving an assignment changes the
    // bytes.
    Json object;
    object["file"] = check.shownAs;
    object["verdict"] = VerdictName(check.verdict);
    if (!check.why.empty()) object["reason"] = check.why;
    object["slots"] = check.slots;
    object["records"] = check.records;
    object["memo_records"] = check.memoRecords;
    object["deleted_slots"] = check.deletedSlots;
    // Made an array up front: without indexes it dumps as [], where a default Json would give
    // null.
    Json indexes = Json::array();
    for (const IndexSummary& index : check.indexes)
        indexes.push_back({{"index", index.slot},
                           {"file", index.shownAs},
                           {"present", index.present},
                           {"pages", index.pages},
                           {"entries", index.entries}});
    object["indexes"] = std::move(indexes);
    // Element 0 takes the problems and element 1 the warnings, here and in counts.
    Json found[2] = {Json::array(), Json::array()};
    for (const CheckProblem& problem : check.problems.kept)
        found[IsWarning(problem.kind) ? 1 : 0].push_back({{"file", check.FileShown(problem.file)},
                                                          {"where", problem.where},
                                                          {"kind", ProblemKindName(problem.kind)},
                                                          {"text", problem.text}});
    Json counts[2] = {Json::object(), Json::object()};
    for (int kind = 0; kind < ProblemKindCount; ++kind) {
        int64_t count = check.problems.CountOf(static_cast<ProblemKind>(kind));
        // A kind with no findings is left out, not written as 0.
        if (count > 0)
            counts[IsWarning(static_cast<ProblemKind>(kind)) ? 1 : 0]
                  [ProblemKindName(static_cast<ProblemKind>(kind))] = count;
    }
    object["problems"] = std::move(found[0]);
    object["problem_counts"] = std::move(counts[0]);
    object["warnings"] = std::move(found[1]);
    object["warning_counts"] = std::move(counts[1]);
    // What was counted but not kept: 120 problems and 5 warnings with 100 kept give 25.
    object["not_listed"] = check.problems.Total() + check.problems.Warnings() -
                           static_cast<int64_t>(check.problems.kept.size());
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
