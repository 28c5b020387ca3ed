// Shared pieces of the side-file compilers: the sources are UTF-8 text files of lines; texts are
// converted to code page 437 bytes, and every fault is reported as "file:line: message".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace side_files {

// One line of a source file with its 1-based number.
struct SourceLine {
    int number = 0;
    std::string text;
};

// Collects faults; a compiler writes nothing when any was found.
struct Diagnostics {
    std::string file;
    int count = 0;
    void Error(int line, const std::string& message);
};

// The lines of `path`, without their line ends; false, said on standard error, when it cannot
// be read.
bool ReadSourceLines(const std::string& path, std::vector<SourceLine>& lines);

// The code page 437 byte for a Unicode code point; none when the code page lacks it. Control
// characters (below 20h and 7Fh) and the no-break space (FFh, the escape byte of coded texts)
// are refused: they cannot be written in a text.
std::optional<uint8_t> Cp437Byte(uint32_t codePoint);
// `utf8` as code page 437 bytes; a fault (bad UTF-8, a character the code page lacks) is
// reported on `line` and gives none.
std::optional<std::string> ToCp437(const std::string& utf8, int line, Diagnostics& diagnostics);

// The line with its comment ("#" outside a quoted text) and surrounding blanks removed. A text
// is written in double quotes; a double quote inside it is written twice.
std::string StripComment(const std::string& text);
// Splits off the next blank-separated word of `rest`.
std::string NextWord(std::string& rest);
// The quoted text at the start of `rest`, without its quotes and with doubled quotes made
// single; `rest` keeps what follows the closing quote. None without a closing quote.
std::optional<std::string> QuotedText(std::string& rest);
// A whole number written in decimal or as 0x followed by hex digits.
std::optional<long> ParseNumber(const std::string& word);

// Writes `bytes` to `path` (replacing it); false, said on standard error, on failure.
bool WriteOutput(const std::string& path, const std::string& bytes);

}  // namespace side_files
