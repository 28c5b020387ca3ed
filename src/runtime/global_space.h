// The Global Variable Space shared with a parent program, the program's own path, and the
// search path for the side files ("KVLANG.LAN", "KV_UTIL.IWF").
//
// A parent hands the block over with a command-line parameter "KVGV" followed by eight code
// characters c1..c8, each carrying a four-bit value in its low four bits. Byte i of the block's
// address (i = 1 to 4) is (c(2i) and 0Fh) x 16 + (c(2i-1) and 0Fh): the first character of a
// pair is the low half. Bytes 1 and 2 are the offset, bytes 3 and 4 the segment (little-endian).
// On this host the address names a POSIX shared-memory object "/kvgv-SSSS-OOOO" (segment and
// offset in upper-case hex); an address is never turned into a pointer.
//
// Block layout (offsets from the start of the block):
//   OFFSET  SIZE  DESCRIPTION
//     0       1   length of the owner name (8)
//     1       8   owner name "KORVANEX"
//     9       4   block size in bytes (int32; 73 when this program allocates it)
//    13      60   user area
// User area as this program fills a block it allocated itself:
//    13       1   length 8
//    14       8   "********"
//    22       1   length of the program name (0 to 8)
//    23       8   program name
//    31       1   0
//    32       1   length of the maker text (0 to 40)
//    33      40   maker text
// A block handed over by a parent is never written to, and the user area is never read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/short_str.h"

constexpr int GlobalSpaceHeaderBytes = 13;
constexpr int GlobalUserAreaBytes = 60;
constexpr const char* GlobalSpaceOwner = "KORVANEX";

// A segment:offset address as a parent program writes it into the tag.
struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool none = true;  // no address (a tag too short to decode)
};

// A memory block: an ordinary allocation (owned) or an attached shared object (shared).
struct DosBlock {
    uint8_t* bytes = nullptr;  // null: no block
    size_t size = 0;           // bytes that may be read and written
    bool shared = false;       // attached with AttachSharedBlock
};

extern DosBlock GlobalSpace;
// GlobalSpace.bytes + 13 (for a handed-over block, the end of the 13 bytes this program checks).
extern uint8_t* GlobalUserArea;
extern bool GlobalSpaceOwned;
extern bool StartedByParent;
extern PathText ProgramPath;
extern ShortStr<67> ProgramDir;  // with its trailing "\"
extern ShortStr<8> ProgramName;
extern ShortStr<4> ProgramExt;  // with its point
// Directories for the side files, separated by ";".
extern ShortStr<255> SearchPath;

// The start-up step: attaches or allocates the block (the console line "Unable To
// Locate/Allocate The Requested Global Variable Space" and exit code 0 when neither works),
// finds the program's path, stamps the block, registers ReleaseGlobalSpace and builds
// SearchPath from KVPATH, PATH and ProgramDir.
void StartGlobalSpace();
// Scans the command line for a "KVGV" tag whose block holds `ownerName`; when none does,
// allocates a block of userSize + 13 bytes and writes the owner name and size into it.
bool AttachGlobalSpace(const ShortStr<8>& ownerName, int32_t userSize, DosBlock& block,
                       bool& owned);
// The address in eight code characters; none when fewer than eight are given.
FarAddress DecodeGlobalTag(const ShortStr<8>& text);
// The shared-memory object name of an address: "/kvgv-SSSS-OOOO".
ShortStr<15> SharedBlockName(const FarAddress& address);
// Sets GlobalUserArea and StartedByParent; fills the user area of an owned block.
void StampGlobalSpace(DosBlock& block);
// Sets ProgramPath, ProgramDir, ProgramName and ProgramExt.
void FindProgramPath();
// The exit step: frees an owned block, detaches a handed-over one (which is never freed).
void ReleaseGlobalSpace();

// KVPATH in DOS form: entries written as host paths ("/opt/kv", or a host list joined by ":")
// are given as DOS paths, DOS entries keep their form with "/" taken as "\".
ShortStr<255> DosSearchList(const ShortStr<255>& value);
// The side-file search: `name` itself (relative to the current directory), then each entry of
// `directories` (";" between entries) + "\" + name, the "\" left out after ":" or "\"; an empty
// entry tries the root of the current drive. The first candidate that exists and is not a
// directory is the result, as built; "" when none is.
PathText FindSideFile(const PathText& name, const ShortStr<255>& directories);
