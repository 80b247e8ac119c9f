/*
 * Turns the sync's progress and byte count into the texts of the overlay card. The state keeps two
 * moments, the start of the wait and the last movement, and content() computes the texts anew from
 * them and the current sync values. Progress changes, received bytes, mode switches and a
 * one-second tick all signal listeners, which can then read content() again. The tick is needed
 * because elapsed time and the stall hint change while the sync stands still.
 */
#include "app/services/dialogs/sync_overlay_model.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/util/app_clock.h"

namespace vokra {

namespace sync_overlay {

namespace {
std::string fixed(double value, int decimals, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, value, unit);
  return buf;
}
}  // namespace

// Decimals shrink as the number grows: 1536 bytes is 1.5 in KB and prints "1.5 KB", while 20480
// prints "20 KB".
std::string formatBytes(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const double k = static_cast<double>(bytes) / 1024;
  if (k < 1024) return fixed(k, k < 10 ? 1 : 0, "KB");
  const double m = k / 1024;
  if (m < 1024) return fixed(m, m < 10 ? 2 : 1, "MB");
  return fixed(m / 1024, 2, "GB");
}

std::string formatCount(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Working from the right keeps the positions still to come valid: 1234567 becomes "1234,567" and
  // then "1,234,567". Stopping above 0 avoids a leading comma.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return n < 0 ? "-" + digits : digits;
}

std::string formatElapsed(std::chrono::seconds elapsed) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(elapsed).count();
  // 3599 seconds still prints "59:59"; 3900 seconds is 65 minutes and prints "1 小时 5 分".
  if (minutes < 60) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(elapsed.count() % 60));
    return buf;
  }
  return std::to_string(minutes / 60) + " 小时 " + std::to_string(minutes % 60) + " 分";
}

std::string_view phaseLabel(std::string_view stage) {
  static const std::map<std::string_view, std::string_view> labels = {
      {"CHECKING SYSTEM DATA", "正在检查云端版本"},   {"FETCHING SYSTEM DATA", "正在下载系统数据"},
      {"WRITING SYSTEM DATA", "正在写入系统数据"},    {"PREPARING USER DATA", "正在核对本地数据"},
      {"FETCHING USER DATA", "正在下载你的云端数据"}, {"MERGING USER DATA", "正在整理云端记录"},
      {"WRITING LOCAL DATA", "正在把云端记录写入本机"}, {"UPLOADING CHANGES", "正在上传本机改动"},
      {"", "正在连接云端"}};
  auto it = labels.find(stage);
  // A stage without an entry gets the general text, so a new stage name never reaches the learner
  // raw.
  return it != labels.end() ? it->second : "正在同步云端数据";
}

std::optional<std::string> stallHint(std::chrono::seconds sinceLastChange) {
  const auto s = sinceLastChange.count();
  if (s < 45) return std::nullopt;
  // Whole minutes are rounded down, so 119 seconds reads "1 分钟".
  const std::string t = s < 60 ? std::to_string(s) + " 秒" : std::to_string(s / 60) + " 分钟";
  return "已 " + t + "没有更新。如果超过 1 分钟仍没有变化，请检查网络后重试。";
}

std::string_view recordsCaption(std::string_view stage) {
  return stage == "UPLOADING CHANGES" ? "已上传记录" : "已处理记录";
}

std::optional<double> recordsFraction(std::int64_t done, std::int64_t total) {
  // Also keeps the division below away from zero. content() applies the same test to the records
  // text, so the fraction and the text are present or absent together.
  if (total <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace sync_overlay

// _lastChange copies _startTime, which works because the class declares _startTime first.
SyncOverlayState::SyncOverlayState(SyncStatus& status, bool isSyncing, Scheduler& scheduler)
    : _status(status), _scheduler(scheduler), _isSyncing(isSyncing), _startTime(AppClock::now()), _lastChange(_startTime) {
  _progressSub = _status.progress.listen([this](const SyncProgress&) { onProgressChanged(); });
  _bytesSub = _status.receivedBytes.listen([this](const std::int64_t&) { onProgressChanged(); });
  scheduleTick();
}

// Each tick books the next one, and _ticker holds the pending call.
void SyncOverlayState::scheduleTick() {
  // The next tick is booked before listeners run, so one that destroys the state cancels it.
  _ticker = _scheduler.callAfter(std::chrono::seconds(1), [this] {
    scheduleTick();
    _changed.emit();
  });
}

void SyncOverlayState::onProgressChanged() {
  // Arriving bytes count as movement too, so a long download with an unchanged record count raises
  // no stall hint.
  _lastChange = AppClock::now();
  _changed.emit();
}

void SyncOverlayState::setSyncing(bool syncing) {
  // Repeating the current mode must not restart the elapsed time.
  if (syncing == _isSyncing) return;
  _isSyncing = syncing;
  // Both moments move together, otherwise an old standstill would show the stall hint at once.
  if (syncing) _startTime = _lastChange = AppClock::now();
  _changed.emit();
}

SyncOverlayContent SyncOverlayState::content() const {
  using namespace sync_overlay;
  const DateTime now = AppClock::now();
  const SyncProgress& p = _status.progress.get();
  const std::int64_t bytes = _status.receivedBytes.get();
  SyncOverlayContent c;
  if (bytes > 0) c.bytesText = formatBytes(bytes);
  c.recordsFraction = recordsFraction(p.done, p.total);
  if (p.total > 0) c.recordsText = formatCount(p.done) + " / " + formatCount(p.total);
  c.recordsCaption = std::string(recordsCaption(p.stage));
  c.stageLabel = std::string(phaseLabel(p.stage));
  c.elapsedText = formatElapsed(std::chrono::duration_cast<std::chrono::seconds>(now.difference(_startTime)));
  c.stallHint = stallHint(std::chrono::duration_cast<std::chrono::seconds>(now.difference(_lastChange)));
  return c;
}

}  // namespace vokra
