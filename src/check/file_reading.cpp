// Whole files and runs of records read through the platform's read-only services.
#include <algorithm>

#include "check/check.h"

namespace {
// 4 << 20 is 4,194,304 bytes, the most a single read asks for; it fits easily in the 32-bit count
// that DosReadAt takes.
constexpr int64_t BlockBytes = 4 << 20;
}

int16_t ReadWholeFile(const std::string& hostPath, std::vector<uint8_t>& bytes) {
    bytes.clear();
    DosHandle handle;
    int16_t code = OpenFileForReading(hostPath, handle);
    if (code != DosOk) return code;
    int64_t length = DosFileSize(handle, code);
    // A negative length skips the reading, and the caller gets whatever the size call left in
    // `code`. An empty file skips the loop too and gives an empty vector.
    if (length >= 0) {
        bytes.resize(static_cast<size_t>(length));
        int64_t done = 0;
        while (done < length) {
            uint32_t want = static_cast<uint32_t>(std::min<int64_t>(BlockBytes, length - done));
            uint32_t got = 0;
            code = DosReadAt(handle, done, bytes.data() + done, want, got);
            // Leaves the loop rather than the function, so that the handle is still closed.
            // `bytes` keeps its full size here, with zeros where nothing was read, so a caller
            // must look at the code first.
            if (code != DosOk) break;
            if (got == 0) {
                // The file shrank while it was read: what was there is what is checked.
                bytes.resize(static_cast<size_t>(done));
                break;
            }
            done += got;
        }
    }
    DosClose(handle);
    return code;
}

std::string DosErrorText(int16_t code) {
    switch (code) {
        case DosFileNotFound:
            return "file not found";
        case DosPathNotFound:
            return "path not found";
        case DosTooManyOpenFiles:
            return "too many open files";
        case DosAccessDenied:
            return "access denied (or not a regular file)";
        case DosNotEnoughMemory:
            return "not enough memory";
        case DosInvalidDrive:
            return "no such drive";
        case DosReadFault:
            return "read error";
        default:
            return "DOS error " + std::to_string(code);
    }
}

// recordLength must be above zero, as it is a divisor here and in Next. A file of 1,050 bytes with
// records of 100 gets a block of 10 records, 1,000 bytes; a file shorter than one record still
// gets room for one. Next doesn't close the handle at the end.
RecordReader::RecordReader(DosHandle handle, int64_t length, int32_t recordLength)
    : handle_(handle), length_(length), recordLength_(recordLength) {
    // A block of at most the file's whole records, so that a small file takes little memory.
    const int64_t perBlock =
        std::max<int64_t>(1, std::min<int64_t>(BlockBytes, length) / recordLength);
    block_.resize(static_cast<size_t>(perBlock * recordLength));
}

bool RecordReader::Next(const uint8_t*& records, int32_t& count) {
    // Drops an incomplete last record: 1,050 bytes in records of 100 give 1,000, and the last 50
    // are not handed out.
    const int64_t whole = length_ / recordLength_ * recordLength_;
    if (offset_ >= whole) return false;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(block_.size()), whole - offset_);
    int64_t done = 0;
    while (done < want) {
        uint32_t got = 0;
        error = DosReadAt(handle_, offset_ + done, block_.data() + done,
                          static_cast<uint32_t>(want - done), got);
        if (error != DosOk) return false;
        if (got == 0) {
            error = DosReadFault;  // shorter than it was when its size was taken
            return false;
        }
        done += got;
    }
    // Moves on only after the full run has arrived, so a failed call leaves the position where it
    // was.
    offset_ += want;
    // The caller gets a pointer into the reader's own block, which the next call overwrites.
    records = block_.data();
    count = static_cast<int32_t>(want / recordLength_);
    return true;
}
