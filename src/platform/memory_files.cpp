// The in-memory file system behind the host file calls: one sorted map from the entries' keys
// (mount letter and path below the mount's root) to nodes, and one from descriptors to open file
// descriptions.
#include "platform/memory_files.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// Files hold their bytes in pages, so that a write far past the end leaves a hole that costs
// nothing, as on the host.
constexpr size_t PageSize = 4096;
// The st_dev reported for every memory node; MemoryOpenForWritingElsewhere tells memory files from
// host files by it.
constexpr dev_t MemoryDeviceNumber = 0x6b76;
// Reported as both total and free, whatever is stored: 2^28 blocks of 4096 bytes make 1 TiB.
constexpr fsblkcnt_t FreeBlocks = fsblkcnt_t{1} << 28;

// A file or directory without its name. Entries and open descriptions share it by pointer, so hard
// links see the same bytes, and a file unlinked while open lives on until its last descriptor is
// closed.
struct Node {
    bool directory = false;
    mode_t mode = 0;  // permission bits
    uid_t owner = 0;
    gid_t group = 0;
    ino_t inode = 0;
    // Kept by hand: a file counts its entries, a directory starts at 2 and gains one for each
    // subdirectory. Calls that add, remove or move entries must adjust it.
    nlink_t links = 1;
    off_t size = 0;
    // Keyed by offset / PageSize. A page that is absent below `size` is a hole and reads as zeros.
    std::map<uint64_t, std::unique_ptr<uint8_t[]>> pages;
    struct timespec modified = {}, changed = {};
    // The open file description holding a write lock on the whole file; null when none.
    const void* lockOwner = nullptr;
};

// What open creates and F_DUPFD shares: duplicated descriptors point to one Description and so
// have one offset, one set of flags and one lock between them.
struct Description {
    std::shared_ptr<Node> node;
    // Holds the access mode, O_APPEND and O_NONBLOCK; MemoryOpen drops the other flags.
    int flags = 0;
    off_t offset = 0;
    std::string path;  // the key of the entry it was opened by, kept through renames
    ~Description() {
        // Closing the last descriptor releases the lock. Without this, lockOwner would keep the
        // address of a freed object, and the file would stay locked or seem to belong to a later
        // description at the same address.
        if (node && node->lockOwner == this) node->lockOwner = nullptr;
    }
};

// A directory of the host held in memory: empty at the start, or a copy of what the host had
// there when it was added (its regular files, read once).
struct Mount {
    std::string root;
    struct File {
        std::string name;
        std::string bytes;
        // Reset takes the mode, owner, group and times from here; the inode and device numbers a
        // caller sees are the memory's own.
        struct stat info;
    };
    // Kept apart from the live nodes, so writes to those do not change what Reset restores.
    std::vector<File> copied;
};

// Entries are keyed by their mount's letter ("A" for the first) and their path below its root
// ("A/DIR/FILE"): keys stay short, and a directory's entries sort together after "A/DIR/".
// Byte order by a plain loop: keys are found by views of a path without copying it, and the
// harness's own comparisons are not handed to the fuzzer as the memcmp of code under test.
struct KeyOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i)
            if (a[i] != b[i])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        // When one key begins the other, the shorter sorts first, so a directory comes before
        // everything below it.
        return a.size() < b.size();
    }
};
using Entries = std::map<std::string, std::shared_ptr<Node>, KeyOrder>;

// Everything the memory calls share. It is read and changed with Lock() held.
struct MemoryState {
    bool active = false;
    std::vector<Mount> mounts;
    // The effective ids at installation: new nodes belong to them, and IsRoot decides by the user.
    uid_t user = 0;
    gid_t group = 0;
    // Every entry of every mount, the mounts' roots among them.
    Entries entries;
    // Open descriptors by number. These start at MemoryHandleBase; smaller numbers belong to the
    // host, which is how each descriptor call tells the two apart.
    std::map<int, std::shared_ptr<Description>> handles;
    ino_t nextInode = 2;
    mode_t umask = 022;
};

MemoryState& State() {
    static MemoryState state;
    return state;
}

// A plain mutex, which one thread must not take twice: the helpers below rely on their caller
// holding it and do not lock it themselves.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// Returns -1 so that a call can set errno and leave in one statement.
int Fail(int error) {
    errno = error;
    return -1;
}

struct timespec Now() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The effective user, taken when the memory calls were installed.
bool IsRoot() {
    return State().user == 0;
}

// A host path taken apart: whether a mount holds it, and then its entry's key. The key is kept
// in the place itself: taking a path apart allocates nothing.
struct Place {
    // While this is false the path is the host's business, and the other fields mean nothing.
    bool inside = false;
    int mount = -1;
    // The length of the root's own key, the single mount letter.
    size_t rootLength = 0;
    // The key drops a trailing slash, but such a path may name only a directory, so the calls
    // check this flag.
    bool trailingSlash = false;
    size_t length = 0;
    // Not zero-terminated; only the first `length` bytes count, so read it through key().
    char path[PATH_MAX];
    std::string_view key() const { return {path, length}; }
    bool IsRoot() const { return length == rootLength; }
    // Appends to the path; false when it would not fit PATH_MAX.
    bool Append(std::string_view text) {
        // One byte stays spare, as PATH_MAX on the host includes the terminating zero.
        if (length + text.size() >= sizeof path) return false;
        std::memcpy(path + length, text.data(), text.size());
        length += text.size();
        return true;
    }
};

