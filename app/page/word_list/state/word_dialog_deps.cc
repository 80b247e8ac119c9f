/*
 * Fills a WordDialogDeps with functions that work on the running app: the WordBo singleton and its
 * database, the success sound and new ids. The lambdas capture nothing and fetch the singletons
 * when called. The two that depend on the user ask for the current id first and stop early without
 * one.
 */
#include "app/page/word_list/state/word_dialog_deps.h"

#include <algorithm>

#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "app/services/audio/study_audio.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/util/ids.h"

namespace vokra {

// An exact comparison, so case and any trailing dot or space count.
bool isListedPartOfSpeech(const std::string& pos) {
  return std::any_of(kPartsOfSpeech.begin(), kPartsOfSpeech.end(), [&](const char* p) { return pos == p; });
}

WordDialogDeps WordDialogDeps::app() {
  WordDialogDeps d;
  d.findLocalWordId = [](std::string spell) -> Task<std::optional<std::string>> {
    auto found = co_await WordBo::instance().searchWordLocalOnly(std::move(spell));
    // A word found without an id is reported as not found.
    if (found.word && found.word->id) co_return found.word->id;
    co_return std::nullopt;
  };
  d.commonMeanings = [](std::string wordId) -> Task<std::vector<MeaningItemVo>> {
    auto db = WordBo::instance().sources().database();
    auto rows = co_await db->dao<MeaningItemsDao>().getMeaningsByWordId(wordId);
    std::vector<MeaningItemVo> out;
    for (const auto& r : rows) {
      // Keeps only the meanings whose dictId is "0".
      if (r.dictId == std::optional<std::string>("0")) out.push_back(meaningItemVoFromEntity(r));
    }
    co_return out;
  };
  d.isCustomWord = [](std::string wordId) -> Task<bool> {
    auto& bo = WordBo::instance();
    // The currentUserId function may itself be unset, which counts as no user.
    auto user = bo.sources().currentUserId ? bo.sources().currentUserId() : std::nullopt;
    if (!user) co_return false;
    auto row = co_await bo.sources().database()->dao<WordsDao>().getWordById(wordId);
    // False as well when the word has no row.
    co_return row && row->ownerId == *user;
  };
  d.changeSpell = [](std::string wordId, std::string spell) -> Task<Result<std::string>> {
    co_return co_await WordBo::instance().changeCustomWordSpell(std::move(wordId), std::move(spell));
  };
  d.reloadMeanings = [](std::string wordId) -> Task<std::optional<std::vector<MeaningItemVo>>> {
    auto& bo = WordBo::instance();
    auto user = bo.sources().currentUserId ? bo.sources().currentUserId() : std::nullopt;
    // No value means there is no user, which callers can tell apart from an empty list of
    // meanings.
    if (!user) co_return std::nullopt;
    co_return co_await bo.getMeaningItemsForWord(std::move(wordId), user);
  };
  d.playAddSuccessSound = [] { StudyAudio::instance().effects.playAddSuccessSound(); };
  d.newId = [] { return newUuid(); };
  return d;
}

}  // namespace vokra
