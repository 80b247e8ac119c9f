/*
 * Turns the status map of an import task into the values the card draws. ImportTaskView::read does
 * the parsing in one pass and stores plain members, so the text and progress methods below it
 * compute from those members without touching JSON again. The results object carries its own word
 * details and builds its tiles on request. The log is kept as raw text and is split separately by
 * importLogEntries. The functions share no state, and read must run before the view's methods have
 * anything to show.
 */
#include "app/state/admin/dict_import_management/import_task_status.h"

#include "app/api/json_map_read.h"
#include "app/util/bounded_json.h"
#include "app/util/errors.h"
#include "app/util/text.h"

namespace vokra {

namespace {

using nlohmann::json;

// The member's JSON text parsed; none when it is not a text; throws when the text is not JSON.
std::optional<json> importTaskEmbeddedJson(const json& map, const char* key) {
  // On a JSON value that is not an object, find returns end(), so a map of the wrong kind ends
  // here as none instead of throwing.
  const auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return boundedJson::parse(it->get<std::string>());
}

std::optional<ImportLogEntry> importLogEntryAfter(const std::string& line, std::string_view prefix,
                                                  ImportLogEntry::Kind kind) {
  // rfind with position 0 tests only the start of the line, so a prefix further along does not
  // count.
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  return ImportLogEntry{kind, text::trim(std::string_view(line).substr(prefix.size()))};
}

}  // namespace

ImportWordOutcome importWordOutcome(std::string_view status) {
  if (status == "ADDED" || status == "RECREATED" || status == "APPENDED") return ImportWordOutcome::succeeded;
  if (status == "SKIPPED") return ImportWordOutcome::skipped;
  // Unlisted texts land here, an empty status included; the comparison is exact, so "added" fails
  // too.
  return ImportWordOutcome::failed;
}

ImportTone importBadgeTone(std::string_view status) {
  if (status == "COMPLETED") return ImportTone::green;
  if (status == "FAILED") return ImportTone::red;
  if (status == "RUNNING") return ImportTone::blue;
  return ImportTone::orange;
}

ImportTone ImportWordDetail::dotTone() const {
  switch (outcome()) {
    case ImportWordOutcome::succeeded: return ImportTone::green;
    case ImportWordOutcome::skipped: return ImportTone::orange;
    case ImportWordOutcome::failed: break;
  }
  // The switch has no default, which lets a compiler warn when a new outcome is added without a
  // tone.
  return ImportTone::red;
}

std::string ImportWordDetail::label() const { return spell ? *spell : "未知"; }

std::vector<ImportStatTile> ImportTaskResults::tiles() const {
  using Tone = ImportTone;
  // These six tiles appear even when their count is 0, so their order and positions stay fixed.
  std::vector<ImportStatTile> tiles = {
      {"词书实获", addedDictWordCount, Tone::green},     {"全局新词", addedWordCount, Tone::blue},
      {"新增释义", addedMeaningCount, Tone::purple},     {"生成例句", addedSentenceCount, Tone::orange},
      {"AI 音频资源", addedAudioCount, Tone::teal},      {"词频跳过", skippedCount, Tone::grey},
  };
  if (errorCount > 0) tiles.push_back({"处理失败", errorCount, Tone::red});
  return tiles;
}

std::vector<ImportLogEntry> importLogEntries(std::string_view log) {
  std::vector<ImportLogEntry> entries;
  std::size_t start = 0;
  // The bound includes log.size() so that the last line is read without a newline after it. For
  // "a\nb" start goes 0, 2, 4 and the loop stops at 4 > 3. An empty log makes one pass and yields
  // nothing.
  while (start <= log.size()) {
    // find gives npos on the last line, and min turns that into the end of the log.
    const std::size_t end = std::min(log.find('\n', start), log.size());
    const std::string line = text::trim(log.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (auto e = importLogEntryAfter(line, "Processed:", ImportLogEntry::Kind::processed)) {
      entries.push_back(std::move(*e));
    } else if (auto f = importLogEntryAfter(line, "Failed:", ImportLogEntry::Kind::failed)) {
      entries.push_back(std::move(*f));
    } else {
      entries.push_back({ImportLogEntry::Kind::message, line});
    }
  }
  return entries;
}

ImportTaskView ImportTaskView::read(const JsonMap& statusMap) {
  const json& map = statusMap.json;
  ImportTaskView v;
  v.status = JsonMapRead::text(map, "status");
  v.totalWords = JsonMapRead::truncatedInteger(map, "totalWords");
  v.processedWords = JsonMapRead::truncatedInteger(map, "processedWords");
  // The contains test must come first: operator[] on a const object with an absent key is
  // undefined behaviour.
  if (map.is_object() && map.contains("log") && map["log"].is_string()) v.log = map["log"].get<std::string>();

  // Any non-null value counts as present, even one that is not a text. Such a value leaves results
  // empty, which is what resultsUnreadable reports.
  v.hasResults = map.is_object() && map.contains("results") && !map["results"].is_null();
  if (v.hasResults) {
    try {
      const auto parsed = importTaskEmbeddedJson(map, "results");
      if (parsed && parsed->is_object()) {
        ImportTaskResults r;
        r.addedDictWordCount = JsonMapRead::truncatedInteger(*parsed, "addedDictWordCount");
        r.addedWordCount = JsonMapRead::truncatedInteger(*parsed, "addedWordCount");
        r.addedMeaningCount = JsonMapRead::truncatedInteger(*parsed, "addedMeaningCount");
        r.addedSentenceCount = JsonMapRead::truncatedInteger(*parsed, "addedSentenceCount");
        r.addedAudioCount = JsonMapRead::truncatedInteger(*parsed, "addedAudioCount");
        r.skippedCount = JsonMapRead::truncatedInteger(*parsed, "skippedCount");
        r.errorCount = JsonMapRead::truncatedInteger(*parsed, "errorCount");
        for (const auto& entry : JsonMapRead::list(*parsed, "wordDetails")) {
          ImportWordDetail d;
          if (entry.is_object() && entry.contains("spell") && entry["spell"].is_string())
            d.spell = entry["spell"].get<std::string>();
          d.status = JsonMapRead::text(entry, "status");
          r.wordDetails.push_back(std::move(d));
        }
        // Assigned only once filled, so an exception on the way leaves results empty rather than
        // half read.
        v.results = std::move(r);
      }
    } catch (const std::exception&) {
      logDropped("not JSON: the card says so in place of the statistics");
    }
  }

  // A try of its own, so results that fail to parse do not keep the config from being read.
  try {
    if (const auto config = importTaskEmbeddedJson(map, "config"); config && config->is_object()) {
      const auto it = config->find("dictId");
      if (it != config->end() && !it->is_null()) {
        // dump turns a numeric id into its decimal text, 42 into "42"; a text is taken directly
        // because dump would add quotes.
        std::string id = it->is_string() ? it->get<std::string>() : it->dump();
        if (!id.empty()) v.dictId = std::move(id);
      }
    }
  } catch (const std::exception& e) {
    v.configError = e.what();
  }
  return v;
}

std::optional<double> ImportTaskView::progressFraction() const {
  // Also guards the division. With 3 of 4 words the fraction is 0.75.
  if (totalWords <= 0) return std::nullopt;
  return static_cast<double>(processedWords) / static_cast<double>(totalWords);
}

std::string ImportTaskView::progressText() const {
  const std::string progress =
      totalWords > 0 ? std::to_string(processedWords) + " / " + std::to_string(totalWords) : std::string("计算中");
  return "进度: " + progress + " (后台处理中...)";
}

std::string ImportTaskView::completedText() const {
  const std::int64_t gained = results ? results->addedDictWordCount : 0;
  return "任务已完成 (处理 " + std::to_string(totalWords) + " 条目, 词书实获 " + std::to_string(gained) + " 词)";
}

bool ImportTaskView::showsFewerWordsNote() const {
  // Missing results count as a gain of 0, so any positive total then shows the note. With a total
  // of 10, a gain of 8 shows it and a gain of 10 does not.
  return totalWords > (results ? results->addedDictWordCount : 0);
}

}  // namespace vokra
