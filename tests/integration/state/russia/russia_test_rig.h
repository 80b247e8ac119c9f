/*
 * Builds a duel page state whose ports write into plain fields of the rig, so a test drives the
 * state and then reads what was spoken, asked or left. A leave dialog stays unanswered until the
 * test calls pendingAnswer.
 */
#pragma once
// One undersea duel state with recording ports, its own socket client and a fake clock; the ledger
// and the new-words book are the test's.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/russia/russia_page_state.h"
#include "tests/integration/state/game_test_rig.h"

namespace vokra::test {

using DuelToasts = GameToasts;

struct DuelRig : GameRig<RussiaPageState> {
  DuelRig(const std::string& url, const std::string& user, bool online, CurrencyLedger& ledger,
          std::function<void(const std::string&)> addRawWord = {})
      : GameRig(url, user, online) {
    DuelPorts ports;
    recordSoundsAndCloses(ports);
    ports.speak = [this](const std::string& t) { spoken.push_back(t); };
    ports.stopSpeech = [this] { ++speechStops; };
    // The word is recorded first; the test's callback is skipped when empty, since calling an
    // empty std::function throws.
    ports.addRawWord = [this, addRawWord](const std::string& s) {
      rawWords.push_back(s);
      if (addRawWord) addRawWord(s);
    };
    ports.confirmLeave = [this](const LeaveDialogTexts& t, std::function<void(bool)> answer) {
      dialogs.push_back(t);
      pendingAnswer = std::move(answer);
    };
    ports.goHomeGameTab = [this] { ++homes; };
    // The ports capture this, so the rig must stay where it was built.
    open(std::make_unique<RussiaPageState>(*client, scheduler, ledger, random(), ports));
  }

  // Points into the state's own list; null when no unpopped bubble matches.
  const BubbleItem* bubble(bool correct) const {
    for (const auto& b : state->bubbles)
      if (b.isCorrect == correct && !b.popped) return &b;
    return nullptr;
  }

  int speechStops = 0, homes = 0;
  std::vector<std::string> spoken, rawWords;
  std::vector<LeaveDialogTexts> dialogs;
  std::function<void(bool)> pendingAnswer;
};

}  // namespace vokra::test
