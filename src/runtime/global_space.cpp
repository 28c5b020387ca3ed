// The Global Variable Space, the program's own path and the search path for side files.
#include "runtime/global_space.h"

#include <cstring>
#include <string>

#include "platform/byte_order.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "runtime/dos_memory.h"

DosBlock GlobalSpace;
uint8_t* GlobalUserArea = nullptr;
bool GlobalSpaceOwned = false;
bool StartedByParent = false;
PathText ProgramPath;
ShortStr<67> ProgramDir;
ShortStr<8> ProgramName;
ShortStr<4> ProgramExt;
ShortStr<255> SearchPath;

namespace {

// Wording of the maker text in the user area of an owned block (at most 40 characters).
constexpr const char* MakerText = "kvfix data file repair utility";

void PutLengthText(uint8_t* at, const uint8_t* text, int length, int capacity) {
    if (length > capacity) length = capacity;
    at[0] = static_cast<uint8_t>(length);
    std::memset(at + 1, 0, static_cast<size_t>(capacity));
    if (length > 0) std::memcpy(at + 1, text, static_cast<size_t>(length));
}

// The first entries of `list` that fit in `room` characters.
ShortStr<255> WholeEntries(const ShortStr<255>& list, int room) {
    if (list.len <= room) return list;
    for (int p = room + 1; p >= 1; --p)
        if (list.At(p) == ';') return list.Copy(1, p - 1);
    return ShortStr<255>();
}

// Appends `entry` to `list` with a ";" before it, when the whole entry fits; an entry is never
// cut into the name of another directory.
bool AppendEntry(ShortStr<255>& list, const ShortStr<255>& entry, bool first) {
    int needed = entry.len + (first ? 0 : 1);
    if (list.len + needed > ShortStr<255>::Capacity) return false;
    if (!first) list.Append(';');
    list.Append(entry);
    return true;
}

}  // namespace

FarAddress DecodeGlobalTag(const ShortStr<8>& text) {
    FarAddress address;
    if (text.len < 8) return address;
    uint8_t bytes[4];
    for (int i = 1; i <= 4; ++i)
        bytes[i - 1] =
            static_cast<uint8_t>((text.At(2 * i) & 0x0F) * 16 + (text.At(2 * i - 1) & 0x0F));
    address.offset = GetU16(bytes);
    address.segment = GetU16(bytes + 2);
    address.none = false;
    return address;
}

ShortStr<15> SharedBlockName(const FarAddress& address) {
    static const char hex[] = "0123456789ABCDEF";
    ShortStr<15> name = "/kvgv-";
    for (int shift = 12; shift >= 0; shift -= 4) name.Append(hex[(address.segment >> shift) & 0xF]);
    name.Append('-');
    for (int shift = 12; shift >= 0; shift -= 4) name.Append(hex[(address.offset >> shift) & 0xF]);
    return name;
}

bool AttachGlobalSpace(const ShortStr<8>& ownerName, int32_t userSize, DosBlock& block,
                       bool& owned) {
    block = DosBlock();
    // 1. The first tag whose block holds the owner name. Only the 13 bytes this program reads
    // are attached; the parent's block is never written to.
    for (int i = 1; i <= ParamCount() && block.bytes == nullptr; ++i) {
        Text parameter = ParamStr(i);
        if (parameter.len < 4 || std::memcmp(parameter.data, "KVGV", 4) != 0) continue;
        FarAddress address = DecodeGlobalTag(ShortStr<8>(parameter.Copy(5, 8)));
        if (address.none) continue;
        ShortStr<15> name = SharedBlockName(address);
        uint8_t* bytes = AttachSharedBlock(name.Str().c_str(), GlobalSpaceHeaderBytes);
        if (bytes == nullptr) continue;
        bool matches =
            bytes[0] == ownerName.len && std::memcmp(bytes + 1, ownerName.data, ownerName.len) == 0;
        if (!matches) {
            DetachSharedBlock(bytes, GlobalSpaceHeaderBytes);
            continue;
        }
        block.bytes = bytes;
        block.size = GlobalSpaceHeaderBytes;
        block.shared = true;
        owned = false;
    }
    // 2. A block of our own.
    if (block.bytes == nullptr && userSize >= 0 && userSize <= 0xFFFF - GlobalSpaceHeaderBytes) {
        AllocDosBlock(block, static_cast<uint16_t>(userSize + GlobalSpaceHeaderBytes));
        if (block.bytes != nullptr) {
            PutLengthText(block.bytes, ownerName.data, ownerName.len, 8);
            PutI32(block.bytes + 9, userSize + GlobalSpaceHeaderBytes);
            owned = true;
        }
    }
    return block.bytes != nullptr;
}

