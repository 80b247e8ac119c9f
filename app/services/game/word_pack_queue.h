#pragma once
// The buffer between the server's word packs and a game that consumes words strictly by position.
//
// A pack is a start position and a list of entries; entry i is the word at position start + i. The
// queue holds the pack in use and at most one following pack, says which pack to ask for next (once the
// shown word is among the last 8 of the pack in use and nothing is buffered), and never asks for the
// same start twice until it arrives or is forgotten. Entries stay JSON; it does no I/O.

#include <optional>

#include <nlohmann/json.hpp>

namespace vokra {

class WordPackQueue {
 public:
  // How close to the end of the pack in use the following pack is asked for.
  static constexpr int kRefillThreshold = 8;

  // The entry at `position`, or none when it is not loaded. Reaching the buffered pack promotes it.
  std::optional<nlohmann::json> wordAt(int position);
  // The start of the pack to ask for now, or none when no request is needed (or it was already made).
  std::optional<int> packRequestFor(int position);
  // Stores a delivered pack: after the pack in use it is buffered, otherwise it replaces it.
  void accept(int start, nlohmann::json entries);
  void reset();
  // Lets the outstanding start be asked for again (after a reconnect).
  void forgetRequested() { _requestedStart = -1; }
  // For a request the game sends on its own (game start, reconnect).
  void setRequestedStart(int start) { _requestedStart = start; }

  int currentStart() const { return _currentStart; }
  int nextStart() const { return _nextStart; }
  int requestedStart() const { return _requestedStart; }
  const nlohmann::json& currentPack() const { return _currentPack; }
  const nlohmann::json& nextPack() const { return _nextPack; }

 private:
  std::optional<int> markRequested(int start);
  int currentSize() const { return static_cast<int>(_currentPack.size()); }

  nlohmann::json _currentPack = nlohmann::json::array();
  int _currentStart = 0;
  nlohmann::json _nextPack = nlohmann::json::array();
  int _nextStart = 0;
  int _requestedStart = -1;
};

}  // namespace vokra
