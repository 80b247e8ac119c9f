/*
 * Counts the pictures stored for one word and builds the address of an image search for its
 * spelling. The first setArgs() starts the only count it will start, which fills the count and
 * emits; hint() and searchUrl() are worked out afresh on each call from the stored count and
 * argument.
 */
#include "app/state/pic_search/pic_search_page_state.h"

#include "app/api/http_types.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/db.h"
#include "app/services/prefs.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

PicSearchPageState::Collaborators PicSearchPageState::Collaborators::app() {
  return {.database = [] { return MyDatabase::instance(); },
          .searchSite = [] { return Prefs::read<std::string>(kSearchSitePref).value_or(std::string()); }};
}

std::shared_ptr<PicSearchPageState> PicSearchPageState::create(Collaborators c) {
  return std::shared_ptr<PicSearchPageState>(new PicSearchPageState(std::move(c)));
}

void PicSearchPageState::setArgs(PicSearchPageArgs args) {
  _args = std::move(args);
  if (_countStarted) return;
  _countStarted = true;
  engine::startTask(loadImageCount(), [self = shared_from_this()](std::exception_ptr error) {
    // Ordinary exceptions are already logged inside loadImageCount(), so only something not
    // derived from std::exception arrives here.
    if (error) engine::reportUncaughtError(error);
  });
}

Task<void> PicSearchPageState::loadImageCount() {
  const auto self = shared_from_this();
  if (!_args) co_return;
  try {
    const auto rows = co_await _c.database()->dao<WordImagesDao>().getImagesByWordId(_args->wordId);
    // The page may have been disposed during the query; then neither the count nor the signal is
    // touched.
    if (_disposed) co_return;
    _imageCount = static_cast<int>(rows.size());
    _countLoaded = true;
    _changed.emit();
  } catch (const std::exception& e) {
    appLogger().e(std::string("读取单词配图数量失败: ") + e.what());
  }
}

PicSearchPageState::Hint PicSearchPageState::hintFor(std::optional<int> count) {
  if (!count) return {};
  const std::string limit = std::to_string(kImageLimit);
  // With the limit of 2, a count of 1 gives canAdd and "1/2", while 2 or more gives full.
  if (*count < kImageLimit)
    return {HintKind::canAdd, "该单词已有 " + std::to_string(*count) + "/" + limit + " 张配图，长按搜索结果图即可添加"};
  return {HintKind::full, "该单词已有 " + std::to_string(*count) + " 张配图（上限 " + limit +
                              " 张），无法再添加；如需更换请先在单词页删除现有配图"};
}

std::string PicSearchPageState::searchUrlFor(const std::string& site, const std::string& spell) {
  // kSearchPath starts with a slash and kFixedQuery with an ampersand, so the site comes without a
  // trailing slash and the encoded spelling must be the first parameter.
  return site + kSearchPath + "?q=" + encodeQueryComponent(spell) + kFixedQuery;
}

std::optional<std::string> PicSearchPageState::searchUrl() const {
  if (!_args) return std::nullopt;
  const std::string site = _c.searchSite();
  if (site.empty()) return std::nullopt;
  return searchUrlFor(site, _args->spell);
}

}  // namespace vokra
