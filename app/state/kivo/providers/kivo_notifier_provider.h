#pragma once
// The holder that gives screens the session engine: the first watcher creates it and runs build(); when
// the last watcher lets go, it is disposed (the end of the session) and the next watch starts a new
// session with the initial state.

#include <functional>
#include <memory>

#include "app/state/kivo/providers/kivo_notifier.h"

namespace vokra {

class KivoNotifierProvider {
 public:
  static constexpr const char* kName = "kivoNotifierProvider";
  using Factory = std::function<std::shared_ptr<KivoNotifier>()>;

  explicit KivoNotifierProvider(Factory make) : _make(std::move(make)) {}

  // One watcher's hold on the engine.
  class Watch {
   public:
    Watch() = default;
    KivoNotifier& operator*() const { return *_entry->notifier; }
    KivoNotifier* operator->() const { return _entry->notifier.get(); }
    std::shared_ptr<KivoNotifier> notifier() const { return _entry ? _entry->notifier : nullptr; }
    void reset() { _entry.reset(); }

   private:
    friend class KivoNotifierProvider;
    struct Entry {
      std::shared_ptr<KivoNotifier> notifier;
      ~Entry() { notifier->dispose(); }
    };
    explicit Watch(std::shared_ptr<Entry> entry) : _entry(std::move(entry)) {}
    std::shared_ptr<Entry> _entry;
  };

  Watch watch() {
    auto entry = _current.lock();
    if (!entry) {
      entry = std::make_shared<Watch::Entry>();
      entry->notifier = _make();
      entry->notifier->build();
      _current = entry;
    }
    return Watch(entry);
  }
  bool active() const { return !_current.expired(); }

  // The app's provider: an engine over the process's step engine, router, toasts, audio and recogniser.
  static KivoNotifierProvider& instance();

 private:
  Factory _make;
  std::weak_ptr<Watch::Entry> _current;
};

}  // namespace vokra
