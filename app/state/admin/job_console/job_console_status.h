#pragma once
// What the job consoles read from a job's last status: every key with its default when the status is
// none or the key is absent, and the texts built from them. Pure, so the screens only lay them out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vokra::job_console {

using Status = std::optional<nlohmann::json>;

// The keys every console reads.
struct JobProgress {
  bool running = false;  // only the boolean true
  std::string statusMsg = "任务未启动";
  std::int64_t current = 0;
  std::int64_t total = 0;  // "totalIndices", or "totalImages" for the picture review

  static JobProgress read(const Status& status, const char* totalKey = "totalIndices");
  // "状态: <statusMsg>", with " (<current> / <total>)" while running.
  std::string statusLine() const;
  // The ring's fraction while running with a total above 0; none otherwise.
  std::optional<double> ring() const;
};

// A value shown as text: a text as it is, any other JSON value in its JSON form, `fallback` when absent
// or null.
std::string shownAsText(const nlohmann::json& entry, const char* key, const std::string& fallback);

// ---- word-root clean-up

struct CigenLogEntry {
  bool structured = false;  // "type" is "STRUCTURED"
  std::string spell = "未知";
  std::optional<std::string> before, after;
  std::string desc = "-", status = "-";

  static CigenLogEntry read(const nlohmann::json& entry);
  std::string kindTag() const { return structured ? "词根结构化" : "词源解析优化"; }
  std::string beforeLabel() const { return structured ? "原始描述" : "修改前"; }
  std::string afterLabel() const { return structured ? "结构化全字段" : "通过 AI 优化后"; }
  bool hasBoth() const { return before && after; }
  // "处理详情: <desc> -> <status>", shown when before or after is missing.
  std::string detailLine() const { return "处理详情: " + desc + " -> " + status; }
};
// The last entry first.
std::vector<CigenLogEntry> cigenLogs(const Status& status);
std::string optimizedCountText(const Status& status);  // "本次已成功优化条目: <n>"

// ---- picture review

struct DeletedImageEntry {
  std::string spell = "未知单词";
  std::string reason;
  static DeletedImageEntry read(const nlohmann::json& entry);
};
std::vector<DeletedImageEntry> deletedImages(const Status& status);
std::int64_t deletedCount(const Status& status);
std::string deletedCountLine(const Status& status);  // "本次已删除: <n> 张    判定为删的图当场就删，服务重启不会丢"
// "savedProgress" while no job runs, when present.
std::optional<std::string> savedProgressLine(const Status& status);
std::string deletedListHeader(const Status& status);  // "本次已删除 <n> 张（下面只列最近 <m> 条）"

// ---- pronunciation fill-in

struct PronunciationFailure {
  std::string spell = "未知";
  std::optional<std::string> error;
  std::string us = "-", uk = "-";
  static PronunciationFailure read(const nlohmann::json& entry);
  // The error, or "美音: <us>   英音: <uk>".
  std::string line() const;
};
std::vector<PronunciationFailure> pronunciationFailures(const Status& status);
std::string pronunciationCountsLine(const Status& status);  // "美音: OK a / 失败 b   英音: OK c / 失败 d"

// ---- core images

struct CoreImageCounter {
  std::string label;
  std::int64_t value = 0;
  std::uint32_t colour = 0;  // 0xAARRGGBB
};

struct CoreImageProgress {
  bool running = false;
  std::string statusMsg = "任务未启动";
  std::int64_t totalWords = 0, processedWords = 0, applicableCount = 0, skippedCount = 0, failedCount = 0;
  std::string currentWord;

  static CoreImageProgress read(const Status& status);
  // processed / total clamped to 0..1; 0 below one word.
  double fraction() const;
  std::string percentText() const;  // "处理进度: <p>%" with one decimal
  std::optional<std::string> currentText() const;  // "当前: <word>" when there is one
  std::string lampText() const { return running ? "后台批量执行中" : "系统就绪 (支持随时退出与重进)"; }
  // "总词库", "已扫描", "意象命中", "已跳过", and "失败" only above 0.
  std::vector<CoreImageCounter> counters() const;
};

struct CoreImageLogEntry {
  std::string word;
  bool applicable = false;  // "type" is "APPLICABLE"
  std::string coreImage, reason;
  bool imageMade = false;  // "imageStatus" is "SUCCESS"
  bool hasImageUrl = false;
  static CoreImageLogEntry read(const nlohmann::json& entry);
  std::string tag() const { return applicable ? "核心意象命中" : "已跳过 (单一释义)"; }
  std::string detail() const { return applicable ? "意象: " + coreImage : "原因: " + reason; }
  // The image tag of an applicable entry; none for the others.
  std::optional<std::string> imageTag() const;
};
std::vector<CoreImageLogEntry> coreImageLogs(const Status& status);

}  // namespace vokra::job_console