// Where `path` lies; a relative path counts from the host's working directory. "." and ".."
// are applied by name (there are no links in memory); a path that leaves the root is the host's.
Place Locate(const char* path) {
    Place place;
    const MemoryState& state = State();
    // A null or empty path stays outside, which leaves the error to the host call.
    if (!state.active || path == nullptr || *path == '\0') return place;
    std::string relativeFull;
    std::string_view full = path;
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return place;
        relativeFull = std::string(cwd) + "/" + path;
        full = relativeFull;
    }
    // The first mount whose root fits takes the path, so with nested roots the one added earlier
    // wins.
    for (size_t m = 0; m < state.mounts.size(); ++m) {
        const std::string& root = state.mounts[m].root;
        // The root must end where a component ends: root /tmp/a holds /tmp/a/x but not /tmp/ab.
        // The text is compared before \"..\" is applied, so /tmp/b/../a goes to the host.
        if (!full.starts_with(root) || (full.size() > root.size() && full[root.size()] != '/'))
            continue;
        const char letter = static_cast<char>('A' + m);
        place.length = 0;
        place.rootLength = 1;
        place.Append(std::string_view(&letter, 1));
        // `start` stands on the slash before the next component. With root /m, the path /m/D/../F
        // builds A/D, goes back to A and ends as A/F.
        for (size_t start = root.size(); start < full.size();) {
            size_t end = full.find('/', start + 1);
            if (end == std::string_view::npos) end = full.size();
            const std::string_view name = full.substr(start + 1, end - start - 1);
            if (name == "..") {
                if (place.length == place.rootLength) return place;  // leaves the root: the host's
                // Cuts the last component off by name alone; whether that component exists is not
                // looked at.
                place.length = place.key().find_last_of('/');
            } else if (!name.empty() && name != ".") {
                if (!place.Append("/") || !place.Append(name)) {
                    place.inside = false;
                    return place;  // the host refuses it too (ENAMETOOLONG)
                }
            }
            start = end;
        }
        place.inside = true;
        place.mount = static_cast<int>(m);
        place.trailingSlash = full.size() > root.size() && full.back() == '/';
        return place;
    }
    return place;
}

// The host path of an entry's key.
std::string HostPathOf(std::string_view key) {
    // The letter gives back the mount's index, so the key must come from the present mounts. With
    // root /m, A/DIR/FILE becomes /m/DIR/FILE.
    std::string path = State().mounts[static_cast<size_t>(key[0] - 'A')].root;
    path += key.substr(1);
    return path;
}

// A root's key has no slash, so substr keeps it whole and a root counts as its own parent, as
// \"/\" does on the host.
std::string_view ParentOf(std::string_view key) {
    return key.substr(0, key.find_last_of('/'));
}

// 0 when every directory on the way from the mount's root to `place` exists, else the host's
// error.
int CheckWay(const Place& place) {
    const MemoryState& state = State();
    const std::string_view key = place.key();
    // The search begins behind the slash after the letter, and the last component is left to the
    // caller: for A/B/C/F it checks A/B and A/B/C.
    for (size_t slash = key.find('/', place.rootLength + 1); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
        auto found = state.entries.find(key.substr(0, slash));
        if (found == state.entries.end()) return ENOENT;
        if (!found->second->directory) return ENOTDIR;
    }
    return 0;
}

// The node at `place`, or null with `error` set (ENOENT, ENOTDIR).
std::shared_ptr<Node> Find(const Place& place, int& error) {
    error = CheckWay(place);
    if (error != 0) return nullptr;
    auto found = State().entries.find(place.key());
    if (found == State().entries.end()) {
        error = ENOENT;
        return nullptr;
    }
    // A trailing slash after the name of a plain file is an error, not ignored.
    if (place.trailingSlash && !found->second->directory) {
        error = ENOTDIR;
        return nullptr;
    }
    return found->second;
}

// Whether the effective user may use the node as `mode` asks (R_OK, W_OK, X_OK); every memory
// node is owned by this user, so the owner's bits decide, and root reads and writes anything.
bool Permitted(const Node& node, int mode) {
    // Root still needs some execute bit to run a file: 0644 is refused for X_OK, 0755 is allowed.
    // Directories pass without one.
    if (IsRoot()) return !(mode & X_OK) || node.directory || (node.mode & 0111) != 0;
    // Each bit asked for must be granted by itself; a mode of 0 (F_OK) asks for nothing and
    // passes.
    if ((mode & R_OK) && !(node.mode & S_IRUSR)) return false;
    if ((mode & W_OK) && !(node.mode & S_IWUSR)) return false;
    if ((mode & X_OK) && !(node.mode & S_IXUSR)) return false;
    return true;
}

// A change of the entries of the parent directory of `key` needs write and search access.
int MayChangeParent(std::string_view key) {
    auto parent = State().entries.find(ParentOf(key));
    if (parent == State().entries.end()) return ENOENT;
    return Permitted(*parent->second, W_OK | X_OK) ? 0 : EACCES;
}

std::shared_ptr<Node> NewNode(bool directory, mode_t mode) {
    MemoryState& state = State();
    auto node = std::make_shared<Node>();
    node->directory = directory;
    // The umask applies here, so callers pass the mode as they got it: 0666 with umask 022 becomes
    // 0644.
    node->mode = mode & ~state.umask & 07777;
    node->owner = state.user;
    node->group = state.group;
    node->inode = state.nextInode++;
    // A new directory has its name in the parent and its own \".\". Its \"..\" counts for the
    // parent, whose links the caller must raise.
    node->links = directory ? 2 : 1;
    node->modified = node->changed = Now();
    return node;
}

// The lowest free memory descriptor at or above `from`.
int NewHandle(int from) {
    int fd = std::max(from, MemoryHandleBase);
    // The map is sorted, so the walk goes up a run of taken numbers and stops at the first gap:
    // with base, base+1 and base+3 open, it gives base+2.
    for (auto it = State().handles.lower_bound(fd); it != State().handles.end() && it->first == fd;
         ++it)
        ++fd;
    return fd;
}

std::shared_ptr<Description> Handle(int fd) {
    auto found = State().handles.find(fd);
    return found == State().handles.end() ? nullptr : found->second;
}

