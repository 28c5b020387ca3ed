// The entries of an index file by its path.
#include "support/index_reader.h"

std::vector<IndexEntryImage> ReadIndexEntries(const std::string& hostPath, int keyLength,
                                              bool zeroTerminated) {
    IndexImage image;
    std::string error;
    if (!ReadIndexImage(hostPath, keyLength, zeroTerminated, image, error)) return {};
    return ReadIndexEntries(image);
}
