#pragma once
// A handwriting board's state and canvas input over a recognizer the test answers by hand and a fake
// clock; every owner callback is written into `events`.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/handwriting/handwriting_board_state.h"
#include "app/state/handwriting/handwriting_canvas_state.h"
#include "app/util/logger.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/manual_recognizer.h"

namespace vokra::test {

class HandwritingFixture : public testing::Test {
 protected:
  // A board of `cells` cells on an area of `width` × `height` (laid out unless `width` is 0).
  void make(int cells, bool dictation, double width = 400, double height = 200) {
    HandwritingBoardConfig config{.language = cells > 1 ? "zh-Hani" : "en-US",
                                  .chineseDictation = dictation,
                                  .cellCount = cells,
                                  .showCloseButton = false,
                                  .compact = true};
    HandwritingBoardCallbacks cb;
    cb.recognized = [this](const std::string& t) { events.push_back("recognized:" + t); };
    cb.previewChanged = [this](const std::string& t) { events.push_back("preview:" + t); };
    cb.writingStarted = [this] { events.push_back("started"); };
    cb.initialText = [this] { return ownerText; };
    cb.undone = [this] { events.push_back("undone"); };
    cb.cleared = [this] { events.push_back("cleared"); };
    cb.recognitionFailed = [this] { events.push_back("failed"); };
    board = std::make_unique<HandwritingBoardState>(config, cb, recognizer, scheduler, logger);
    canvas = std::make_unique<HandwritingCanvasState>(*board, scheduler, logger);
    if (width > 0) canvas->layout(width, height);
    logSub = logger.listen([this](const LogEntry& e) { logs.push_back(e.message); });
  }
  // A pen-down at (x, y), a move 20 to the right and 10 down, and the pen-up.
  void stroke(double x, double y, int pointer = 1) {
    canvas->pointerDown(pointer, {x, y}, 1000);
    canvas->pointerMove(pointer, {x + 10, y + 5}, {10, 5}, 1010);
    canvas->pointerMove(pointer, {x + 20, y + 10}, {10, 5}, 1020);
    canvas->pointerUp(pointer);
  }
  std::vector<std::string> take() { return std::exchange(events, {}); }
  bool logged(const std::string& prefix) const {
    for (const auto& l : logs)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  ManualRecognizer recognizer;
  FakeScheduler scheduler;
  Logger logger{false};
  std::unique_ptr<HandwritingBoardState> board;
  std::unique_ptr<HandwritingCanvasState> canvas;
  std::vector<std::string> events;
  std::vector<std::string> logs;
  std::string ownerText;
  engine::Subscription logSub;
};

}  // namespace vokra::test