void Fill(const Node& node, struct stat* info) {
    *info = {};
    info->st_dev = MemoryDeviceNumber;
    info->st_ino = node.inode;
    info->st_mode = (node.directory ? S_IFDIR : S_IFREG) | node.mode;
    info->st_nlink = node.links;
    info->st_uid = node.owner;
    info->st_gid = node.group;
    // A directory's node keeps size 0; a fixed 4096 is reported instead.
    info->st_size = node.directory ? 4096 : node.size;
    info->st_blksize = PageSize;
    // Counted in units of 512 bytes, eight for each page held. Holes cost nothing: one byte
    // written at 1,048,576 gives a size of 1,048,577 but 8 blocks.
    info->st_blocks = static_cast<blkcnt_t>(node.pages.size() * (PageSize / 512));
    // Reads are not recorded, so the access time repeats the time of modification.
    info->st_atim = node.modified;
    info->st_mtim = node.modified;
    info->st_ctim = node.changed;
}

ssize_t ReadNode(const Node& node, void* buffer, size_t count, off_t offset) {
    // At or past the end a read gives 0, the sign for end of file. It also keeps the subtraction
    // below positive.
    if (offset >= node.size) return 0;
    count = std::min<size_t>(count, static_cast<size_t>(node.size - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    // Goes page by page: 5000 bytes from offset 4000 are copied as runs of 96, 4096 and 808.
    for (size_t done = 0; done < count;) {
        const uint64_t at = static_cast<uint64_t>(offset) + done;
        const size_t inPage = at % PageSize;
        const size_t run = std::min(count - done, PageSize - inPage);
        auto page = node.pages.find(at / PageSize);
        if (page == node.pages.end())
            std::memset(out + done, 0, run);
        else
            std::memcpy(out + done, page->second.get() + inPage, run);
        done += run;
    }
    return static_cast<ssize_t>(count);
}

ssize_t WriteNode(Node& node, const void* buffer, size_t count, off_t offset) {
    // An empty write changes neither the size nor the times, even at an offset past the end.
    if (count == 0) return 0;
    // Compared by subtraction, because offset + count itself could overflow off_t.
    if (offset > std::numeric_limits<off_t>::max() - static_cast<off_t>(count)) return Fail(EFBIG);
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (size_t done = 0; done < count;) {
        const uint64_t at = static_cast<uint64_t>(offset) + done;
        const size_t inPage = at % PageSize;
        const size_t run = std::min(count - done, PageSize - inPage);
        // The subscript adds an empty slot for a page not held yet. Pages that a write past the
        // end jumps over get no slot and stay holes.
        std::unique_ptr<uint8_t[]>& page = node.pages[at / PageSize];
        if (!page) page = std::make_unique<uint8_t[]>(PageSize);  // zeroed
        std::memcpy(page.get() + inPage, in + done, run);
        done += run;
    }
    // Writing inside the file must not shorten it; writing past its end extends it.
    node.size = std::max(node.size, offset + static_cast<off_t>(count));
    node.modified = node.changed = Now();
    return static_cast<ssize_t>(count);
}

int MemoryOpen(const char* path, int flags, mode_t mode) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        // The lock is released before the host call, so that a host open that blocks does not hold
        // up other threads' memory files.
        hold.unlock();
        return ::open(path, flags, mode);
    }
    MemoryState& state = State();
    const int access = flags & O_ACCMODE;
    int error = CheckWay(place);
    if (error != 0) return Fail(error);
    auto found = state.entries.find(place.key());
    std::shared_ptr<Node> node;
    if (found != state.entries.end()) {
        node = found->second;
        // Comes before the checks of kind and permission: with O_CREAT and O_EXCL an existing
        // entry of either kind gives EEXIST.
        if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
        if (node->directory) {
            // A directory can be opened for reading only, which ForTransfer and the lock call
            // build on.
            if (access != O_RDONLY || (flags & O_CREAT)) return Fail(EISDIR);
        } else if ((flags & O_DIRECTORY) || place.trailingSlash) {
            return Fail(ENOTDIR);
        }
        // O_RDONLY asks for R_OK, O_WRONLY for W_OK and O_RDWR for both.
        int wanted = (access != O_WRONLY ? R_OK : 0) | (access != O_RDONLY ? W_OK : 0);
        if (!Permitted(*node, wanted)) return Fail(EACCES);
        // Truncation waits until permission is granted. The node stays the same, so descriptors
        // already open on it see the file empty too, while their offsets remain where they were.
        if ((flags & O_TRUNC) && access != O_RDONLY && !node->directory) {
            node->pages.clear();
            node->size = 0;
            node->modified = node->changed = Now();
        }
    } else {
        if (!(flags & O_CREAT)) return Fail(ENOENT);
        if (place.trailingSlash || (flags & O_DIRECTORY)) return Fail(EISDIR);
        error = MayChangeParent(place.key());
        if (error != 0) return Fail(error);
        // The new file's mode is not checked against the access asked for: a file created with
        // mode 0400 can still be written through this first descriptor, as on the host.
        node = NewNode(false, mode);
        state.entries.emplace(place.key(), node);
    }
    auto description = std::make_shared<Description>();
    description->node = node;
    // F_GETFL hands this value back, so flags that matter only during the open are left out.
    description->flags = flags & (O_ACCMODE | O_APPEND | O_NONBLOCK);
    description->path = place.key();
    const int fd = NewHandle(MemoryHandleBase);
    state.handles.emplace(fd, std::move(description));
    return fd;
}

int MemoryClose(int fd) {
    if (fd < MemoryHandleBase) return ::close(fd);
    std::lock_guard<std::mutex> hold(Lock());
    auto found = State().handles.find(fd);
    if (found == State().handles.end()) return Fail(EBADF);
    // Drops one reference. The description, its lock and a file without a name go when the last
    // duplicate is closed.
    State().handles.erase(found);
    return 0;
}

