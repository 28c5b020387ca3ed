// The soak: many runs of the real kvfix in a row, each on a data file of its own, all from one
// seed, so that a failing run is made again by its seed and number.
// - Rebuilds: a sample of random size (up to some thousands of slots) of the built-in layout or
//   of the demo's address book (whose first index refuses equal keys), damaged at random in the
//   ways of the damaged-file corpus, rebuilt in batch mode with a random duplicate policy. Each
//   rebuilt file passes kvfix --check, and every live record of the input is in the new file or
//   in the lost-and-found file; a stop at a duplicate key (or the refusal of a file so small
//   that most of its slot marks are damaged) leaves the data file as it was.
// - Interactive runs in tmux with random keys (the pause prompt, F10, Esc, the duplicate window
//   and the boxes all meet them): each ends with the old files or a new set that passes
//   the check, and no temporary file.
// Settings (environment): KVSOAK_SEED (1), KVSOAK_REBUILDS (24), KVSOAK_TERMINAL_RUNS (3),
// KVSOAK_JOBS (rebuilds run at once, 1), KVSOAK_SECONDS (no run is started after this many
// seconds; 0, the default: no limit), KVSOAK_FIRST (the number of the first run, 0, to make a
// failing run again alone). make soak runs the long version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "layout/layout.h"
#include "platform/byte_order.h"
#include "platform/exit_status.h"
#include "support/command_run.h"
#include "support/data_file_reader.h"
#include "support/random_damage.h"
#include "support/temp_dir.h"
#include "terminal_run.h"

