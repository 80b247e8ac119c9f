/*
 * Supplies the fixed texts and colours of the content jobs and answers lookups by job. The table,
 * the lookup and the resume order work off the same ContentJob values, so a job has to appear in
 * both arrays to be shown and also be asked about on opening. The data is built on first use and
 * never changes afterwards, so callers may keep the references they get.
 */
#include "app/state/admin/data_sanitize/sanitize_jobs.h"

namespace vokra {

namespace {

// The orange has no shade beside it because it only colours the first job's button; that job's
// card is tinted with the blue pair instead.
constexpr std::uint32_t kJobOrange = 0xFFFF9800;
constexpr std::uint32_t kJobBlue = 0xFF2196F3, kJobBlueShade = 0xFFE3F2FD;
constexpr std::uint32_t kJobPurple = 0xFF9C27B0, kJobPurpleShade = 0xFFF3E5F5;
constexpr std::uint32_t kJobIndigo = 0xFF3F51B5, kJobIndigoShade = 0xFFE8EAF6;
constexpr std::uint32_t kJobDeepPurple = 0xFF673AB7, kJobDeepPurpleShade = 0xFFEDE7F6;
constexpr std::uint32_t kJobGreen = 0xFF4CAF50, kJobGreenShade = 0xFFE8F5E9;

}  // namespace

const std::array<SanitizeJob, kSanitizeJobCount>& sanitizeJobs() {
  // Rows are filled by position in SanitizeJob's field order. Most fields are plain strings, so
  // two swapped texts still compile and simply show up in the wrong place. A row fewer than
  // kSanitizeJobCount also compiles and leaves null texts at the end.
  static const std::array<SanitizeJob, kSanitizeJobCount> jobs = {{
      {ContentJob::sanitizeData, "data", "立即开始清洗", "正在清洗...", "edit-clear-all-symbolic", kJobOrange, kJobBlue,
       kJobBlueShade, "数据清洗确认",
       "该操作将在后台扫描全库并自动修复不规范的数据格式：\n"
       "1. 音标归一为\"裸音标\"：移除首尾的斜线(/)与方括号([])，移除尾部残留逗号\n"
       "2. 移除单词、释义、例句末尾的多余逗号\n"
       "3. 拆分释义项内非法的分号分隔：近义合并为一条，异义拆成多条独立释义项\n"
       "4. 清理损坏或无效的单词配图（如非图片文件、404错误HTML等）\n\n"
       "全量清洗需改写数万条记录、扫描全部配图，并对含分号的释义项逐条调用大模型判定，任务将在后台执行并显示进度。\n"
       "修复后将产生同步日志。是否立即开始？",
       "开始清洗", "数据清洗任务已在后台启动", "数据清洗完成", "数据清洗执行中", "数据清洗完成报告"},
      {ContentJob::sanitizeWordImages, "images", "清洗单词配图", "正在清洗配图...", "image-missing-symbolic", kJobPurple,
       kJobPurple, kJobPurpleShade, "单词配图清洗确认",
       "该操作将启动后台异步任务，对全库单词配图进行清洗：\n"
       "1. 快速检查所有配图物理文件是否存在及数据格式合法性\n"
       "2. 识别并删除非图片/损坏文件（如 HTML 错误页）\n"
       "3. 清理对应的数据库记录并生成同步日志，修复客户端数据\n\n"
       "是否立即开始？",
       "开始清洗", "配图清洗任务已在后台启动", "单词配图清洗完成", "单词配图清洗执行中", "单词配图清洗完成报告"},
      {ContentJob::sanitizeMeaningSeparators, "meanings", "清洗释义项分号", "正在清洗释义项...", "edit-cut-symbolic",
       kJobIndigo, kJobIndigo, kJobIndigoShade, "释义项清洗确认",
       "该操作将启动后台异步任务，逐条清洗释义项中非法的分号分隔：\n"
       "1. 扫描全库「用分号把多个义项挤在一条记录里」的释义项。\n"
       "2. 通过 AI 判定分号两侧是「同一义项的近义复述」还是「不同义项」。\n"
       "3. 近义合并为一条（逗号连接）；异义拆成多条独立释义项。\n"
       "4. 拆分产生的新释义项暂无例句，将由「系统健康检查」补全。\n\n"
       "修复后将产生同步日志。是否立即开始？",
       "开始清洗", "释义项清洗任务已在后台启动", "释义项清洗完成", "释义项清洗执行中", "释义项清洗完成报告"},
      {ContentJob::regenerateAbbreviationSounds, "sounds", "重生成缩写发音", "正在重生成发音...",
       "audio-input-microphone-symbolic", kJobDeepPurple, kJobDeepPurple, kJobDeepPurpleShade, "重生成缩写发音确认",
       "sb / sth 是英语学习材料里的占位缩写，直接送语音合成会被逐字母朗读。\n"
       "该操作将在后台重新生成含这些缩写的发音：\n"
       "1. 读音按 sb=somebody、sth=something、斜线=\"or\" 展开（如 sb/sth → somebody or something）。\n"
       "2. 单词：重新生成无后缀 / 英音 / 美音三个音频文件，并刷新 updateTime（客户端据此换新音频）。\n"
       "3. 例句：置为待合成状态，由 TTS 定时任务重新合成。\n\n"
       "涉及数千个单词，需逐条访问语音服务，耗时较长。是否立即开始？",
       "开始重生成", "缩写发音重生成任务已在后台启动", "缩写发音重生成完成", "缩写发音重生成执行中",
       "缩写发音重生成完成报告"},
      {ContentJob::translateShortDescCn, "translation", "生成深度讲解中文", "正在生成译文...",
       "preferences-desktop-locale-symbolic", kJobGreen, kJobGreen, kJobGreenShade, "生成深度讲解中文译文",
       "将为「单词详情 → 深度讲解」的英文讲解逐条生成简体中文译文，译文会随单词行一起同步到 App，展示在英文讲解下方。\n\n"
       "1. 只处理「有英文讲解、还没有中文译文」的单词，可反复触发、断点续跑。\n"
       "2. 每批 15 条交给大模型翻译，涉及上万条单词，耗时约 1~2 小时。\n"
       "3. 任务在服务端后台运行，中途失败或重启后重新触发即可继续。\n\n"
       "是否立即开始？",
       "开始生成", "深度讲解中文翻译任务已在后台启动", "深度讲解中文翻译完成", "深度讲解中文翻译执行中",
       "深度讲解中文翻译完成报告"},
  }};
  return jobs;
}

const SanitizeJob& sanitizeJob(ContentJob job) {
  // Matches on the row's own job field rather than using the enum value as an index, so rows can
  // be reordered for the page without touching the enum.
  for (const auto& j : sanitizeJobs())
    if (j.job == job) return j;
  // A job without a row gets the first row's texts, which keeps the returned reference valid.
  return sanitizeJobs().front();
}

const std::array<ContentJob, kSanitizeJobCount>& sanitizeResumeOrder() {
  // Differs from the button order on purpose of its own list: images and meanings are asked before
  // the data job, which is the table's first row.
  static const std::array<ContentJob, kSanitizeJobCount> order = {
      ContentJob::sanitizeWordImages, ContentJob::sanitizeMeaningSeparators, ContentJob::sanitizeData,
      ContentJob::regenerateAbbreviationSounds, ContentJob::translateShortDescCn};
  return order;
}

}  // namespace vokra
