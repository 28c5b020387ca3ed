// kvgen: writes sample data files of kvfix's record layout, or of any layout file's,
// reproducibly from a seed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "sample_data.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void Usage(FILE* out) {
    std::fputs(
        "usage: kvgen [options] FILE.BLF\n"
        "Writes a sample data file: live records (some with repeated keys), memo chains\n"
        "(some orphaned, some with a broken link) and deleted slots, the same for the same seed.\n"
        "  --slots N       slots after the status record (default 1000)\n"
        "  --seed N        seed of the generator (default 1)\n"
        "  --deleted P     percent of slots deleted (default 10)\n"
        "  --memo P        percent of slots that are memo records (default 10)\n"
        "  --repeated P    percent of live records repeating another's keys (default 10)\n"
        "  --orphans P     percent of memo records no record reaches (default 5)\n"
        "  --broken N      memo chains ending in a link past the file's end (default 1)\n"
        "  --key-pool N    key sets the repeating records share (default 64)\n"
        "  --layout FILE   the layout file describing the data file (default: the built-in\n"
        "                  description); its entry for FILE.BLF's name, else its \"file *\"\n",
        out);
}

// Takes a whole decimal number within low and high, both included. An empty text leaves end at its
// start, and "12x" stops at the x, so both are refused. A number too large for long long comes
// back from strtoll as the largest one, which the range check refuses as long as high is below it.
// The value is overwritten even when the result is false.
bool ReadNumber(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// The description of the data file at `dataPath` in the layout file at `layoutPath`.
bool ReadLayout(const std::string& layoutPath, const std::string& dataPath, DataFileLayout& layout,
                std::string& error) {
    std::ifstream in(layoutPath, std::ios::binary);
    if (!in) {
        error = "cannot read " + layoutPath;
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GeneratedTables tables;
    if (!ParseLayout(text, layoutPath, tables, error)) return false;
    // The entry is chosen by the bare file name: "out/ORDERS.BLF" gives "ORDERS.BLF". Without a
    // slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string name = dataPath.substr(dataPath.find_last_of('/') + 1);
    const DataFileLayout* found = LayoutForDataFile(tables, Text(name));
    if (!found) {
        error = layoutPath + " describes no data file " + name + ", and no \"file *\"";
        return false;
    }
    // Copied into the caller's object, because the parsed tables end with this function.
    layout = *found;
    return true;
}

}  // namespace

// Exit code 0 means written or help shown, 2 a bad command line or layout file, 1 a failure to
// write the sample.
int main(int argc, char** argv) {
    SampleSettings settings;
    std::string path, layoutPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        // The upper bounds keep the casts below in range: 100000000 slots fit int32_t, and 1LL <<
        // 62 fits long long. The key pool starts at 1 because repeating records draw their key
        // seed from it.
        struct Option {
            const char* name;
            long long low, high;
        } options[] = {{"--slots", 0, 100000000}, {"--seed", 0, 1LL << 62},  {"--deleted", 0, 100},
                       {"--memo", 0, 100},        {"--repeated", 0, 100},    {"--orphans", 0, 100},
                       {"--broken", 0, 1000000},  {"--key-pool", 1, 1000000}};
        const Option* option = nullptr;
        for (const Option& o : options)
            if (arg == o.name) option = &o;
        if (option) {
            long long value = 0;
            // The count is checked first, so ReadNumber never gets the null pointer that ends
            // argv.
            if (i + 1 >= argc || !ReadNumber(argv[i + 1], option->low, option->high, value)) {
                std::fprintf(stderr, "kvgen: %s needs a number from %lld to %lld\n", option->name,
                             option->low, option->high);
                return 2;
            }
            // Steps over the number so that the loop does not take it for the file name. When an
            // option is repeated, the last value stands.
            ++i;
            if (arg == "--slots") settings.slots = static_cast<int32_t>(value);
            if (arg == "--seed") settings.seed = static_cast<uint64_t>(value);
            if (arg == "--deleted") settings.deletedPercent = static_cast<int>(value);
            if (arg == "--memo") settings.memoPercent = static_cast<int>(value);
            if (arg == "--repeated") settings.repeatedPercent = static_cast<int>(value);
            if (arg == "--orphans") settings.orphanPercent = static_cast<int>(value);
            if (arg == "--broken") settings.brokenLinks = static_cast<int>(value);
            if (arg == "--key-pool") settings.keyPool = static_cast<int>(value);
        } else if (arg == "--layout") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kvgen: --layout needs the path of a layout file\n");
                return 2;
            }
            // Only remembered here: the entry depends on the data file's name, which may come
            // later on the command line.
            layoutPath = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            // A file whose name begins with a dash has to be given with a directory, as in
            // ./-x.BLF.
            std::fprintf(stderr, "kvgen: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::fprintf(stderr, "kvgen: only one file may be named\n");
            return 2;
        }
    }
    if (path.empty()) {
        Usage(stderr);
        return 2;
    }
    // The writer compares one roll from 0 to 99 with both shares in turn, so together they cannot
    // pass 100. The defaults count too: --deleted 95 alone is refused, since the 10 percent of
    // memo records make it 105.
    if (settings.deletedPercent + settings.memoPercent > 100) {
        std::fprintf(stderr, "kvgen: --deleted and --memo add up to more than 100\n");
        return 2;
    }
    SampleSummary summary;
    std::string error;
    if (!layoutPath.empty() && !ReadLayout(layoutPath, path, settings.layout, error)) {
        std::fprintf(stderr, "kvgen: %s\n", error.c_str());
        return 2;
    }
    if (!WriteSampleDataFile(path, settings, summary, error)) {
        std::fprintf(stderr, "kvgen: %s\n", error.c_str());
        return 1;
    }
    // Orphans are included in the memo count, so live, memo and deleted add up to the slots.
    // Broken links can be fewer than asked for when there are too few chains.
    std::printf("%s: %d live, %d memo (%d orphaned), %d deleted, %d broken links\n", path.c_str(),
                summary.live, summary.memo, summary.orphanMemo, summary.deleted,
                summary.brokenLinks);
    return 0;
}
