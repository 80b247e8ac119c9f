#pragma once
// Rebuilds a study-page region after each change of the session state, once per turn of the loop, as
// the page frame does; for tests that host a region without the frame.

#include <glibmm/main.h>

#include <functional>
#include <memory>

#include "app/page/kivo/kivo_page_regions.h"
#include "app/page/kivo/providers/kivo_notifier.h"

namespace vokra::test {

class RegionRebuilder {
 public:
  RegionRebuilder() = default;
  // `region` is asked at the time of the rebuild; null skips it.
  RegionRebuilder(KivoNotifier& notifier, std::function<KivoPageRegion*()> region) {
    auto queued = _queued;
    _watch = notifier.listen([queued, region = std::move(region), &notifier](const KivoState&) {
      if (*queued) return;
      *queued = true;
      Glib::signal_idle().connect_once([queued, region, &notifier] {
        *queued = false;
        if (auto* r = region()) r->rebuild(notifier.state());
      });
    });
  }
  void reset() { _watch.reset(); }

 private:
  std::shared_ptr<bool> _queued = std::make_shared<bool>(false);
  engine::Subscription _watch;
};

}  // namespace vokra::test
