// Temporary directories for tests.
#include "support/temp_dir.h"

#include <stdlib.h>

#include <system_error>

// Creates a uniquely named directory and removes its whole tree on destruction.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvfix-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken rights off the directory itself; without them its entries could not be
    // removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}
