#pragma once
// Placeholder; the virtual board is being built.
namespace kxr::sim {
struct PackConfig {};
class VirtualBoard {};
}  // namespace kxr::sim