// The description of a memory descriptor for a transfer that needs `access`; null with errno.
std::shared_ptr<Description> ForTransfer(int fd, bool writing) {
    auto description = Handle(fd);
    if (!description) {
        errno = EBADF;
        return nullptr;
    }
    const int access = description->flags & O_ACCMODE;
    if (writing ? access == O_RDONLY : access == O_WRONLY) {
        errno = EBADF;
        return nullptr;
    }
    if (description->node->directory) {
        // Directories are opened read-only, so a write to one has already failed the access check
        // above; what arrives here is a read.
        errno = writing ? EBADF : EISDIR;
        return nullptr;
    }
    return description;
}

ssize_t MemoryPread(int fd, void* buffer, size_t count, off_t offset) {
    if (fd < MemoryHandleBase) return ::pread(fd, buffer, count, offset);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = ForTransfer(fd, false);
    if (!description) return -1;
    if (offset < 0) return Fail(EINVAL);
    // A positioned read leaves the description's offset alone.
    return ReadNode(*description->node, buffer, count, offset);
}

ssize_t MemoryPwrite(int fd, const void* buffer, size_t count, off_t offset) {
    if (fd < MemoryHandleBase) return ::pwrite(fd, buffer, count, offset);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = ForTransfer(fd, true);
    if (!description) return -1;
    if (offset < 0) return Fail(EINVAL);
    // As on Linux, a file opened for appending takes positioned writes at its end too.
    if (description->flags & O_APPEND) offset = description->node->size;
    return WriteNode(*description->node, buffer, count, offset);
}

ssize_t MemoryRead(int fd, void* buffer, size_t count) {
    if (fd < MemoryHandleBase) return ::read(fd, buffer, count);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = ForTransfer(fd, false);
    if (!description) return -1;
    ssize_t done = ReadNode(*description->node, buffer, count, description->offset);
    // The offset moves by what was really read, which near the end of the file is less than
    // `count`.
    if (done > 0) description->offset += done;
    return done;
}

ssize_t MemoryWrite(int fd, const void* buffer, size_t count) {
    if (fd < MemoryHandleBase) return ::write(fd, buffer, count);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = ForTransfer(fd, true);
    if (!description) return -1;
    // Append mode goes to the present end before each write, whatever other descriptors added
    // meanwhile. The offset then ends up behind the new bytes.
    if (description->flags & O_APPEND) description->offset = description->node->size;
    ssize_t done = WriteNode(*description->node, buffer, count, description->offset);
    // A failed write returns -1, which must not be added to the offset.
    if (done > 0) description->offset += done;
    return done;
}

off_t MemoryLseek(int fd, off_t offset, int whence) {
    if (fd < MemoryHandleBase) return ::lseek(fd, offset, whence);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = Handle(fd);
    if (!description) return Fail(EBADF);
    off_t base = 0;
    switch (whence) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = description->offset;
            break;
        case SEEK_END:
            base = description->node->size;
            break;
        default:
            return Fail(EINVAL);
    }
    // Refuses a position below zero. Past the end is allowed: the size stays as it is until
    // something is written there.
    if (offset < -base) return Fail(EINVAL);
    description->offset = base + offset;
    return description->offset;
}

int MemoryFstat(int fd, struct stat* info) {
    if (fd < MemoryHandleBase) return ::fstat(fd, info);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = Handle(fd);
    if (!description) return Fail(EBADF);
    // The node comes from the description, not from a path, so this works for a file unlinked
    // while open, which then shows fewer links.
    Fill(*description->node, info);
    return 0;
}

// A path's status: from memory inside the root, else from the host call `outside`. No links in
// memory, so stat and lstat differ only outside it.
int StatByPath(const char* path, struct stat* info, int (*outside)(const char*, struct stat*)) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return outside(path, info);
    }
    int error;
    auto node = Find(place, error);
    if (!node) return Fail(error);
    Fill(*node, info);
    return 0;
}

int MemoryStat(const char* path, struct stat* info) {
    return StatByPath(path, info, ::stat);
}

int MemoryLstat(const char* path, struct stat* info) {
    return StatByPath(path, info, ::lstat);
}

int MemoryAccess(const char* path, int mode) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return faccessat(AT_FDCWD, path, mode, AT_EACCESS);
    }
    int error;
    auto node = Find(place, error);
    if (!node) return Fail(error);
    return Permitted(*node, mode) ? 0 : Fail(EACCES);
}

int MemoryUnlink(const char* path) {
    // Declared before the lock, so it is destroyed after it: when this was the last reference, the
    // file's pages are freed with the lock already released.
    std::shared_ptr<Node> removed;
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return ::unlink(path);
    }
    int error;
    removed = Find(place, error);
    if (!removed) return Fail(error);
    if (removed->directory) return Fail(EISDIR);
    error = MayChangeParent(place.key());
    if (error != 0) return Fail(error);
    // Open descriptors keep the node alive, and fstat on them shows the lowered count.
    --removed->links;
    removed->changed = Now();
    // Erasing by iterator lets the key be looked up as a view, without building a string.
    State().entries.erase(State().entries.find(place.key()));
    return 0;
}

// True only for what lies strictly inside: neither A/DIR itself nor A/DIR2 is below A/DIR.
bool Below(std::string_view path, std::string_view directory) {
    return path.size() > directory.size() && path[directory.size()] == '/' &&
           path.compare(0, directory.size(), directory) == 0;
}