void StampGlobalSpace(DosBlock& block) {
    GlobalUserArea = block.bytes ? block.bytes + GlobalSpaceHeaderBytes : nullptr;
    if (!GlobalSpaceOwned) {
        StartedByParent = true;
        return;
    }
    StartedByParent = false;
    if (block.size < static_cast<size_t>(GlobalSpaceHeaderBytes + GlobalUserAreaBytes)) return;
    uint8_t* area = GlobalUserArea;
    PutLengthText(area, reinterpret_cast<const uint8_t*>("********"), 8, 8);
    PutLengthText(area + 9, ProgramName.data, ProgramName.len, 8);
    area[18] = 0;
    PutLengthText(area + 19, reinterpret_cast<const uint8_t*>(MakerText),
                  static_cast<int>(std::strlen(MakerText)), 40);
}

void FindProgramPath() {
    ProgramPath = PathText();
    if ((DosVersion() & 0xFF) < 3) {
        // No way to ask for the program's own path: a stand-in name in the current directory.
        PathText directory;
        DosGetCurrentDir(0, directory);
        ProgramPath = directory + "\\UNKNOWN.EXE";
        if (ProgramPath.At(3) == '\\' && ProgramPath.At(4) == '\\')
            ProgramPath = ProgramPath.Copy(1, 2) + ProgramPath.Copy(4, 255);
    } else {
        PathText own = DosProgramPath();
        PathText full;
        ProgramPath = (!own.Empty() && DosExpandPath(own.Str().c_str(), full)) ? full : own;
    }
    DosSplitPath(ProgramPath.Str().c_str(), ProgramDir, ProgramName, ProgramExt);
    // A directory too long for its 67 characters is not cut into another one: it is left out.
    if (ProgramDir.len + ProgramName.len + ProgramExt.len != ProgramPath.len) {
        ProgramDir = ShortStr<67>();
    }
}

void ReleaseGlobalSpace() {
    if (GlobalSpaceOwned || GlobalSpace.shared) DosFree(GlobalSpace);
    GlobalSpace = DosBlock();
    GlobalUserArea = nullptr;
    GlobalSpaceOwned = false;
}

void StartGlobalSpace() {
    // 1.
    if (!AttachGlobalSpace(GlobalSpaceOwner, GlobalUserAreaBytes, GlobalSpace, GlobalSpaceOwned)) {
        ConsoleWriteLine("Unable To Locate/Allocate The Requested Global Variable Space");
        EndProgram(ExitCannotStart);
    }
    // 2 to 4.
    FindProgramPath();
    StampGlobalSpace(GlobalSpace);
    RegisterExitStep(ReleaseGlobalSpace);
    // 5. KVPATH, PATH, then the program's directory. The lists keep whole entries only, and
    // room is kept for the program's directory, where the side files are installed.
    int reserve = ProgramDir.Empty() ? 0 : ProgramDir.len + 1;
    ShortStr<255> kvPath = WholeEntries(DosSearchList(DosGetEnv("KVPATH")), 254 - reserve);
    ShortStr<255> path = WholeEntries(DosGetEnv("PATH"), 254 - reserve - kvPath.len);
    SearchPath = kvPath;
    SearchPath.Append(';');
    SearchPath.Append(path);
    if (!ProgramDir.Empty()) {
        SearchPath.Append(';');
        SearchPath.Append(ProgramDir);
    }
}

ShortStr<255> DosSearchList(const ShortStr<255>& value) {
    ShortStr<255> list;
    bool first = true;
    std::string text = value.Str();
    size_t start = 0;
    for (;;) {
        size_t end = text.find(';', start);
        std::string entry = text.substr(start, end == std::string::npos ? end : end - start);
        if (!entry.empty() && entry[0] == '/') {
            // A host path, or a host list joined by ":".
            size_t from = 0;
            for (;;) {
                size_t to = entry.find(':', from);
                std::string part = entry.substr(from, to == std::string::npos ? to : to - from);
                PathText dos;
                if (!part.empty() && UserPathToDos(part.c_str(), dos)) {
                    if (AppendEntry(list, ShortStr<255>(dos), first)) first = false;
                }
                if (to == std::string::npos) break;
                from = to + 1;
            }
        } else {
            for (char& c : entry)
                if (c == '/') c = '\\';
            if (AppendEntry(list, ShortStr<255>(entry), first)) first = false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return list;
}

PathText FindSideFile(const PathText& name, const ShortStr<255>& directories) {
    auto exists = [](const std::string& candidate) {
        DosSearchRec rec;
        uint8_t attributes = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;
        return DosFindFirst(candidate.c_str(), attributes, rec) == DosOk &&
               (rec.attr & (AttrDirectory | AttrVolumeId)) == 0;
    };
    if (name.Empty()) return PathText();
    // 1. The name itself.
    if (exists(name.Str())) return name;
    if (directories.Empty()) return PathText();
    // 2. Each entry of the list; a candidate longer than a path may be is not tried.
    int start = 1;
    for (int i = 1; i <= directories.len + 1; ++i) {
        if (i <= directories.len && directories.At(i) != ';') continue;
        std::string candidate = directories.Copy(start, i - start).Str();
        start = i + 1;
        if (candidate.empty() || (candidate.back() != ':' && candidate.back() != '\\'))
            candidate += '\\';
        candidate += name.Str();
        if (candidate.size() > static_cast<size_t>(PathText::Capacity)) continue;
        if (exists(candidate)) return PathText(candidate);
    }
    return PathText();
}
