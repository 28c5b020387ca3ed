// The usage and version texts of the kvfix command, written before the platform starts.
#include "usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/exit_chain.h"
#include "platform/exit_status.h"

#ifndef KVFIX_VERSION
#error "the build gives KVFIX_VERSION, the project's version"
#endif

namespace {

// Host text (ASCII), not a text of the program's screen: it goes to standard output as it is.
constexpr const char* Usage = R"usage(Usage: kvfix [DIRECTORY] [-LCD] [-CS] [-K] [-B | --backup] [--layout FILE]
       kvfix --batch [--backup] [--duplicates=POLICY] [--layout FILE] FILE...
       kvfix --check [--format=text|json] [--layout FILE] FILE...
       kvfix --print-layout [--layout FILE]
       kvfix --help | -h | --version | -V

kvfix repairs the data file (.BLF) and the index files (.K1 to .K4) of an
application made with KORVANEX, in a full-screen text window. Choose the data
file in the selection window; kvfix copies every live record, with its memo
chains, into NAME.TMP, leaves the deleted slots behind, builds new index
files beside it, then puts all the new files in place of the old ones
together; nothing changes before that. Keep a copy of the data and index
files before you start (or use -B).

Check before you repair (read-only, no terminal needed):
  --check FILE...
             check each data file (a host path, or a DOS path such as
             'C:\DATA\ORDERS.BLF') and its index files, changing nothing and
             taking no lock: one line per problem (file, slot or page, what is
             wrong), then a summary line per file with the records, the
             problems by kind and the verdict: sound, needs a rebuild, not a
             data file of this application, or cannot be read. Lines marked
             "warning:" are findings a rebuild keeps; they leave a file sound.
  --format=json
             one JSON object per file and line instead (see kvfix(1))

Parameters (only the first parameter can name the directory):
  DIRECTORY  where the selection window starts (default: the current
             directory): a DOS path such as D:/DATA, 'D:\DATA' or DATA, or a
             host path such as /srv/data
  -LCD       show the colours as on a monochrome or LCD screen
  -CS        wait for the video retrace before each screen write (CGA snow)
  -K         read keys without the enhanced keyboard interface
  -B, --backup  keep the replaced files in a new folder of the data directory
  --layout FILE
             the layout file describing the application's data files (their
             records, fields and indexes); read and checked first, a refused
             one ends kvfix with its FILE:LINE: reason and exit code 1
  --print-layout
             write the layout in force in the layout file format and end
  Switches begin with "-" or "/" and may be written in any case (/lcd).
  -h and -V are recognised only as the whole first parameter; --help and
  --version anywhere. Any other parameter beginning with "--" that kvfix does
  not know ends it at once with exit code 1, touching nothing.