int MemoryRename(const char* from, const char* to, unsigned int flags) {
    // Declared before the lock for the same reason as in MemoryUnlink: a large replaced file is
    // freed after the lock is released.
    std::shared_ptr<Node> replaced;
    std::unique_lock<std::mutex> hold(Lock());
    Place source = Locate(from), target = Locate(to);
    if (!source.inside && !target.inside) {
        hold.unlock();
        return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
    }
    if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) return Fail(EINVAL);
    MemoryState& state = State();
    int error;
    std::shared_ptr<Node> node;
    if (source.inside) {
        node = Find(source, error);
        if (!node) return Fail(error);
    } else {
        // Exactly one side may be in memory here. A missing host source must report the host's own
        // error, not the EXDEV that follows.
        struct stat info;
        if (::lstat(from, &info) != 0) return -1;
    }
    // Each mount acts as a file system of its own, so nothing moves between two mounts or between
    // memory and the host.
    if (!target.inside || !source.inside || source.mount != target.mount) return Fail(EXDEV);
    if (source.IsRoot() || target.IsRoot()) return Fail(EBUSY);
    error = CheckWay(target);
    if (error != 0) return Fail(error);
    if (target.trailingSlash && !node->directory) return Fail(ENOTDIR);
    auto existing = state.entries.find(target.key());
    if (existing != state.entries.end()) {
        if (flags & RENAME_NOREPLACE) return Fail(EEXIST);
        // Both names are hard links to one file: the rename succeeds and leaves both in place.
        if (existing->second == node) return 0;
        if (node->directory && !existing->second->directory) return Fail(ENOTDIR);
        if (!node->directory && existing->second->directory) return Fail(EISDIR);
    }
    // A directory cannot move into itself: A/D to A/D/E would cut the whole subtree off from the
    // root.
    if (node->directory && Below(target.key(), source.key())) return Fail(EINVAL);
    // `error` keeps the first failure, source before target. Nothing has been changed up to here,
    // so the returns above and below leave the tree as it was.
    if ((error = MayChangeParent(source.key())) != 0 ||
        (error = MayChangeParent(target.key())) != 0)
        return Fail(error);
    if (existing != state.entries.end() && existing->second->directory) {
        // The first key at or after \"A/T/\" is enough to tell whether the directory A/T holds
        // anything.
        auto child = state.entries.lower_bound(std::string(target.key()) + "/");
        if (child != state.entries.end() && Below(child->first, target.key()))
            return Fail(ENOTEMPTY);
    }
    if (existing != state.entries.end()) {
        replaced = existing->second;
        --replaced->links;
        // The replaced directory's \"..\" no longer counts for its parent.
        if (replaced->directory) --state.entries.find(ParentOf(target.key()))->second->links;
        // The old target has to go first, since emplace leaves an existing key's value untouched.
        state.entries.erase(existing);
    }
    // A directory's ".." moves to its new parent.
    if (node->directory) {
        // Within one parent the two steps cancel out.
        --state.entries.find(ParentOf(source.key()))->second->links;
        ++state.entries.find(ParentOf(target.key()))->second->links;
    }
    // The entry and, for a directory, everything below it move to the new name; so do the
    // paths open handles were opened by.
    std::vector<std::pair<std::string, std::shared_ptr<Node>>> moved;
    // Collected first and inserted after the walk, so the loop meets only old keys. For A/D to
    // A/E, the key A/D/F becomes A/E followed by /F.
    moved.emplace_back(target.key(), node);
    state.entries.erase(state.entries.find(source.key()));
    // The slash in the search key matters: A/D-1 sorts between A/D and A/D/, and starting at A/D
    // would stop the loop there.
    for (auto it = state.entries.lower_bound(std::string(source.key()) + "/");
         it != state.entries.end() && Below(it->first, source.key());) {
        moved.emplace_back(std::string(target.key()) + it->first.substr(source.key().size()),
                           it->second);
        it = state.entries.erase(it);
    }
    for (auto& [name, moving] : moved) state.entries.emplace(name, std::move(moving));
    node->changed = Now();
    const std::string_view oldPath = source.key();
    const std::string_view newPath = target.key();
    // Only MemoryReadlink reads these paths; reads and writes go through the node and would work
    // without the update.
    for (auto& [fd, description] : state.handles) {
        std::string& opened = description->path;
        if (opened == oldPath || (opened.size() > oldPath.size() && opened[oldPath.size()] == '/' &&
                                  opened.compare(0, oldPath.size(), oldPath) == 0))
            opened = std::string(newPath) + opened.substr(oldPath.size());
    }
    return 0;
}

int MemoryLink(const char* from, const char* to) {
    std::unique_lock<std::mutex> hold(Lock());
    Place source = Locate(from), target = Locate(to);
    if (!source.inside && !target.inside) {
        hold.unlock();
        return ::link(from, to);
    }
    if (!source.inside || !target.inside || source.mount != target.mount) return Fail(EXDEV);
    int error;
    auto node = Find(source, error);
    if (!node) return Fail(error);
    // Hard links to directories are refused, so each directory has one place in the tree.
    if (node->directory) return Fail(EPERM);
    error = CheckWay(target);
    if (error != 0) return Fail(error);
    if (State().entries.count(target.key())) return Fail(EEXIST);
    // The name is not taken, and a link cannot create a directory, so a trailing slash leaves
    // nothing to name.
    if (target.trailingSlash) return Fail(ENOENT);
    error = MayChangeParent(target.key());
    if (error != 0) return Fail(error);
    ++node->links;
    node->changed = Now();
    // Both entries now hold one node: bytes, mode and times are shared, and neither name is the
    // main one.
    State().entries.emplace(target.key(), node);
    return 0;
}

int MemoryMkdir(const char* path, mode_t mode) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return ::mkdir(path, mode);
    }
    int error = CheckWay(place);
    if (error != 0) return Fail(error);
    // The mount's root is an entry as well, so making it again gives EEXIST. A trailing slash is
    // accepted here.
    if (State().entries.count(place.key())) return Fail(EEXIST);
    error = MayChangeParent(place.key());
    if (error != 0) return Fail(error);
    State().entries.emplace(place.key(), NewNode(true, mode));
    ++State().entries.find(ParentOf(place.key()))->second->links;  // the new ".."
    return 0;
}

int MemoryFsync(int fd) {
    if (fd < MemoryHandleBase) return ::fsync(fd);
    std::lock_guard<std::mutex> hold(Lock());
    // There is nothing to flush; only the descriptor is checked.
    return Handle(fd) ? 0 : Fail(EBADF);
}

