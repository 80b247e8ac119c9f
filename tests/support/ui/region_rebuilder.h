#pragma once
// Rebuilds a study-page region after each change of the session state, once per turn of the loop, as
// the page frame does; for tests that host a region without the frame.

#include <glibmm/main.h>

#include <functional>
#include <memory>

#include "app/page/kivo/kivo_page_regions.h"
#include "app/state/kivo/providers/kivo_notifier.h"

namespace vokra::test {

class RegionRebuilder {
 public:
  RegionRebuilder() = default;
  // `region` is asked at the time of the rebuild; null skips it.
  RegionRebuilder(KivoNotifier& notifier, std::function<KivoPageRegion*()> region) {
    // Held weakly: a rebuild still queued when this rebuilder goes (and its notifier with it) does nothing.
    std::weak_ptr<bool> alive = _queued;
    _watch = notifier.listen([alive, region = std::move(region), &notifier](const KivoState&) {
      auto queued = alive.lock();
      if (!queued || *queued) return;
      *queued = true;
      Glib::signal_idle().connect_once([alive, region, &notifier] {
        auto flag = alive.lock();
        if (!flag) return;
        *flag = false;
        if (auto* r = region()) r->rebuild(notifier.state());
      });
    });
  }
  void reset() {
    _watch.reset();
    _queued = std::make_shared<bool>(false);
  }

 private:
  std::shared_ptr<bool> _queued = std::make_shared<bool>(false);
  engine::Subscription _watch;
};

}  // namespace vokra::test
