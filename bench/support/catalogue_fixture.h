/*
 * Builds a two-level tree of dictionary groups with books spread evenly over it, and makes page
 * states that read it. Catalogue owns the database, the WordBo and the router; state() wires a new
 * SelectBookPageState to them, with toasts, error reports, pinyin prewarming and the stored sort
 * order replaced by empty functions. Names and links are computed from the index, so each run gets
 * the same catalogue.
 */
#pragma once
// The dictionary chooser's catalogue for benchmarks: 3,000 books in 40 groups with Chinese names, in a
// database of its own, and the chooser's state over it for learner "u1".

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/db/tables/catalogue.h"
#include "app/db/tables/words.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_sources.h"
#include "app/state/select_book/select_book_page_state.h"
#include "bench/support/bench_db.h"
#include "tests/support/bundled_matching_assets.h"

namespace vokra::bench {

constexpr int kGroups = 40;
constexpr int kBooks = 3000;

const char* const kSyllables[] = {"英语", "词汇", "考研", "四级", "六级", "雅思", "托福", "核心", "高频", "阅读",
                                  "听力", "写作", "商务", "医学", "法律", "计算机", "初中", "高中", "大学", "专业"};

struct Catalogue {
  // Declared first, so the database is open before wordBo and router are built and closes after
  // they are gone.
  BenchDb store;
  WordBo wordBo{WordSources{
      .database = [this] { return store.db; },
      .currentUserId = [] { return std::optional<std::string>("u1"); },
      .refreshCurrentUserId = []() -> Task<std::optional<std::string>> { co_return std::string("u1"); },
      .meaningDisplayLimit = [] { return 0; },
      .databaseError = [](std::exception_ptr, std::string) {},
      .embeddingCache = [] { return static_cast<LocalEmbeddingCache*>(nullptr); },
  }};
  AppRouter router;

  Catalogue() {
    test::useBundledPinyinReadings();
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    auto& db = *store.db;
    db.dictGroups().insert(DictGroup{.id = "root", .name = "root", .displayIndex = 0, .createTime = t, .updateTime = t});
    for (int g = 0; g < kGroups; ++g) {
      // g0 to g9 hang under root, and g10 to g39 under the group with their last digit, so g0
      // holds g10, g20 and g30. Parents are inserted before their children.
      const bool top = g < 10;
      db.dictGroups().insert(DictGroup{.id = "g" + std::to_string(g),
                                       .name = std::string(kSyllables[g % 20]) + kSyllables[(g * 7 + 3) % 20],
                                       .parentId = top ? std::optional<std::string>("root")
                                                       : std::optional<std::string>("g" + std::to_string(g % 10)),
                                       .displayIndex = g, .createTime = t, .updateTime = t});
    }
    for (int b = 0; b < kBooks; ++b) {
      const std::string id = "b" + std::to_string(b);
      // Book 47 takes syllables 7, 2 and 6 and the year 2000 + 22, which gives 核心考研托福2022版.
      const std::string name = std::string(kSyllables[b % 20]) + kSyllables[(b / 20) % 20] + kSyllables[(b / 7) % 20] +
                               std::to_string(2000 + b % 25) + "版";
      db.dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = b,
                             .ownerId = "15118", .visible = true, .createTime = t, .updateTime = t});
      // Book 47 goes to g7. Each group gets 75 books, and root has none of its own.
      db.groupAndDictLinks().insert(
          GroupAndDictLink{.groupId = "g" + std::to_string(b % kGroups), .dictId = id, .createTime = t, .updateTime = t});
    }
  }

  // The state keeps functions that capture this, and pointers into this object, so the Catalogue
  // must outlive it. The user handed over carries just the id u1; no users row is inserted here.
  std::shared_ptr<SelectBookPageState> state() {
    SelectBookPageState::Collaborators c{
        .database = [this] { return store.db; },
        .wordBo = &wordBo,
        .refreshLoggedInUser = []() -> Task<std::optional<User>> {
          User u;
          u.id = "u1";
          co_return u;
        },
        .storedSortOrder = [] { return std::optional<std::string>(); },
        .storeSortOrder = [](std::string_view) {},
        .toastError = [](const std::string&) {},
        .reportNetworkError = [](std::exception_ptr, const std::string&, bool) {},
        .prewarmPinyin = [] {},
    };
    return SelectBookPageState::create(router, std::move(c));
  }
};

}  // namespace vokra::bench