int MemoryFcntl(int fd, int command, int argument) {
    if (fd < MemoryHandleBase) return ::fcntl(fd, command, argument);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = Handle(fd);
    if (!description) return Fail(EBADF);
    switch (command) {
        case F_GETFL:
            return description->flags;
        case F_SETFL:
            // The access mode stays as it was at the open. O_APPEND and O_NONBLOCK are replaced,
            // not added to: an argument of 0 clears both.
            description->flags =
                (description->flags & O_ACCMODE) | (argument & (O_APPEND | O_NONBLOCK));
            return 0;
        case F_DUPFD:
        case F_DUPFD_CLOEXEC: {
            if (argument < 0) return Fail(EINVAL);
            const int copy = NewHandle(argument);
            // The copy points to the same description, so a seek or a lock through one descriptor
            // shows through the other.
            State().handles.emplace(copy, description);
            return copy;
        }
        default:
            return Fail(EINVAL);
    }
}

// Memory files take only write locks on the whole file, held by an open file description
// (F_OFD_SETLK); a test of any range (F_GETLK, F_OFD_GETLK) meets such a lock unless the
// description asking holds it itself by F_OFD_GETLK.
int MemoryLockCall(int fd, int command, struct flock* lock) {
    if (fd < MemoryHandleBase) return ::fcntl(fd, command, lock);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = Handle(fd);
    if (!description) return Fail(EBADF);
    Node& node = *description->node;
    // The description's address stands for the holder, so duplicates of one descriptor count as
    // the same holder and two opens of one file do not.
    const void* self = description.get();
    switch (command) {
        case F_GETLK:
        case F_OFD_GETLK: {
            const bool held =
                node.lockOwner != nullptr && (command == F_GETLK || node.lockOwner != self);
            // The lock is reported as the whole file: start 0 with length 0 means up to the end,
            // and pid -1 marks a lock held by a description, not by a process.
            if (held) {
                lock->l_type = F_WRLCK;
                lock->l_whence = SEEK_SET;
                lock->l_start = 0;
                lock->l_len = 0;
                lock->l_pid = -1;
            } else {
                lock->l_type = F_UNLCK;
            }
            return 0;
        }
        case F_OFD_SETLK:
            if (lock->l_type == F_UNLCK) {
                // Unlocking without holding the lock succeeds and leaves another holder's lock in
                // place.
                if (node.lockOwner == self) node.lockOwner = nullptr;
                return 0;
            }
            if (lock->l_type != F_WRLCK || lock->l_whence != SEEK_SET || lock->l_start != 0 ||
                lock->l_len != 0)
                return Fail(EINVAL);
            // A write lock needs a descriptor that can write, as on the host.
            if ((description->flags & O_ACCMODE) == O_RDONLY) return Fail(EBADF);
            // Fails at once instead of waiting. The holder itself may ask again and succeeds.
            if (node.lockOwner != nullptr && node.lockOwner != self) return Fail(EAGAIN);
            node.lockOwner = self;
            return 0;
        default:
            return Fail(EINVAL);
    }
}

int MemoryFchmod(int fd, mode_t mode) {
    if (fd < MemoryHandleBase) return ::fchmod(fd, mode);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = Handle(fd);
    if (!description) return Fail(EBADF);
    // The umask plays no part here; it applies when a node is created.
    description->node->mode = mode & 07777;
    description->node->changed = Now();
    return 0;
}

int MemoryFchown(int fd, uid_t owner, gid_t group) {
    if (fd < MemoryHandleBase) return ::fchown(fd, owner, group);
    std::lock_guard<std::mutex> hold(Lock());
    auto description = Handle(fd);
    if (!description) return Fail(EBADF);
    Node& node = *description->node;
    const bool root = IsRoot();
    // An id of -1 means leave as it is.
    const bool ownerKept = owner == static_cast<uid_t>(-1) || owner == node.owner;
    const bool groupAllowed =
        group == static_cast<gid_t>(-1) || group == node.group || group == State().group;
    // Without root the owner must stay the same, and the group may become only the effective group
    // or the one it already is.
    if (!root && (!ownerKept || !groupAllowed)) return Fail(EPERM);
    if (owner != static_cast<uid_t>(-1)) node.owner = owner;
    if (group != static_cast<gid_t>(-1)) node.group = group;
    // A change of owner or group clears the set-user and set-group bits of a file.
    node.mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    node.changed = Now();
    return 0;
}

int MemoryStatvfs(const char* path, struct statvfs* info) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return ::statvfs(path, info);
    }
    int error;
    // The figures are the same for every path, but the path must exist.
    if (!Find(place, error)) return Fail(error);
    *info = {};
    info->f_bsize = info->f_frsize = PageSize;
    info->f_blocks = info->f_bfree = info->f_bavail = FreeBlocks;
    info->f_files = info->f_ffree = info->f_favail = FreeBlocks;
    info->f_namemax = NAME_MAX;
    return 0;
}

int MemoryList(const char* path, std::vector<std::string>& names) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        // Taken from the host's table, because listing is not a single system call that could be
        // called directly.
        return HostCallsOfTheHost().list(path, names);
    }
    names.clear();
    int error;
    auto node = Find(place, error);
    if (!node) return Fail(error);
    if (!node->directory) return Fail(ENOTDIR);
    if (!Permitted(*node, R_OK)) return Fail(EACCES);
    names.reserve(16);
    names.emplace_back(".");
    names.emplace_back("..");
    const MemoryState& state = State();
    // A view into place.path. It stays right after the Append below, which writes only behind it.
    const std::string_view directory = place.key();
    // Below a directory "A" come "A/..." together, but "A-B" may sort between "A" and "A/".
    if (!place.Append("/")) return Fail(ENAMETOOLONG);
    const size_t start = directory.size() + 1;
    // Starts right behind the directory's own key and ends at the first key that is not below it.
    // The range holds the whole subtree, not just one level.
    for (auto it = state.entries.lower_bound(place.key());
         it != state.entries.end() && Below(it->first, directory); ++it) {
        const std::string_view name = std::string_view(it->first).substr(start);
        // A slash in the rest means a deeper entry: from A/DIR, SUB/X is passed over, while SUB
        // has an entry of its own.
        if (name.find('/') == std::string_view::npos) names.emplace_back(name);
    }
    return 0;
}

