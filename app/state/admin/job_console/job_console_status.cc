/*
 * Reads a job's last status, an optional JSON value, into plain structs and display texts. A
 * missing status is read as JSON null, so it takes the same defaults as a status without the key.
 * Lists go through `entriesOf`, which hands each array element to the entry type's own `read`.
 * Nothing is kept between calls: each function reads the status it is given again, so texts built
 * from different statuses may disagree.
 */
#include "app/state/admin/job_console/job_console_status.h"

#include <algorithm>
#include <cstdio>

#include "app/api/json_map_read.h"

namespace vokra::job_console {

namespace {

// Gives the readers below one path for a missing status: a shared JSON null that holds no keys.
// The result refers into `status` itself when there is one, so it must not outlive the caller's
// status.
const nlohmann::json& statusOrNull(const Status& status) {
  static const nlohmann::json null;
  return status ? *status : null;
}

std::int64_t counter(const Status& status, const char* key) {
  return JsonMapRead::truncatedInteger(statusOrNull(status), key, 0);
}

// Returned by value, so the loop in `entriesOf` walks its own temporary, which the range-for keeps
// alive until the loop ends.
nlohmann::json listOf(const Status& status, const char* key) { return JsonMapRead::list(statusOrNull(status), key); }

// Keeps "no value" apart from an empty text: an absent key, a null or a non-object entry gives
// none, while "" comes back as "". Other values come back as JSON, so 5 reads as "5" and true as
// "true".
std::optional<std::string> optionalText(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return std::nullopt;
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// `Entry` needs a static `read` taking one JSON value. The result keeps the order of the array and
// has one element per array element, even where an element lacks the expected keys.
template <typename Entry>
std::vector<Entry> entriesOf(const Status& status, const char* key) {
  std::vector<Entry> out;
  for (const auto& e : listOf(status, key)) out.push_back(Entry::read(e));
  return out;
}

}  // namespace

// The fallback does not replace an empty text: a key holding "" is shown as "".
std::string shownAsText(const nlohmann::json& entry, const char* key, const std::string& fallback) {
  return optionalText(entry, key).value_or(fallback);
}

JobProgress JobProgress::read(const Status& status, const char* totalKey) {
  const auto& s = statusOrNull(status);
  JobProgress p;
  p.running = JsonMapRead::isTrue(s, "isRunning");
  // The member's initial value doubles as the fallback, so the default text is written once, in
  // the struct. The entry readers below use the same pattern.
  p.statusMsg = JsonMapRead::text(s, "statusMsg", p.statusMsg);
  p.current = counter(status, "currentIndex");
  p.total = counter(status, totalKey);
  return p;
}

std::string JobProgress::statusLine() const {
  std::string line = "状态: " + statusMsg;
  if (running) line += " (" + std::to_string(current) + " / " + std::to_string(total) + ")";
  return line;
}

// None means there is no fraction to show, which differs from 0.0, a running job still at its
// start. The total is tested before dividing, so zero never becomes a divisor. With 3 of 12 the
// result is 0.25; an index past the total, such as 13 of 12, is held at 1.0.
std::optional<double> JobProgress::ring() const {
  if (!running || total <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(current) / static_cast<double>(total), 0.0, 1.0);
}

// ---- word-root clean-up

CigenLogEntry CigenLogEntry::read(const nlohmann::json& entry) {
  CigenLogEntry e;
  e.structured = JsonMapRead::text(entry, "type") == "STRUCTURED";
  e.spell = JsonMapRead::text(entry, "spell", e.spell);
  // Before and after stay optional rather than taking "-", because `hasBoth` decides from their
  // presence which layout applies.
  e.before = optionalText(entry, "before");
  e.after = optionalText(entry, "after");
  e.desc = shownAsText(entry, "desc", e.desc);
  e.status = shownAsText(entry, "status", e.status);
  return e;
}

// Only the parsed copy is reversed; the array in the status keeps its order.
std::vector<CigenLogEntry> cigenLogs(const Status& status) {
  auto logs = entriesOf<CigenLogEntry>(status, "optimizedLogs");
  std::reverse(logs.begin(), logs.end());
  return logs;
}

// Counts the raw array that `cigenLogs` parses, so the number matches the rows shown for the same
// status.
std::string optimizedCountText(const Status& status) {
  return "本次已成功优化条目: " + std::to_string(listOf(status, "optimizedLogs").size());
}

// ---- picture review

DeletedImageEntry DeletedImageEntry::read(const nlohmann::json& entry) {
  DeletedImageEntry e;
  e.spell = JsonMapRead::text(entry, "spell", e.spell);
  e.reason = JsonMapRead::text(entry, "reason");
  return e;
}

std::vector<DeletedImageEntry> deletedImages(const Status& status) {
  return entriesOf<DeletedImageEntry>(status, "deletedImages");
}

std::int64_t deletedCount(const Status& status) { return counter(status, "deletedCount"); }

std::string deletedCountLine(const Status& status) {
  return "本次已删除: " + std::to_string(deletedCount(status)) + " 张    判定为删的图当场就删，服务重启不会丢";
}

// The status is tested first because the second test dereferences it. A running job gives none
// even when the key is present.
std::optional<std::string> savedProgressLine(const Status& status) {
  if (!status || JsonMapRead::isTrue(*status, "isRunning")) return std::nullopt;
  return optionalText(*status, "savedProgress");
}

// The two numbers come from different keys and need not agree: a count of 120 with 50 listed
// entries reads "本次已删除 120 张（下面只列最近 50 条）".
std::string deletedListHeader(const Status& status) {
  return "本次已删除 " + std::to_string(deletedCount(status)) + " 张（下面只列最近 " +
         std::to_string(listOf(status, "deletedImages").size()) + " 条）";
}

// ---- pronunciation fill-in

PronunciationFailure PronunciationFailure::read(const nlohmann::json& entry) {
  PronunciationFailure e;
  e.spell = JsonMapRead::text(entry, "spell", e.spell);
  e.error = optionalText(entry, "error");
  e.us = shownAsText(entry, "us", e.us);
  e.uk = shownAsText(entry, "uk", e.uk);
  return e;
}

// The presence of an error decides, not its content, so an empty error text still replaces the two
// pronunciations.
std::string PronunciationFailure::line() const { return error ? *error : "美音: " + us + "   英音: " + uk; }

std::vector<PronunciationFailure> pronunciationFailures(const Status& status) {
  return entriesOf<PronunciationFailure>(status, "failedLogs");
}

std::string pronunciationCountsLine(const Status& status) {
  auto n = [&](const char* key) { return std::to_string(counter(status, key)); };
  return "美音: OK " + n("usOk") + " / 失败 " + n("usFail") + "   英音: OK " + n("ukOk") + " / 失败 " + n("ukFail");
}

// ---- core images

CoreImageProgress CoreImageProgress::read(const Status& status) {
  const auto& s = statusOrNull(status);
  CoreImageProgress p;
  p.running = JsonMapRead::isTrue(s, "isRunning");
  p.statusMsg = JsonMapRead::text(s, "statusMsg", p.statusMsg);
  p.totalWords = counter(status, "totalWords");
  p.processedWords = counter(status, "processedWords");
  p.applicableCount = counter(status, "applicableCount");
  p.skippedCount = counter(status, "skippedCount");
  p.failedCount = counter(status, "failedCount");
  p.currentWord = JsonMapRead::text(s, "currentWord");
  return p;
}

// Below one word the result is 0 rather than none, so the percent text always has a number and the
// division never meets zero.
double CoreImageProgress::fraction() const {
  if (totalWords < 1) return 0;
  return std::clamp(static_cast<double>(processedWords) / static_cast<double>(totalWords), 0.0, 1.0);
}

// The clamp in `fraction` limits the number to 0.0 through 100.0, which fits the buffer easily.
// One word of three gives "33.3".
std::string CoreImageProgress::percentText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", fraction() * 100);
  return std::string("处理进度: ") + text + "%";
}

std::optional<std::string> CoreImageProgress::currentText() const {
  if (currentWord.empty()) return std::nullopt;
  return "当前: " + currentWord;
}

// The first four counters are present even at zero and in a fixed order; the failure counter, when
// added, comes last.
std::vector<CoreImageCounter> CoreImageProgress::counters() const {
  std::vector<CoreImageCounter> out = {
      {"总词库", totalWords, 0xFF2196F3},
      {"已扫描", processedWords, 0xFF9C27B0},
      {"意象命中", applicableCount, 0xFF4CAF50},
      {"已跳过", skippedCount, 0xFF9E9E9E},
  };
  if (failedCount > 0) out.push_back({"失败", failedCount, 0xFFF44336});
  return out;
}

CoreImageLogEntry CoreImageLogEntry::read(const nlohmann::json& entry) {
  CoreImageLogEntry e;
  e.word = JsonMapRead::text(entry, "word");
  e.applicable = JsonMapRead::text(entry, "type") == "APPLICABLE";
  e.coreImage = JsonMapRead::text(entry, "coreImage");
  e.reason = JsonMapRead::text(entry, "reason");
  // Image status and image address are read independently, so neither flag implies the other.
  e.imageMade = JsonMapRead::text(entry, "imageStatus") == "SUCCESS";
  e.hasImageUrl = !JsonMapRead::text(entry, "imageUrl").empty();
  return e;
}

// Applicability is tested first: a skipped entry gets no tag, whatever its image status says.
std::optional<std::string> CoreImageLogEntry::imageTag() const {
  if (!applicable) return std::nullopt;
  return imageMade ? "已生图" : "生成中...";
}

std::vector<CoreImageLogEntry> coreImageLogs(const Status& status) {
  return entriesOf<CoreImageLogEntry>(status, "recentLogs");
}

}  // namespace vokra::job_console