Environment:
  KVDRIVES   DOS drives as host directories, e.g. KVDRIVES='C=/;D=/srv/data';
             without it C: is /. Keep a drive that holds kvfix's own directory.
  KVPATH     directories searched for the side files before PATH, in DOS form
             (C:\KV;D:\LANG) or in host form (/opt/kv:/srv/kv)
  KVLAYOUT   the layout file when --layout names none
  NO_COLOR   when set and not empty: a monochrome screen
  KVMOUSE    on: kvfix uses the mouse (otherwise it is the terminal's)
  TERM, LANG the terminal's type; a UTF-8 locale (C.UTF-8 is tried as well)

Files:
  KVLANG.LAN, KV_UTIL.IWF
             the message texts and the window layouts, looked for in the
             current directory, then in KVPATH, in PATH and in the directory of
             the kvfix program (links followed); KV_UTIL.IWF last in the data
             directory
  KVFIX.LAY  the layout file used when none is named: the one beside the
             chosen data file, else the one beside the program; without
             either, the built-in description (kvfix --print-layout shows it)
  KVATTR.SET optional settings, read from the current directory
  KVIOERR.OR written in the current directory when a file error halts kvfix

Batch mode, for scripts and cron (no terminal, no selection window):
  kvfix --batch [--backup] [--duplicates=POLICY] FILE...
  rebuilds each data file FILE (a host or DOS path ending in .BLF) in turn,
  writing the very files an interactive run writes. Progress goes to
  standard error: a bar on a terminal, else a line at every 10 %.
  SIGINT or SIGTERM stops the rebuild as Esc at the pause prompt does (the
  data file is unchanged) and no further file is taken on.
  --duplicates=POLICY settles a key that an index refusing duplicates
  rejects, without asking: keep-existing, keep-new, keep-both (the new
  record gets no entry in that index, as F10 does) or stop (the default:
  nothing changes, and the file's line names the first duplicate key).

Output: once the terminal is restored (in batch mode, as each file ends),
one line per data file taken on goes to standard output: its path, what
happened (rebuilt with its figures, stopped, refused and why, halted) and
the report, lost-and-found file and backup when there are any. A rebuild
that drops more than deleted slots writes NAME.RPT beside the data file
(one line per dropped item) and keeps the dropped records and memo records
in NAME.LOS, a data file of the same layout; both are appended to when they
exist.

Exit status (in batch mode the worst over the files; a stop outranks all):
  0    every data file taken on was rebuilt (--check: every file is sound)
  1    kvfix could not start: no usable terminal, a bad command line, a
       layout file refused, a missing side file or directory; or this text
       could not be written
  10   nothing chosen: Esc in the selection window
  11   stopped: Esc at the pause prompt, or SIGINT/SIGTERM in batch mode
  12   refused before the data file changed: it cannot be opened or is no
       data file, the temporary or lost-and-found file cannot be made, or
       --duplicates=stop met a duplicate key
  13   halted by a file error, after the halt screen (see KVIOERR.OR)
  14   the terminal went away; the rebuild was stopped
  15   the rebuilt file could not take the old one's place
  16   out of memory
  20   (--check) problems found: the file needs a rebuild
  21   (--check) a file could not be read, or it is not a data file
  2-6, 100 and up
       the number of the run-time error met in reading a side file

The keys of each window and more are in the manual page, kvfix(1).
)usage";

constexpr const char* Version = "kvfix " KVFIX_VERSION "\n";

// Writes `text` to standard output and ends the program: 1 when it could not be written whole
// (a closed or full output), so that a script does not take a lost text for a shown one.
[[noreturn]] void WriteAndEnd(const char* text) {
    // The length serves twice: as the number of bytes to write and as the count to compare with.
    // With an element size of 1, fwrite returns the bytes written, so a write cut short halfway
    // shows as a smaller number.
    size_t length = std::strlen(text);
    bool written = std::fwrite(text, 1, length, stdout) == length;
    // A successful fwrite may have done no more than fill the stream's buffer, so a full disk can
    // first show up in the flush. The flush stands on the left of && so that it runs even after a
    // short write; the other way round, a false `written` would skip it. Both have to succeed for
    // the text to count as shown.
    written = std::fflush(stdout) == 0 && written;
    if (!written) {
        // strerror(errno) is evaluated before fprintf starts writing, so the message's own output
        // cannot replace the error number first; a call placed between the flush and this line
        // could. The message goes to standard error because standard output is the stream that has
        // just failed.
        std::fprintf(stderr, "kvfix: cannot write to standard output: %s\n", std::strerror(errno));
        EndProgram(1);
    }
    // Reached with the whole text written and flushed, provided that EndProgram(1) above does not
    // come back. This call must not return either: the function is declared [[noreturn]], and
    // falling off its end would be undefined behaviour.
    EndProgram(0);
}

}  // namespace

// The command line is read once and the answers are then picked in a fixed order: help, version,
// error. WriteAndEnd does not return, so the ifs need no else. When a reading carries several of
// them the first one wins: with help and version both set, the version is not printed, and with
// help and an error both set, the program ends with 0 and the error goes unmentioned.
CommandOptions TakeCommandOptions(int argc, const char* const* argv) {
    OptionsReading reading = ReadCommandOptions(argc, argv);
    if (reading.help) WriteAndEnd(Usage);
    if (reading.version) WriteAndEnd(Version);
    if (!reading.error.empty()) {
        // The error text is passed as an argument and not as the format, so a percent sign in it
        // is printed as it stands.
        std::fprintf(stderr, "kvfix: %s (see kvfix --help)\n", reading.error.c_str());
        EndProgram(ExitCannotStart);
    }
    // Control gets here with neither help nor version asked for and an empty error, so a caller
    // can use the options without looking at the other fields of the reading, which are dropped
    // here.
    return reading.options;
}