// The entries of a directory are in byte order of their names: the first match is the least.
int MemoryFindIgnoringCase(const char* path, const std::string& name, std::string& found) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return HostCallsOfTheHost().findIgnoringCase(path, name, found);
    }
    // Cleared before the checks, so the caller gets \"\" both on failure and when no name matches.
    found.clear();
    int error;
    auto node = Find(place, error);
    if (!node) return Fail(error);
    if (!node->directory) return Fail(ENOTDIR);
    if (!Permitted(*node, R_OK)) return Fail(EACCES);
    // These two are not stored as entries, so they are answered here.
    if (name == "." || name == "..") {
        found = name;
        return 0;
    }
    const std::string_view directory = place.key();
    if (!place.Append("/")) return Fail(ENAMETOOLONG);
    const size_t start = directory.size() + 1;
    const Entries& entries = State().entries;
    // Upper case sorts before lower case: every variant of the name lies between its upper-case
    // form and its lower-case form, so only the entries between the two are compared.
    const size_t directoryEnd = place.length;
    // No entry can have such a name; that counts as not found, not as an error.
    if (name.find('/') != std::string::npos || !place.Append(name)) return 0;
    // For Read.me the range runs from READ.ME to read.me. Other names such as Reading also fall
    // into it, so each entry is still compared.
    std::string lowest(place.key()), highest(place.key());
    // Starts behind the directory part, which has to match in its exact case.
    for (size_t i = directoryEnd; i < lowest.size(); ++i) {
        if (lowest[i] >= 'a' && lowest[i] <= 'z') lowest[i] = static_cast<char>(lowest[i] - 32);
        if (highest[i] >= 'A' && highest[i] <= 'Z') highest[i] = static_cast<char>(highest[i] + 32);
    }
    const KeyOrder before;
    // The condition is key <= highest, so the lower-case form itself is included.
    for (auto it = entries.lower_bound(lowest); it != entries.end() && !before(highest, it->first);
         ++it) {
        const std::string_view entry = std::string_view(it->first).substr(start);
        if (entry.find('/') == std::string_view::npos && EqualIgnoringAsciiCase(entry, name)) {
            found = entry;
            return 0;
        }
    }
    return 0;
}

char* MemoryRealpath(const char* path, char* resolved) {
    std::unique_lock<std::mutex> hold(Lock());
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return ::realpath(path, resolved);
    }
    int error;
    if (!Find(place, error)) {
        errno = error;
        return nullptr;
    }
    // Memory has no links, so the root followed by the normalized key is already the resolved
    // path.
    const std::string full = HostPathOf(place.key());
    // One byte of the caller's PATH_MAX buffer is needed for the terminating zero.
    if (full.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(resolved, full.data(), full.size());
    resolved[full.size()] = '\0';
    return resolved;
}

// /proc/self/fd/N of a memory descriptor leads to the path its file was opened by.
ssize_t MemoryReadlink(const char* path, char* target, size_t size) {
    std::unique_lock<std::mutex> hold(Lock());
    constexpr const char* own = "/proc/self/fd/";
    // Tested before Locate, since /proc is normally not below a mount. Numbers of host descriptors
    // fall through to the real link.
    if (std::strncmp(path, own, std::strlen(own)) == 0) {
        const int fd = std::atoi(path + std::strlen(own));
        if (fd >= MemoryHandleBase) {
            auto description = Handle(fd);
            if (!description) return Fail(ENOENT);
            const std::string opened = HostPathOf(description->path);
            // As with the host's readlink, a longer path is cut to `size`, no terminating zero is
            // written, and the length is returned.
            const size_t length = std::min(size, opened.size());
            std::memcpy(target, opened.data(), length);
            return static_cast<ssize_t>(length);
        }
    }
    Place place = Locate(path);
    if (!place.inside) {
        hold.unlock();
        return ::readlink(path, target, size);
    }
    int error;
    if (!Find(place, error)) return Fail(error);
    // The entry exists but is a file or a directory, and reading either as a link gives EINVAL.
    return Fail(EINVAL);
}

void MemoryAdviseSequential(int fd) {
    // Memory files have nothing to read ahead or write back, so these hints reach the host for its
    // own descriptors and do nothing otherwise.
    if (fd < MemoryHandleBase) HostCallsOfTheHost().adviseSequential(fd);
}

void MemoryStartWriteBack(int fd, off_t offset, off_t count) {
    if (fd < MemoryHandleBase) HostCallsOfTheHost().startWriteBack(fd, offset, count);
}

void MemoryWaitWriteBack(int fd) {
    if (fd < MemoryHandleBase) HostCallsOfTheHost().waitWriteBack(fd);
}

bool MemoryOpenForWritingElsewhere(const struct stat& info) {
    // Memory files live inside this process, so no other process can hold them open.
    if (info.st_dev == MemoryDeviceNumber) return false;
    return HostCallsOfTheHost().openForWritingElsewhere(info);
}

// Each entry decides by path or by descriptor number whether memory or the host answers, so this
// one table serves both kinds of file at once.
const HostFileCalls MemoryCalls = {
    .open = MemoryOpen,
    .close = MemoryClose,
    .read = MemoryRead,
    .write = MemoryWrite,
    .pread = MemoryPread,
    .pwrite = MemoryPwrite,
    .lseek = MemoryLseek,
    .fstat = MemoryFstat,
    .stat = MemoryStat,
    .lstat = MemoryLstat,
    .access = MemoryAccess,
    .unlink = MemoryUnlink,
    .rename = MemoryRename,
    .link = MemoryLink,
    .mkdir = MemoryMkdir,
    .fsync = MemoryFsync,
    .fcntl = MemoryFcntl,
    .lock = MemoryLockCall,
    .fchmod = MemoryFchmod,
    .fchown = MemoryFchown,
    .statvfs = MemoryStatvfs,
    .list = MemoryList,
    .findIgnoringCase = MemoryFindIgnoringCase,
    .realpath = MemoryRealpath,
    .readlink = MemoryReadlink,
    .adviseSequential = MemoryAdviseSequential,
    .startWriteBack = MemoryStartWriteBack,
    .waitWriteBack = MemoryWaitWriteBack,
    .openForWritingElsewhere = MemoryOpenForWritingElsewhere,
};

