#pragma once
// The picture search page's state ("/pic_search"): the word it adds a picture to, how many pictures
// the word has (read once, when the argument first arrives) and the hint that count gives, and the
// image-search address for the word's spelling. Toolkit-free; the page redraws on `listen`.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/pic_search/models/pic_search_page_args.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MyDatabase;

class PicSearchPageState : public std::enable_shared_from_this<PicSearchPageState> {
 public:
  static constexpr int kImageLimit = 2;
  // The setting that holds the image-search site (scheme and host); no site is built in.
  static constexpr const char* kSearchSitePref = "pic_search_site";
  static constexpr const char* kSearchPath = "/images/search";
  static constexpr const char* kFixedQuery = "&go=%E6%90%9C%E7%B4%A2&qs=ds&form=QBIR&first=2&tsc=ImageHoverTitle";

  enum class HintKind { none, canAdd, full };
  struct Hint {
    HintKind kind = HintKind::none;
    std::string text;
  };

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::string()> searchSite;

    // The shared database and the preference kSearchSitePref (empty without one).
    static Collaborators app();
  };

  static std::shared_ptr<PicSearchPageState> create(Collaborators c);

  // The route argument; the first one starts the count, later ones never count again.
  void setArgs(PicSearchPageArgs args);
  const std::optional<PicSearchPageArgs>& args() const { return _args; }
  std::optional<int> imageCount() const { return _imageCount; }
  bool countLoaded() const { return _countLoaded; }

  Hint hint() const { return hintFor(_imageCount); }
  static Hint hintFor(std::optional<int> count);
  // The search page for the argument's spelling; none without an argument or a site.
  std::optional<std::string> searchUrl() const;
  static std::string searchUrlFor(const std::string& site, const std::string& spell);

  void dispose() { _disposed = true; }
  bool mounted() const { return !_disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  Task<void> loadImageCount();

 private:
  explicit PicSearchPageState(Collaborators c) : _c(std::move(c)) {}

  Collaborators _c;
  bool _disposed = false;
  std::optional<PicSearchPageArgs> _args;
  std::optional<int> _imageCount;
  bool _countLoaded = false;
  bool _countStarted = false;
  engine::Signal<> _changed;
};

}  // namespace vokra
