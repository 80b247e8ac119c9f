#pragma once
// Tells the answer of the latest load from answers of loads it superseded: each load takes a token,
// and only the newest token is current when its answer arrives.

#include <cstdint>

namespace vokra {

class LoadGeneration {
 public:
  using Token = std::uint64_t;
  // Starts a load; every earlier token stops being current.
  Token next() { return ++_latest; }
  bool isCurrent(Token token) const { return token == _latest; }
  // No load in flight is current any more (the screen went, or the filter was reset).
  void invalidate() { ++_latest; }

 private:
  Token _latest = 0;
};

}  // namespace vokra
