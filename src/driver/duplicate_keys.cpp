// The handling of a key that an index refusing duplicates rejected.
#include "driver/rebuild.h"

// This build's indexes all accept duplicate keys, so no key is ever refused here; the
// duplicate-key window takes over this function.
void HandleDuplicate(int16_t, int16_t, KeyText&) {}
