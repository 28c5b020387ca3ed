// The end-to-end fixture: sample data, the wrapped kvfix run in tmux, and what it left behind.
#include "terminal_run.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "support/data_file_reader.h"

namespace {

std::string PadRight(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string PadLeft(std::string text, size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

std::string ExpectedSummaryRow(const std::string& name, const SlotCounts& counts) {
    std::string copied = std::to_string(counts.live), purged = std::to_string(counts.deleted);
    return PadRight(name, 13) + PadLeft(std::to_string(counts.live + counts.deleted), 6) + "    " +
           PadRight("Copied " + copied + ",", 15) + PadRight("Purged " + purged + ",", 14) +
           PadRight("Duplicates 0 removed", 26);
}

void TerminalRunTest::SetUp() {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
}

std::string TerminalRunTest::KvfixPath() {
    return std::string(KVFIX_BINARY_DIR) + "/kvfix";
}

SlotCounts TerminalRunTest::MakeSample(const std::string& name, int slots, int seed) {
    CommandResult made =
        RunCommand({std::string(KVFIX_BINARY_DIR) + "/tools/kvgen", "--slots",
                    std::to_string(slots), "--seed", std::to_string(seed), DataFile(name)});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    DataFileContents file = ReadDataFileContents(DataFile(name));
    SlotCounts counts;
    for (int32_t n = 1; n < file.SlotCount(); ++n) {
        SlotKind kind = file.Kind(n);
        if (kind == SlotKind::Live) ++counts.live;
        if (kind == SlotKind::Memo) ++counts.memo;
        if (kind == SlotKind::Deleted) ++counts.deleted;
    }
    EXPECT_EQ(counts.live + counts.memo + counts.deleted, slots);
    return counts;
}

std::string TerminalRunTest::DosDataDirectory() const {
    std::string dos = "C:";
    for (char c : data.path().string())
        dos += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return dos + "\\";
}

void TerminalRunTest::Start(const std::vector<std::string>& args, const std::string& redirections,
                            const std::string& program) {
    // A new run starts with nothing recorded, so no wait can see an earlier run's files.
    tmux.reset();
    for (const auto& entry : std::filesystem::directory_iterator(state.path()))
        std::filesystem::remove(entry.path());
    std::string command = ShellWord(program.empty() ? KvfixPath() : program);
    for (const std::string& arg : args) {
        command += ' ';
        command += ShellWord(arg);
    }
    // The inner shell writes its process id and becomes kvfix, so the id is kvfix's. The exit
    // status is written last, through a rename, so that a reader that sees it sees the rest.
    std::string script =
        std::string(ignoreHangup ? "trap '' HUP\n" : "") + "S=" + ShellWord(state.path().string()) +
        "\n"
        "stty -g > \"$S/tty.before\"\n"
        "sh -c 'echo $$ > \"$0\"; exec \"$@\"' \"$S/kvfix.pid\" " +
        command + " 2> \"$S/stderr\" " + redirections +
        "\n"
        "status=$?\n"
        "stty -g > \"$S/tty.after\"\n"
        "stty -a > \"$S/tty.settings\"\n"
        "echo $status > \"$S/status.part\" && mv \"$S/status.part\" \"$S/status\"\n"
        "exec sleep 3600\n";
    tmux = std::make_unique<TmuxSession>(script, data.path().string(), columns, rows);
    ASSERT_TRUE(tmux->started()) << "tmux did not start: " << tmux->startError();
}

bool TerminalRunTest::WaitForSelection() {
    std::string directory = DosDataDirectory();
    // Row 14 shows the directory once it is read (a longer one may be shown shortened); the
    // bar (70h) comes after it, in the grid's rows 5 to 17, and the keys' row last.
    std::string shown = directory.size() <= 60 ? directory : "*.BLF";
    auto barShown = [](const CapturedScreen& s) {
        for (int row = 5; row <= 17; ++row)
            for (int column = 10; column <= 68; ++column)
                if (s.At(column, row).attribute == 0x70) return true;
        return false;
    };
    return tmux->WaitFor(
        [&](const CapturedScreen& s) {
            return s.Contains("*.BLF") && s.Contains(shown) && barShown(s) &&
                   s.Contains("Esc cancel");
        },
        "the selection window on " + directory);
}

std::string TerminalRunTest::StateText(const std::string& name) const {
    std::ifstream in(state.path() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TerminalRunTest::WaitForEnd(int& status) {
    if (!tmux->WaitUntil([&] { return std::filesystem::exists(state.path() / "status"); },
                         "kvfix to end"))
        return false;
    status = std::stoi(StateText("status"));
    return true;
}

pid_t TerminalRunTest::KvfixPid() {
    pid_t pid = 0;
    tmux->WaitUntil(
        [&] {
            std::string text = StateText("kvfix.pid");
            if (text.empty() || text.back() != '\n') return false;
            pid = static_cast<pid_t>(std::stol(text));
            return true;
        },
        "kvfix's process id");
    return pid;
}

std::string TerminalRunTest::ScreenAsOneLine() {
    CapturedScreen s = tmux->Capture();
    std::string text;
    for (int row = 1; row <= s.rows; ++row) text += s.Text(1, row, s.columns);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void TerminalRunTest::ExpectCleanEnd(int expected, const std::string& lines) {
    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));
    EXPECT_EQ(status, expected);
    // The program cleared its screen, so nothing of it is left on the normal screen but what
    // it wrote to standard output once the terminal was restored.
    std::string shown = ScreenAsOneLine();
    if (lines.empty()) {
        EXPECT_EQ(shown, "") << tmux->screen().AllText();
    } else {
        EXPECT_EQ(shown.substr(0, lines.size()), lines) << tmux->screen().AllText();
    }
    EXPECT_EQ(StateText("stderr"), "");
    ExpectTerminalRestored();
}

std::string TerminalRunTest::TerminalFlags() {
    return tmux->Format(
        "#{alternate_on} #{mouse_any_flag} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}");
}

void TerminalRunTest::ExpectTerminalRestored() {
    std::string before = StateText("tty.before"), after = StateText("tty.after");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before) << "the terminal modes differ from those before kvfix";
    std::istringstream settings(StateText("tty.settings"));
    bool echo = false, icanon = false;
    for (std::string word; settings >> word;) {
        if (word == "echo") echo = true;
        if (word == "icanon") icanon = true;
    }
    EXPECT_TRUE(echo && icanon) << StateText("tty.settings");
    EXPECT_EQ(TerminalFlags(), "0 0 1 0 0")
        << "alternate screen, mouse reporting, cursor shown, keypad modes";
}
