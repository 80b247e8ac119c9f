#pragma once
// App-wide notifications from the code that changes study data to the screens that summarise it.
//
// One broadcast channel per event type, created on first use. Publishing returns at once; the event
// reaches the listeners subscribed at that moment later on the main loop, in subscription order, each
// once. Nobody listening: the event is dropped. A late subscriber gets no replay. A screen keeps the
// Subscription while it is shown; dropping it ends the delivery.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/observable.h"

namespace vokra {

struct NewWrongWordEvent {
  std::string wordId;
};
struct TodayStudyPlanFinishedEvent {};
struct DictDownloadCompletedEvent {};
struct TodayStudyListChangedEvent {
  static const TodayStudyListChangedEvent instance;
};
struct LearningDictChangedEvent {
  static const LearningDictChangedEvent instance;
};
// The word's id, or none when several words changed at once.
struct WordMasteredEvent {
  std::optional<std::string> wordId;
};
struct WordUnMasteredEvent {
  std::optional<std::string> wordId;
};
struct WordDeletedFromWordListEvent {
  std::string wordId;
};
struct DictWordsChangedEvent {};

namespace detail {
// The type-free part of a channel: listener ids, and delivery through the main loop.
class EventChannelCore {
 public:
  using Deliver = std::function<void(const void* event)>;
  engine::Subscription listen(Deliver deliver);
  void publish(std::shared_ptr<const void> event);
  size_t listenerCount() const;

  struct State;

 private:
  std::shared_ptr<State> _state = makeState();
  static std::shared_ptr<State> makeState();
};

template <typename E>
class EventChannel {
 public:
  static EventChannel& get() {
    static EventChannel channel;
    return channel;
  }
  engine::Subscription listen(std::function<void(const E&)> fn) {
    return _core.listen([fn = std::move(fn)](const void* e) { fn(*static_cast<const E*>(e)); });
  }
  void publish(E event) { _core.publish(std::make_shared<const E>(std::move(event))); }
  // Hands on the one shared instance of an event without payload.
  void publishInstance(const E& instance) { _core.publish(std::shared_ptr<const void>(&instance, [](const void*) {})); }
  size_t listenerCount() const { return _core.listenerCount(); }

 private:
  EventChannelCore _core;
};
}  // namespace detail

class EventBus {
 public:
  template <typename E>
  using Listener = std::function<void(const E&)>;

  static void publishNewWrongWord(NewWrongWordEvent event);
  static engine::Subscription onNewWrongWord(Listener<NewWrongWordEvent> fn);

  static void publishTodayStudyPlanFinished(TodayStudyPlanFinishedEvent event = {});
  static engine::Subscription onTodayStudyPlanFinished(Listener<TodayStudyPlanFinishedEvent> fn);

  static void publishDictDownloadCompleted(DictDownloadCompletedEvent event = {});
  static engine::Subscription onDictDownloadCompleted(Listener<DictDownloadCompletedEvent> fn);

  static void publishTodayStudyListChanged();
  static engine::Subscription onTodayStudyListChanged(Listener<TodayStudyListChangedEvent> fn);

  static void publishLearningDictChanged();
  static engine::Subscription onLearningDictChanged(Listener<LearningDictChangedEvent> fn);

  static void publishWordMastered(WordMasteredEvent event);
  static engine::Subscription onWordMastered(Listener<WordMasteredEvent> fn);

  static void publishWordUnMastered(WordUnMasteredEvent event);
  static engine::Subscription onWordUnMastered(Listener<WordUnMasteredEvent> fn);

  static void publishWordDeletedFromWordList(WordDeletedFromWordListEvent event);
  static engine::Subscription onWordDeletedFromWordList(Listener<WordDeletedFromWordListEvent> fn);

  static void publishDictWordsChanged(DictWordsChangedEvent event = {});
  static engine::Subscription onDictWordsChanged(Listener<DictWordsChangedEvent> fn);
};

}  // namespace vokra