// Takes everything held out into `entries` and `handles` (for the caller to free) and puts the
// mounts back as they started: each root, and the files copied from the host.
void Reset(MemoryState& state, Entries& entries,
           std::map<int, std::shared_ptr<Description>>& handles) {
    // With the handles gone, descriptors from before the reset give EBADF.
    entries.swap(state.entries);
    handles.swap(state.handles);
    // Numbering starts afresh, so each reset gives the same mounts the same inode numbers.
    state.nextInode = 2;
    for (const Mount& mount : state.mounts) {
        auto root = std::make_shared<Node>();
        root->directory = true;
        root->mode = 0700;
        root->owner = state.user;
        root->group = state.group;
        root->inode = state.nextInode++;
        root->links = 2;
        root->modified = root->changed = Now();
        // The letter is the mount's position in the vector, which must agree with the letter
        // Locate derives from its index.
        const std::string key(1, static_cast<char>('A' + (&mount - state.mounts.data())));
        state.entries.emplace(key, std::move(root));
        for (const Mount::File& file : mount.copied) {
            auto node = std::make_shared<Node>();
            // The host's permission bits are taken as they are, without the umask.
            node->mode = file.info.st_mode & 07777;
            node->owner = file.info.st_uid;
            node->group = file.info.st_gid;
            node->inode = state.nextInode++;
            node->modified = file.info.st_mtim;
            node->changed = file.info.st_ctim;
            WriteNode(*node, file.bytes.data(), file.bytes.size(), 0);
            // WriteNode stamps the current time on a file with content, so the host's times have
            // to be put back after it.
            node->modified = file.info.st_mtim;
            node->changed = file.info.st_ctim;
            state.entries.emplace(key + "/" + file.name, std::move(node));
        }
    }
}

// Locate expects a root without a slash at its end: /tmp/m/ becomes /tmp/m. A lone \"/\" is kept.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

void UseMemoryFiles(const std::string& root) {
    {
        std::lock_guard<std::mutex> hold(Lock());
        Entries entries;
        std::map<int, std::shared_ptr<Description>> handles;
        MemoryState& state = State();
        // Mounts added earlier are dropped, so directories have to be copied in again after this
        // call.
        state.mounts.clear();
        state.mounts.push_back({WithoutTrailingSlash(root), {}});
        state.user = geteuid();
        state.group = getegid();
        // The umask can be read only by setting it, so it is set to 0 and put back at once.
        // Another thread creating a host file in between would get the 0.
        state.umask = ::umask(0);
        ::umask(state.umask);
        state.active = true;
        // Comes after the ids are set, because Reset gives the root nodes their owner and group
        // from them.
        Reset(state, entries, handles);
    }
    // The table is installed last, when the root exists and the state is ready to answer calls.
    UseHostFileCalls(&MemoryCalls);
}

bool CopyIntoMemory(const std::string& directory) {
    Mount mount{WithoutTrailingSlash(directory), {}};
    std::vector<std::string> names;
    // Reads through the host's own table, since the one in use is normally the memory table by
    // now.
    const HostFileCalls& host = HostCallsOfTheHost();
    if (host.list(mount.root.c_str(), names) != 0) return false;
    // The listing comes in no particular order; sorting makes the inode numbers independent of it.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Mount::File file{name, {}, {}};
        const std::string path = mount.root + "/" + name;
        // Subdirectories, links, \".\" and \"..\" are left out, and so is an entry that has
        // vanished since the listing.
        if (host.lstat(path.c_str(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) continue;
        const int fd = host.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) return false;
        file.bytes.resize(static_cast<size_t>(file.info.st_size));
        const ssize_t got = host.pread(fd, file.bytes.data(), file.bytes.size(), 0);
        host.close(fd);
        // A file that shrank after lstat gives fewer bytes. The whole copy then fails, and no
        // mount has been added yet.
        if (got != static_cast<ssize_t>(file.bytes.size())) return false;
        mount.copied.push_back(std::move(file));
    }
    std::lock_guard<std::mutex> hold(Lock());
    Entries entries;
    std::map<int, std::shared_ptr<Description>> handles;
    MemoryState& state = State();
    if (!state.active || state.mounts.size() >= 26) return false;  // a letter each
    state.mounts.push_back(std::move(mount));
    // Resets every mount, not just the new one: files written so far are lost and memory
    // descriptors become invalid, so add directories before using any.
    Reset(state, entries, handles);
    return true;
}

void ClearMemoryFiles() {
    std::lock_guard<std::mutex> hold(Lock());
    Entries entries;
    std::map<int, std::shared_ptr<Description>> handles;
    // The mounts stay and return to their starting contents. Without memory files in use this does
    // nothing.
    if (State().active) Reset(State(), entries, handles);
}

void StopMemoryFiles() {
    // The host's table goes in first, so that new calls through the table no longer reach the
    // state being emptied.
    UseHostFileCalls(nullptr);
    std::lock_guard<std::mutex> hold(Lock());
    Entries entries;
    std::map<int, std::shared_ptr<Description>> handles;
    MemoryState& state = State();
    // A memory call already under way and waiting for the lock then finds no mount, and its path
    // goes to the host.
    state.active = false;
    state.mounts.clear();
    entries.swap(state.entries);
    handles.swap(state.handles);
}

// Hands out the table without installing it; until UseMemoryFiles has run, its path calls pass on
// to the host.
const HostFileCalls& MemoryFileCalls() {
    return MemoryCalls;
}
