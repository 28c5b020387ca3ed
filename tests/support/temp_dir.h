// A temporary host directory for a test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The drive map that makes this directory drive C:.
    std::string DriveMap() const { return "C=" + path_.string(); }

  private:
    std::filesystem::path path_;
};
