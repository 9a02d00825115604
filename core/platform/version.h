#pragma once

namespace kxr {

// The project's version ("1.1") and where the build came from: `git describe` of the source
// tree when it was built ("e192085-dirty"), or "unknown" outside a git checkout.
extern const char* const kVersion;
extern const char* const kSourceDescription;

}  // namespace kxr