namespace {

uint64_t Setting(const char* name, uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

// Runs are started until the limit of KVSOAK_SECONDS, counted from the first call.
bool TimeLeft() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now();
    const uint64_t seconds = Setting("KVSOAK_SECONDS", 0);
    return seconds == 0 || Clock::now() - start < std::chrono::seconds(seconds);
}

std::string BuildPath(const std::string& name) {
    return std::string(KVFIX_BINARY_DIR) + "/" + name;
}
const std::string ContactsLayout = std::string(KVFIX_SOURCE_DIR) + "/tools/demo/CONTACTS.LAY";

// The two layouts: the built-in one (no index refuses equal keys) and the address book's.
struct SoakLayout {
    std::string name;      // shown in the figures
    std::string file;      // the layout file, "" for the built-in one
    std::string dataName;  // the data file's name
    FieldTable table;
    int indexes = 0;
};

const std::vector<SoakLayout>& Layouts() {
    static const std::vector<SoakLayout> layouts = [] {
        std::vector<SoakLayout> all;
        all.push_back(
            {"built-in", "", "ORDERS.BLF", ThisBuildTables().fileSet.at(0).fieldTable, IndexSlots});
        std::ifstream in(ContactsLayout, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        GeneratedTables tables;
        std::string error;
        EXPECT_TRUE(ParseLayout(text, ContactsLayout, tables, error)) << error;
        if (!tables.fileSet.empty()) {
            const DataFileLayout& contacts = tables.fileSet[0];
            int indexes = 0;
            for (uint8_t length : contacts.KeyLength) indexes += length > 0;
            all.push_back(
                {"CONTACTS.LAY", ContactsLayout, "CONTACTS.BLF", contacts.fieldTable, indexes});
        }
        return all;
    }();
    return layouts;
}

const char* const Policies[] = {"keep-existing", "keep-new", "keep-both", "stop"};

CommandResult RunIn(const std::vector<std::string>& argv, const std::filesystem::path& dir) {
    std::string command = "cd " + ShellWord(dir.string()) + " && exec";
    for (const std::string& arg : argv) {
        command += ' ';
        command += ShellWord(arg);
    }
    CommandSetup setup;
    setup.environment = TestEnvironment();
    return RunCommandWith({"sh", "-c", command}, setup);
}

std::vector<std::string> WithLayout(std::vector<std::string> argv, const SoakLayout& layout) {
    if (!layout.file.empty()) {
        argv.insert(argv.begin() + 1, layout.file);
        argv.insert(argv.begin() + 1, "--layout");
    }
    return argv;
}

// A record as the rebuild must keep it: its bytes after the slot mark, memo heads left out
// (they point into the file that holds the record).
std::string Identity(const std::vector<uint8_t>& slot, const FieldTable& table) {
    std::vector<uint8_t> bytes = slot;
    for (const FieldDescriptor& field : table.fields)
        if (field.type == 'M' && field.offset + 4u <= bytes.size())
            std::fill_n(bytes.begin() + field.offset, 4, uint8_t{0});
    return std::string(bytes.begin() + 4, bytes.end());
}

// The live records of a data file (slot mark 0), by identity, with their counts.
std::map<std::string, int64_t> LiveRecords(const std::filesystem::path& path,
                                           const FieldTable& table) {
    std::map<std::string, int64_t> records;
    if (!std::filesystem::exists(path)) return records;
    DataFileContents file = ReadDataFileContents(path, table.recordLength);
    for (int32_t n = 1; n < file.SlotCount(); ++n)
        if (file.Mark(n) == 0) ++records[Identity(file.slots[static_cast<size_t>(n)], table)];
    return records;
}

// Writes the file through a descriptor no other run's child inherits (the rebuilds run on
// threads, and kvfix refuses a data file another process holds open for writing).
bool WriteUnshared(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written;
}

// True when most slot marks are none a data file holds (a file of so few slots that the damage
// hit most of them): kvfix refuses it as no data file of the application.
bool MostlyImplausible(const std::vector<uint8_t>& bytes, int32_t recordLength) {
    const int64_t slots = static_cast<int64_t>(bytes.size()) / recordLength;
    int64_t implausible = 0;
    for (int64_t n = 1; n < slots; ++n) {
        const int32_t mark = GetI32(bytes.data() + n * recordLength);
        implausible += !(mark == 0 || mark == -2 || mark == -1 || (mark >= 1 && mark < slots));
    }
    return 2 * implausible > slots - 1;
}

std::string SetName(const std::string& dataName, const std::string& extension) {
    return dataName.substr(0, dataName.find('.')) + extension;
}

// The figures of the rebuild soak, over all workers.
struct RebuildFigures {
    std::mutex lock;
    int64_t runs = 0, rebuilt = 0, stopped = 0, refused = 0, records = 0, lost = 0, slots = 0,
            damages = 0;
    int64_t problems = 0;
    std::map<std::string, int64_t> byLayout, byPolicy;
};

// One rebuild of the soak, number `run`; its problems go to the test and the figures.
void SoakOneRebuild(uint64_t seed, uint64_t run, RebuildFigures& figures) {
    SoakRandom random(seed * 1000003 + run);
    const SoakLayout& layout = Layouts()[random.Below(Layouts().size())];
    const char* policy = Policies[random.Below(4)];
    const uint64_t slots = 1 + random.Below(random.OneIn(4) ? 6000 : 1500);
    const int damages = static_cast<int>(random.Below(7));
    const std::string where = "soak rebuild " + std::to_string(run) + " (seed " +
                              std::to_string(seed) + ", " + layout.name + ", " +
                              std::to_string(slots) + " slots, --duplicates=" + policy + ")";
    int64_t problems = 0;
    auto problem = [&](const std::string& text) {
        ++problems;
        ADD_FAILURE() << where << ": " << text;
    };

    TempDir dir;
    const std::filesystem::path data = dir.path() / layout.dataName;
    std::vector<std::string> generate = {BuildPath("tools/kvgen"),
                                         "--slots",
                                         std::to_string(slots),
                                         "--seed",
                                         std::to_string(random.Below(1000000) + 1),
                                         "--repeated",
                                         std::to_string(random.Below(20)),
                                         "--key-pool",
                                         std::to_string(1 + random.Below(64)),
                                         data.string()};
    CommandResult made = RunIn(WithLayout(generate, layout), dir.path());
    if (made.exitCode != 0) return problem("kvgen failed: " + made.output + made.errors);
    std::vector<uint8_t> bytes = ReadFileBytes(data);
    std::vector<std::string> done = DamageRandomly(bytes, layout.table, damages, random);
    if (!WriteUnshared(data, bytes)) return problem("cannot write the damaged file");
    std::string damage;
    for (const std::string& what : done) damage += "\n  " + what;
    const std::map<std::string, int64_t> input = LiveRecords(data, layout.table);

    CommandResult rebuild = RunIn(WithLayout({BuildPath("kvfix"), "--batch",
                                              std::string("--duplicates=") + policy, data.string()},
                                             layout),
                                  dir.path());
    const bool stoppedAtDuplicate = rebuild.exitCode == ExitRefused &&
                                    std::string(policy) == "stop" &&
                                    rebuild.output.find(": duplicate key ") != std::string::npos;
    const bool refusedAsNoDataFile =
        rebuild.exitCode == ExitRefused &&
        rebuild.output.find("not a data file of this application") != std::string::npos &&
        MostlyImplausible(bytes, layout.table.recordLength);
    int64_t records = 0, lost = 0;
    if (stoppedAtDuplicate || refusedAsNoDataFile) {
        if (ReadFileBytes(data) != bytes) problem("the data file changed, refused" + damage);
        if (std::filesystem::exists(dir.path() / SetName(layout.dataName, ".K1")))
            problem("an index file was made, refused" + damage);
    } else if (rebuild.exitCode != ExitDone) {
        problem("kvfix --batch ended with " + std::to_string(rebuild.exitCode) + ": " +
                rebuild.output + damage);
    } else {
        CommandResult check =
            RunIn(WithLayout({BuildPath("kvfix"), "--check", data.string()}, layout), dir.path());
        if (check.exitCode != 0)
            problem("the rebuilt file does not pass the check:\n" + check.output + damage);
        std::map<std::string, int64_t> kept = LiveRecords(data, layout.table);
        const std::map<std::string, int64_t> found =
            LiveRecords(dir.path() / SetName(layout.dataName, ".LOS"), layout.table);
        for (const auto& [record, count] : input) {
            auto inNew = kept.find(record);
            auto inLost = found.find(record);
            const int64_t there = (inNew == kept.end() ? 0 : inNew->second) +
                                  (inLost == found.end() ? 0 : inLost->second);
            if (there < count) {
                problem(std::to_string(count - there) +
                        " live record(s) of the input neither in "
                        "the new file nor in the lost-and-found file" +
                        damage);
                break;
            }
            records += count;
            lost += std::min<int64_t>(count, inLost == found.end() ? 0 : inLost->second);
        }
        // And nothing else: no record that was not a live record of the input.
        for (const auto& [record, count] : kept) {
            auto inInput = input.find(record);
            if (inInput == input.end() || inInput->second < count) {
                problem("the new file holds a record the input did not" + damage);
                break;
            }
        }
    }
    for (const char* left : {".TMP", ".T1", ".T2", ".SWP"})
        if (std::filesystem::exists(dir.path() / SetName(layout.dataName, left)))
            problem(std::string("a temporary file is left: ") + left);

    std::lock_guard<std::mutex> hold(figures.lock);
    ++figures.runs;
    figures.rebuilt += rebuild.exitCode == ExitDone;
    figures.stopped += stoppedAtDuplicate;
    figures.refused += refusedAsNoDataFile;
    figures.records += records;
    figures.lost += lost;
    figures.slots += static_cast<int64_t>(slots);
    figures.damages += static_cast<int64_t>(done.size());
    figures.problems += problems;
    ++figures.byLayout[layout.name];
    ++figures.byPolicy[policy];
}

std::string Count(int64_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace

TEST(Soak, RebuildsOfRandomlyDamagedFilesPassTheCheckAndKeepEveryLiveRecord) {
    ASSERT_EQ(Layouts().size(), 2u);
    const uint64_t seed = Setting("KVSOAK_SEED", 1);
    const uint64_t total = Setting("KVSOAK_REBUILDS", 24);
    const uint64_t jobs = std::max<uint64_t>(1, Setting("KVSOAK_JOBS", 1));
    TimeLeft();
    RebuildFigures figures;
    const uint64_t first = Setting("KVSOAK_FIRST", 0);
    std::atomic<uint64_t> next{first};
    std::vector<std::thread> workers;
    for (uint64_t w = 0; w < jobs; ++w)
        workers.emplace_back([&] {
            for (uint64_t run = next++; run < first + total && TimeLeft(); run = next++)
                SoakOneRebuild(seed, run, figures);
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(figures.problems, 0);
    EXPECT_GT(figures.rebuilt, 0);
    std::string layouts, policies;
    for (const auto& [name, n] : figures.byLayout) layouts += ", " + Count(n) + " " + name;
    for (const auto& [name, n] : figures.byPolicy) policies += ", " + Count(n) + " " + name;
    std::printf(
        "[ figures  ] soak, seed %llu: %s of %s rebuilds (%s slots, %s damages%s; "
        "--duplicates%s): %s rebuilt and passing the check, %s stopped at a duplicate key with "
        "the data file unchanged, %s refused as no data file (most marks damaged); %s live records "
        "of the input checked, %s of them found in "
        "the lost-and-found file; problems %s\n",
        static_cast<unsigned long long>(seed), Count(figures.runs).c_str(),
        Count(static_cast<int64_t>(total)).c_str(), Count(figures.slots).c_str(),
        Count(figures.damages).c_str(), layouts.c_str(), policies.c_str(),
        Count(figures.rebuilt).c_str(), Count(figures.stopped).c_str(),
        Count(figures.refused).c_str(), Count(figures.records).c_str(), Count(figures.lost).c_str(),
        Count(figures.problems).c_str());
}

namespace {

// The interactive soak in the fixture's terminal: one data directory, used afresh by each run.
class InteractiveSoak : public TerminalRunTest {
  protected:
    struct Figures {
        int runs = 0, done = 0, stopped = 0, nothingChosen = 0, paused = 0, duplicateWindows = 0;
        int problems = 0;
        int64_t keys = 0;
    };

    void ClearData() {
        for (const auto& entry : std::filesystem::directory_iterator(data.path()))
            std::filesystem::remove_all(entry.path());
    }

    // The data file and the index files of the set (those that exist), by name.
    std::map<std::string, std::vector<uint8_t>> SetFiles(const SoakLayout& layout) {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const char* extension : {".BLF", ".K1", ".K2", ".K3", ".K4"}) {
            const std::string name = SetName(layout.dataName, extension);
            if (std::filesystem::exists(DataFile(name)))
                files[name] = ReadFileBytes(DataFile(name));
        }
        return files;
    }

    void SoakOneRun(uint64_t seed, uint64_t run, Figures& figures);
};

const char* const SoakKeys[] = {"Enter", "Enter", "Enter", "x",  "Escape", "F10",
                                "Down",  "Up",    "Right", "F1", "space",  "p"};

void InteractiveSoak::SoakOneRun(uint64_t seed, uint64_t run, Figures& figures) {
    SoakRandom random(seed * 7000003 + run);
    const SoakLayout& layout = Layouts()[random.Below(Layouts().size())];
    // Large files give the keys a pass to pause; small ones reach the end screen at once. The
    // address book's stay small: each of its duplicate keys beeps for half a second and waits
    // for a key of its own.
    const uint64_t slots = !layout.file.empty() ? 30 + random.Below(220)
                           : random.OneIn(2)    ? 100 + random.Below(3000)
                                                : 20000 + random.Below(60000);
    const std::string where = "soak terminal run " + std::to_string(run) + " (seed " +
                              std::to_string(seed) + ", " + layout.name + ", " +
                              std::to_string(slots) + " slots)";
    SCOPED_TRACE(where);
    auto problem = [&](const std::string& text) {
        ++figures.problems;
        ADD_FAILURE() << where << ": " << text;
    };
    ClearData();
    if (!layout.file.empty()) std::filesystem::copy_file(layout.file, DataFile("KVFIX.LAY"));
    const std::filesystem::path path = DataFile(layout.dataName);
    auto generate = [&](uint64_t sampleSeed, uint64_t count) {
        return RunIn(
            WithLayout({BuildPath("tools/kvgen"), "--slots", std::to_string(count), "--seed",
                        std::to_string(sampleSeed), "--repeated",
                        std::to_string(layout.file.empty() ? random.Below(9) : 1 + random.Below(6)),
                        "--key-pool", std::to_string(8 + random.Below(57)), path.string()},
                       layout),
            data.path());
    };
    // The old set: index files of another sample, built by a batch rebuild, beside this sample.
    CommandResult made = generate(random.Below(1000000) + 1, 50 + random.Below(500));
    CommandResult built = RunIn(
        {BuildPath("kvfix"), "--batch", "--duplicates=keep-both", path.string()}, data.path());
    for (const char* extension : {".BLF", ".RPT", ".LOS"})
        std::filesystem::remove(DataFile(SetName(layout.dataName, extension)));
    CommandResult sample = generate(random.Below(1000000) + 1, slots);
    if (made.exitCode != 0 || built.exitCode != ExitDone || sample.exitCode != 0)
        return problem("the old set could not be made: " + built.output + sample.output);
    const auto old = SetFiles(layout);
    if (old.size() != static_cast<size_t>(1 + layout.indexes))
        return problem("the old set is not the data file and its index files");

    Start({data.path().string()});
    if (!WaitForSelection()) return problem("no selection window");
    bool paused = false, duplicate = false;
    auto look = [&] {
        const CapturedScreen& s = tmux->Capture();
        paused = paused || s.Contains("The rebuild is paused.");
        duplicate = duplicate || s.Contains("Esc drop both");
    };
    auto ended = [&] { return std::filesystem::exists(state.path() / "status"); };
    // The selection window gets Enter (the bar is on the only data file) or, now and then, Esc:
    // a key that moved the bar could lead it to another directory's data files.
    auto inSelection = [&] { return tmux->screen().Contains("Enter choose or open"); };
    tmux->SendKeys({random.OneIn(10) ? "Escape" : "Enter"});
    ++figures.keys;
    if (!tmux->WaitFor(
            [&](const CapturedScreen& s) { return ended() || !s.Contains("Enter choose or open"); },
            "the selection window to close"))
        return problem("the selection window stays");
    const uint64_t keys = random.Below(12);
    for (uint64_t k = 0; k < keys && !ended(); ++k) {
        look();
        tmux->SendKeys({inSelection() ? "Escape" : SoakKeys[random.Below(std::size(SoakKeys))]});
        ++figures.keys;
        for (uint64_t looks = random.Below(3); looks-- > 0;) look();
    }
    // Then as an operator who answers what the screen asks: the pause prompt mostly with F10,
    // each duplicate key with one of the window's keys, a box or the end screen with Enter; a
    // running pass is left to run (a key would pause it).
    for (int k = 0; k < 12000 && !ended(); ++k) {
        look();
        const CapturedScreen& s = tmux->screen();
        const char* key = "Enter";
        if (inSelection()) {
            key = "Escape";
        } else if (s.Contains("The rebuild is paused.")) {
            key = random.OneIn(8) ? "Escape" : "F10";
        } else if (s.Contains("Esc drop both")) {
            const char* const answers[] = {"Enter", "Down", "Escape", "F10"};
            key = answers[random.Below(4)];
        } else if (s.Contains("Press any key to pause")) {
            continue;
        }
        tmux->SendKeys({key});
        ++figures.keys;
    }
    int status = -1;
    if (!WaitForEnd(status)) return problem("kvfix did not end");

    const auto after = SetFiles(layout);
    for (const char* extension : {".TMP", ".T1", ".T2", ".T3", ".T4", ".SWP"})
        if (std::filesystem::exists(DataFile(SetName(layout.dataName, extension))))
            problem(std::string("a temporary file is left: ") + extension);
    if (status == ExitDone) {
        ++figures.done;
        bool allNew = after.size() == old.size();
        for (const auto& [name, bytes] : old)
            allNew = allNew && after.count(name) && after.at(name) != bytes;
        if (!allNew) problem("ended with 0 but the files are not all new");
        CommandResult check =
            RunIn(WithLayout({BuildPath("kvfix"), "--check", path.string()}, layout), data.path());
        if (check.exitCode != 0) problem("the new files do not pass the check:\n" + check.output);
    } else if (status == ExitStopped || status == ExitNothingChosen) {
        ++(status == ExitStopped ? figures.stopped : figures.nothingChosen);
        if (after != old)
            problem("ended with " + std::to_string(status) + " but the old files changed");
    } else {
        problem("ended with " + std::to_string(status) + ": " + StateText("stderr"));
    }
    if (!StateText("stderr").empty()) problem("standard error: " + StateText("stderr"));
    ExpectTerminalRestored();
    ++figures.runs;
    figures.paused += paused;
    figures.duplicateWindows += duplicate;
}

}  // namespace

TEST_F(InteractiveSoak, RandomKeysEndWithTheFilesAllOldOrAllNew) {
    ASSERT_EQ(Layouts().size(), 2u);
    const uint64_t seed = Setting("KVSOAK_SEED", 1);
    const uint64_t total = Setting("KVSOAK_TERMINAL_RUNS", 3);
    TimeLeft();
    Figures figures;
    const uint64_t first = Setting("KVSOAK_FIRST", 0);
    for (uint64_t run = first; run < first + total && TimeLeft(); ++run)
        SoakOneRun(seed, run, figures);
    EXPECT_EQ(figures.problems, 0);
    std::printf(
        "[ figures  ] soak in tmux, seed %llu: %d of %llu runs, %s random keys; the pause "
        "prompt met in %d, the duplicate window in %d; %d ended rebuilt (the files all new, "
        "passing the check), %d stopped and %d with nothing chosen (the files all old); problems "
        "%d\n",
        static_cast<unsigned long long>(seed), figures.runs, static_cast<unsigned long long>(total),
        Count(figures.keys).c_str(), figures.paused, figures.duplicateWindows, figures.done,
        figures.stopped, figures.nothingChosen, figures.problems);
}
