/*
 * Remembers, for one business day, which words each phase has shown and the order of the latest
 * showings, as JSON text behind the replaceable functions of Store. The tracker holds no copy of
 * the record: every query parses the stored text again. markPresented reads the record, changes it
 * and writes it back whole, while the two query methods only read. Both directions go through
 * businessDayText, so a record stamped with another day counts as empty and the next write
 * replaces it.
 */
#include "app/services/study/phase_presentation_tracker.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/global.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

// An element that is no string becomes its JSON text, e.g. the number 7 gives "7", where
// get<std::string> would throw and lose the whole record.
std::string elementText(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::vector<std::string> textList(const nlohmann::json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(elementText(v));
  return out;
}

}  // namespace

PhasePresentationTracker::Store PhasePresentationTracker::appStore() {
  return {
      .read = [] { return Prefs::read<std::string>(kPrefKey); },
      .write = [](std::string text) { return Prefs::write(kPrefKey, text); },
      .remove = [] { return Prefs::remove(kPrefKey); },
      .now = [] { return AppClock::now(); },
  };
}

PhasePresentationTracker& PhasePresentationTracker::shared() {
  static PhasePresentationTracker tracker;
  return tracker;
}

PhasePresentationTracker::PhasePresentationTracker(Store store) : _store(std::move(store)) {}

std::string PhasePresentationTracker::setKey(std::int64_t groupNo, const std::string& phaseName,
                                             std::int64_t stepIndex) {
  return std::to_string(groupNo) + "#" + phaseName + "#" + std::to_string(stepIndex);
}

// The stamp is compared as plain text, so changing its format makes the record already stored
// today read as empty.
std::string PhasePresentationTracker::businessDayText() const {
  return DateUtils::businessDayStart(_store.now()).toIso8601String();
}

PhasePresentationTracker::Record PhasePresentationTracker::_readRaw() {
  try {
    const auto text = _store.read();
    if (!text || text->empty()) return {};
    const auto json = boundedJson::parseOrDiscarded(*text);
    if (!json.is_object()) return {};
    const auto day = json.find("businessDay");
    if (day == json.end() || !day->is_string() || day->get<std::string>() != businessDayText()) return {};
    Record record;
    if (auto p = json.find("presented"); p != json.end() && p->is_object()) {
      // An entry whose value is not an array is skipped alone; the other phases survive.
      for (const auto& [key, ids] : p->items())
        if (ids.is_array()) record.presented[key] = textList(ids);
    }
    if (auto o = json.find("order"); o != json.end() && o->is_array()) record.order = textList(*o);
    return record;
  } catch (const std::exception&) {
    return {};
  }
}

// Stamps the record with the day at the time of writing, and replaces the stored text as a whole.
Task<void> PhasePresentationTracker::_writeRaw(Record record) {
  nlohmann::ordered_json json;
  json["businessDay"] = businessDayText();
  json["presented"] = nlohmann::ordered_json::object();
  for (const auto& [key, ids] : record.presented) json["presented"][key] = ids;
  json["order"] = record.order;
  co_await _store.write(json.dump());
}

Task<std::set<std::string>> PhasePresentationTracker::markPresented(std::int64_t groupNo, std::int64_t stepIndex,
                                                                  std::string phaseName, std::string wordId) {
  if (phaseName.empty() || wordId.empty()) co_return presentedWordIds(groupNo, stepIndex, phaseName);
  std::set<std::string> before;
  try {
    auto record = _readRaw();
    auto& ids = record.presented[setKey(groupNo, phaseName, stepIndex)];
    // Copied before the word is added, because callers need the state without it to tell a first
    // showing from a repeated one.
    before = {ids.begin(), ids.end()};
    const bool known = before.contains(wordId);
    // Marking the word shown last once more would change nothing, so the write is saved.
    if (known && !record.order.empty() && record.order.back() == wordId) co_return before;
    if (!known) ids.push_back(wordId);
    // Moves the word to the end: with the order a, b, c, marking a gives b, c, a.
    std::erase(record.order, wordId);
    record.order.push_back(wordId);
    co_await _writeRaw(std::move(record));
  } catch (const std::exception& e) {
    Global::logger().w(std::string("记录阶段展示失败: ") + e.what());
  }
  co_return before;
}

std::set<std::string> PhasePresentationTracker::presentedWordIds(std::int64_t groupNo, std::int64_t stepIndex,
                                                                 const std::string& phaseName) {
  auto record = _readRaw();
  const auto it = record.presented.find(setKey(groupNo, phaseName, stepIndex));
  if (it == record.presented.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::unordered_map<std::string, std::int64_t> PhasePresentationTracker::presentationRanks() {
  std::unordered_map<std::string, std::int64_t> ranks;
  const auto record = _readRaw();
  // emplace keeps the first position should a stored order name an id twice.
  for (std::size_t i = 0; i < record.order.size(); ++i) ranks.emplace(record.order[i], static_cast<std::int64_t>(i));
  return ranks;
}

Task<void> PhasePresentationTracker::clear() {
  try {
    co_await _store.remove();
  } catch (const std::exception& e) {
    Global::logger().w(std::string("清除阶段展示记录失败: ") + e.what());
  }
}

}  // namespace vokra
