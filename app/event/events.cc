/*
 * Queues each published event with the ids of its current listeners and delivers it later from a
 * GLib main context. The EventBus methods pick a channel by event type, and the type-free core
 * keeps one State per channel, shared by subscriptions, publishers and the pending drain. The
 * first publish schedules a drain; further ones before it runs join the same queue. Nothing here
 * locks, so subscribing, publishing and draining must happen on one thread.
 */
#include "app/event/events.h"

#include <glib.h>

#include <deque>
#include <map>
#include <vector>

namespace vokra {

// Static storage matters: publishInstance queues the bare address with a deleter that does
// nothing.
const TodayStudyListChangedEvent TodayStudyListChangedEvent::instance{};
const LearningDictChangedEvent LearningDictChangedEvent::instance{};

namespace detail {

struct EventChannelCore::State {
  struct Pending {
    std::shared_ptr<const void> event;
    std::vector<int> recipients;  // the listeners subscribed when it was published
  };
  // Ids only grow and are not reused, so a queued id can't reach a later subscriber.
  int nextId = 0;
  // Ordered by id, which makes iteration follow subscription order.
  std::map<int, Deliver> listeners;
  std::deque<Pending> queue;
  bool drainScheduled = false;
};

std::shared_ptr<EventChannelCore::State> EventChannelCore::makeState() { return std::make_shared<State>(); }

// The subscription holds the state weakly, so ending it after the channel is gone does nothing.
engine::Subscription EventChannelCore::listen(Deliver deliver) {
  const int id = _state->nextId++;
  _state->listeners.emplace(id, std::move(deliver));
  std::weak_ptr<State> weak = _state;
  return engine::Subscription([weak, id] {
    if (auto s = weak.lock()) s->listeners.erase(id);
  });
}

size_t EventChannelCore::listenerCount() const { return _state->listeners.size(); }

namespace {
// Delivers the queued events in publishing order; listeners may publish or unsubscribe meanwhile.
gboolean drain(gpointer data) {
  // Own reference, keeping the state alive while listeners run.
  auto state = *static_cast<std::shared_ptr<EventChannelCore::State>*>(data);
  // Cleared before delivery so that an event published by a listener schedules a new drain instead
  // of waiting in the queue unserved.
  state->drainScheduled = false;
  // Moving the queue out lets listeners publish without disturbing this loop; their events go into
  // the next batch.
  auto batch = std::exchange(state->queue, {});
  for (auto& pending : batch) {
    for (int id : pending.recipients) {
      // Looked up afresh for each delivery: with recipients 0, 1 and 2, if 0 unsubscribes 1, then
      // 1 is skipped and 2 still gets the event.
      auto it = state->listeners.find(id);
      if (it == state->listeners.end()) continue;
      // A copy, because a listener may drop its own subscription and erase the stored function
      // while it runs.
      auto deliver = it->second;
      deliver(pending.event.get());
    }
  }
  return G_SOURCE_REMOVE;
}
void freeState(gpointer data) { delete static_cast<std::shared_ptr<EventChannelCore::State>*>(data); }
}  // namespace

void EventChannelCore::publish(std::shared_ptr<const void> event) {
  if (_state->listeners.empty()) return;
  State::Pending pending{std::move(event), {}};
  for (const auto& [id, _] : _state->listeners) pending.recipients.push_back(id);
  _state->queue.push_back(std::move(pending));
  if (_state->drainScheduled) return;
  _state->drainScheduled = true;
  GSource* source = g_idle_source_new();
  // Raises the source above the default idle priority, so delivery doesn't wait behind ordinary
  // idle work.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The source owns this heap-allocated reference; freeState releases it when the source is
  // destroyed.
  g_source_set_callback(source, drain, new std::shared_ptr<State>(_state), freeState);
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(source, context);
  g_main_context_unref(context);
  // The context holds its own reference after attaching, so the local one can go.
  g_source_unref(source);
}

}  // namespace detail

namespace {
template <typename E>
void publish(E event) {
  detail::EventChannel<E>::get().publish(std::move(event));
}
template <typename E>
engine::Subscription subscribe(EventBus::Listener<E> fn) {
  return detail::EventChannel<E>::get().listen(std::move(fn));
}
}  // namespace

void EventBus::publishNewWrongWord(NewWrongWordEvent e) { publish(std::move(e)); }
engine::Subscription EventBus::onNewWrongWord(Listener<NewWrongWordEvent> fn) { return subscribe(std::move(fn)); }

void EventBus::publishTodayStudyPlanFinished(TodayStudyPlanFinishedEvent e) { publish(e); }
engine::Subscription EventBus::onTodayStudyPlanFinished(Listener<TodayStudyPlanFinishedEvent> fn) {
  return subscribe(std::move(fn));
}

void EventBus::publishDictDownloadCompleted(DictDownloadCompletedEvent e) { publish(e); }
engine::Subscription EventBus::onDictDownloadCompleted(Listener<DictDownloadCompletedEvent> fn) {
  return subscribe(std::move(fn));
}

void EventBus::publishTodayStudyListChanged() {
  detail::EventChannel<TodayStudyListChangedEvent>::get().publishInstance(TodayStudyListChangedEvent::instance);
}
engine::Subscription EventBus::onTodayStudyListChanged(Listener<TodayStudyListChangedEvent> fn) {
  return subscribe(std::move(fn));
}

void EventBus::publishLearningDictChanged() {
  detail::EventChannel<LearningDictChangedEvent>::get().publishInstance(LearningDictChangedEvent::instance);
}
engine::Subscription EventBus::onLearningDictChanged(Listener<LearningDictChangedEvent> fn) {
  return subscribe(std::move(fn));
}

void EventBus::publishWordMastered(WordMasteredEvent e) { publish(std::move(e)); }
engine::Subscription EventBus::onWordMastered(Listener<WordMasteredEvent> fn) { return subscribe(std::move(fn)); }

void EventBus::publishWordUnMastered(WordUnMasteredEvent e) { publish(std::move(e)); }
engine::Subscription EventBus::onWordUnMastered(Listener<WordUnMasteredEvent> fn) { return subscribe(std::move(fn)); }

void EventBus::publishWordDeletedFromWordList(WordDeletedFromWordListEvent e) { publish(std::move(e)); }
engine::Subscription EventBus::onWordDeletedFromWordList(Listener<WordDeletedFromWordListEvent> fn) {
  return subscribe(std::move(fn));
}

void EventBus::publishDictWordsChanged(DictWordsChangedEvent e) { publish(e); }
engine::Subscription EventBus::onDictWordsChanged(Listener<DictWordsChangedEvent> fn) {
  return subscribe(std::move(fn));
}

}  // namespace vokra
