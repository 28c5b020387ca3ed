// The check's own reading of files (private to src/check): whole files and runs of records,
// read-only through the platform, and the DOS error codes in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"

// Reads the whole file; a DOS code (0 when read).
int16_t ReadWholeFile(const std::string& hostPath, std::vector<uint8_t>& bytes);
// "file not found", "access denied", ... for a DOS code.
std::string DosErrorText(int16_t code);

// Reads a file from start to end in large blocks of whole records.
class RecordReader {
  public:
    RecordReader(DosHandle handle, int64_t length, int32_t recordLength);
    // The next run of whole records (at least one, as many as fit a block); false at the end
    // or on a read error (then `error` is set).
    bool Next(const uint8_t*& records, int32_t& count);
    int16_t error = 0;

  private:
    DosHandle handle_;
    int64_t length_, offset_ = 0;
    int32_t recordLength_;
    std::vector<uint8_t> block_;
};
