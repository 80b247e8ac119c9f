#pragma once
// What the AI import's status card shows of a task's status map, all pure. The map comes from the
// server and every member may be missing or of the wrong kind: counts then read 0, the status
// "UNKNOWN", and "results" and "config" (JSON texts inside the map) are parsed here, once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/result.h"

namespace vokra {

// The colours the card draws its parts in.
enum class ImportTone { green, blue, purple, orange, teal, grey, red };
// The status pill: green "COMPLETED", red "FAILED", blue "RUNNING", orange for any other text.
ImportTone importBadgeTone(std::string_view status);

// How a word of the task ended: "ADDED", "RECREATED" and "APPENDED" succeed; "SKIPPED"; anything else.
enum class ImportWordOutcome { succeeded, skipped, failed };
ImportWordOutcome importWordOutcome(std::string_view status);

struct ImportWordDetail {
  std::optional<std::string> spell;  // none when the entry has no text "spell"
  std::string status;
  ImportWordOutcome outcome() const { return importWordOutcome(status); }
  // Its dot: green for a success, orange when skipped, red otherwise.
  ImportTone dotTone() const;
  // The spell, or "未知".
  std::string label() const;
};

// One tile of the statistics block: its label, the count and the colour it is drawn in.
struct ImportStatTile {
  std::string label;
  std::int64_t count = 0;
  ImportTone tone = ImportTone::grey;
  bool operator==(const ImportStatTile&) const = default;
};

// The JSON object inside "results"; a missing count is 0.
struct ImportTaskResults {
  std::int64_t addedDictWordCount = 0, addedWordCount = 0, addedMeaningCount = 0, addedSentenceCount = 0,
               addedAudioCount = 0, skippedCount = 0, errorCount = 0;
  std::vector<ImportWordDetail> wordDetails;  // in the server's order; empty when not an array

  // "词书实获" … "词频跳过", then "处理失败" only above 0.
  std::vector<ImportStatTile> tiles() const;
};

// A line of the processing log.
struct ImportLogEntry {
  enum class Kind { processed, failed, message };
  Kind kind;
  std::string text;  // the rest after "Processed:" or "Failed:", trimmed; the trimmed line otherwise
  bool operator==(const ImportLogEntry&) const = default;
};
// The log's non-blank lines, trimmed, in order.
std::vector<ImportLogEntry> importLogEntries(std::string_view log);

struct ImportTaskView {
  std::string status;  // empty when missing
  std::int64_t totalWords = 0, processedWords = 0;
  bool hasResults = false;                  // "results" is present
  std::optional<ImportTaskResults> results;  // none when absent or unreadable
  std::optional<std::string> log;
  std::optional<std::string> dictId;  // the config's "dictId" as text; none when missing or ""
  std::optional<std::string> configError;  // why "config" could not be read

  static ImportTaskView read(const JsonMap& status);

  // The status, or "UNKNOWN".
  std::string badgeText() const { return status.empty() ? "UNKNOWN" : status; }
  bool running() const { return status == "RUNNING"; }
  bool completed() const { return status == "COMPLETED"; }
  bool resultsUnreadable() const { return hasResults && !results; }
  // processed ÷ total; none (an indeterminate bar) without a total.
  std::optional<double> progressFraction() const;
  // "进度: <p> / <t> (后台处理中...)", or "进度: 计算中 (后台处理中...)" without a total.
  std::string progressText() const;
  // "任务已完成 (处理 <total> 条目, 词书实获 <n> 词)"; n is 0 when the results cannot be read.
  std::string completedText() const;
  // The note that fewer words were gained than entries processed.
  bool showsFewerWordsNote() const;
};

}  // namespace vokra
