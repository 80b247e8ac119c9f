/*
 * Reads an Excel sheet, shows its rows as a preview and writes the ticked ones into a word list.
 * open() has the learner choose a receiving book when none was given; a picked or handed-in file
 * then goes through parseBytes() into _rawRows, and rebuildRows() derives from them the preview
 * rows, their status and the ticks that import() uses. A change of column mapping runs
 * rebuildRows() again, and _generation lets the latest of overlapping rebuilds win. Results that
 * arrive after _disposed is set are dropped. The coroutines hold shared_from_this(), so the object
 * must be owned by a shared_ptr.
 */
#include "app/state/word_list/import_from_excel_state.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/services/word_list_providers/mastered_words.h"
#include "app/state/word_list/import_target.h"
#include "app/util/files.h"
#include "app/util/ids.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"

namespace vokra {

namespace excel_import_detail {

// loadTargets() adds the raw and the mastered book through lookups of their own, and uses these
// two names to leave them out when they turn up among the custom books as well.
constexpr const char* kRawDictName = "生词本";
constexpr const char* kMasteredDictName = "已掌握";

ExcelImportTarget targetOf(const Dict& d, ExcelImportTargetKind kind) {
  return ExcelImportTarget{.id = d.id, .name = d.name, .wordCount = d.wordCount, .kind = kind};
}

// Stands in for the display name when a file comes without one: "a/b.xlsx" gives "b.xlsx", and a
// path without a slash is returned whole.
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file dialog of the file selector plugin, the chosen file read on a worker.
Task<std::optional<PickedExcelFile>> pickWithFileSelector() {
  const nlohmann::json args = {
      {"multiple", false},
      {"title", "选择 Excel 文件"},
      {"acceptedTypeGroups", nlohmann::json::array({{{"label", "Excel"}, {"extensions", {"xlsx", "xls"}}}})}};
  const auto answer = co_await engine::MethodChannel(engine::plugins::kFileSelectorChannel).invokeMethod("openFile", args);
  std::string path;
  // The answer may be a single path or an array of which the first entry counts. Anything else
  // leaves the path empty, which is taken as nothing chosen.
  if (answer.is_string()) path = answer.get<std::string>();
  if (answer.is_array() && !answer.empty() && answer[0].is_string()) path = answer[0].get<std::string>();
  if (path.empty()) co_return std::nullopt;
  PickedExcelFile picked{.name = baseName(path), .bytes = std::nullopt};
  // An unreadable file gives a result without bytes, while a dismissed dialog gives no result at
  // all. pickFile() relies on the difference to complain about the first and stay silent about the
  // second. The path is captured by copy because the read runs on a worker.
  picked.bytes = co_await engine::runInBackground([path]() -> std::optional<std::string> {
    try {
      return files::readRegularFile(path, ExternalImportFile::kMaxBytes);
    } catch (...) {
      return std::nullopt;
    }
  });
  co_return picked;
}

}  // namespace excel_import_detail

using namespace excel_import_detail;

// Fills in just the functions the caller left empty, so single ones can be replaced while the rest
// stay the app's.
ExcelImportDeps ExcelImportDeps::app(ExcelImportDeps d) {
  if (!d.loggedInUserId)
    d.loggedInUserId = []() -> std::optional<std::string> {
      auto user = Global::getLoggedInUser();
      // A user without an id counts as not logged in, so the lookups by owner are not run with an
      // empty id.
      if (!user || user->id.empty()) return std::nullopt;
      return user->id;
    };
  if (!d.findRawDict)
    d.findRawDict = [](std::string userId) { return MyDatabase::instance()->dao<DictsDao>().findUserRawDict(userId); };
  if (!d.findMasteredDict)
    d.findMasteredDict = [](std::string userId) {
      return MyDatabase::instance()->dao<DictsDao>().findUserMasteredDict(userId);
    };
  if (!d.customDicts) d.customDicts = [](std::string userId) { return WordBo::instance().getCustomDicts(userId); };
  if (!d.matchWordIds)
    d.matchWordIds = [](std::vector<std::string> spells) { return WordBo::instance().matchWordIdsBySpells(std::move(spells)); };
  if (!d.bookWordIds)
    d.bookWordIds = [](std::string dictId) { return wordIdsOfBook(MyDatabase::instance(), std::move(dictId)); };
  if (!d.modifierFor)
    d.modifierFor = [](const ExcelImportTarget& target) -> std::shared_ptr<WordModifier> {
      // The mastered list has a provider of its own; the raw book and the custom books share the
      // provider for ordinary books, which is given id and name alone.
      if (target.kind == ExcelImportTargetKind::mastered) return std::make_shared<MasteredWordsProvider>();
      DictVo book;
      book.id = target.id;
      book.name = target.name;
      return std::make_shared<DictWordsProvider>(std::move(book));
    };
  if (!d.pickFile) d.pickFile = &pickWithFileSelector;
  // Only the rows an import takes are read; the sheet says whether more followed.
  if (!d.readWorkbook)
    d.readWorkbook = [](std::string bytes) {
      return XlsxReader::readInBackground(std::move(bytes), XlsxLimits{.maxRows = kMaxImportRows});
    };
  if (!d.readExternalFile) d.readExternalFile = [](ExternalImportFile file) { return file.readBytes(); };
  if (!d.newId) d.newId = [] { return newUuid(); };
  if (!d.publishDictWordsChanged) d.publishDictWordsChanged = [] { EventBus::publishDictWordsChanged(); };
  if (!d.inOneTransaction) d.inOneTransaction = &inOneImportTransaction;
  if (!d.addItems)
    d.addItems = [](std::shared_ptr<WordModifier> list, std::vector<DictWordImportItem> items,
                    bool updateMeanings) -> Task<DictImportStats> {
      // Counterpart of the modifier's own addWords() for writing in slices. An unresolved book or
      // an unsuccessful result is thrown, so that the transaction around the slices fails as a
      // whole.
      const auto dictId = co_await list->resolveTargetDictId();
      if (!dictId) throw std::runtime_error("词表不存在");
      auto result = co_await WordBo::instance().addWordsToCustomDict(*dictId, std::move(items), updateMeanings);
      if (!result.success) throw std::runtime_error(result.msg.value_or("导入失败"));
      // A success without data counts as nothing added and nothing updated.
      co_return result.data.value_or(DictImportStats{});
    };
  return d;
}

// Reads the id column alone instead of building full rows, into a set because rebuildRows() looks
// up each matched word in it. The shared_ptr parameter holds the database while the raw connection
// pointer is in use.
Task<std::set<std::string>> ExcelImportDeps::wordIdsOfBook(std::shared_ptr<MyDatabase> db, std::string dictId) {
  SQLite::Database* c = co_await db->connection();
  SQLite::Statement st(*c, R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ?)");
  st.bind(1, dictId);
  std::set<std::string> ids;
  while (st.executeStep()) ids.insert(st.getColumn(0).getString());
  co_return ids;
}

// Names at most five rows, so the toast stays short. Rows 3 and 8 give "第 3、8 行…"; with seven rows
// the first five are named and "（共 7 行）" follows.
std::string excelPartOfSpeechTooLongText(const std::vector<int>& rowNumbers) {
  std::string numbers;
  for (std::size_t i = 0; i < rowNumbers.size() && i < 5; ++i) {
    if (i) numbers += "、";
    numbers += std::to_string(rowNumbers[i]);
  }
  std::string text = "第 " + numbers + " 行词性超过 " + std::to_string(ImportFromExcelState::kMaxPartOfSpeechChars) +
                     " 个字符，请精简后再导入";
  if (rowNumbers.size() > 5) text += "（共 " + std::to_string(rowNumbers.size()) + " 行）";
  return text;
}

ImportFromExcelState::ImportFromExcelState(ExcelImportArgs args, ExcelImportDeps deps)
    : _deps(std::move(deps)), _modifier(std::move(args.modifier)), _file(std::move(args.file)) {}

// Single way to the view's callback. It goes quiet after disposal, so a late coroutine cannot
// reach a view that is gone.
void ImportFromExcelState::changed() {
  if (!_disposed && onChanged) onChanged();
}

Task<void> ImportFromExcelState::open() {
  auto keep = shared_from_this();
  // Without a receiving list the learner names the book first; a file opened from outside then
  // follows into it.
  if (!_modifier) co_await loadTargets();
}

ExcelImportView ImportFromExcelState::view() const {
  // The order of the tests decides. A result hides everything until parseBytes() clears it, and a
  // missing list comes before any file. The parsing view needs empty rows, so reading a second
  // file leaves the earlier preview up until the new rows replace it.
  if (_outcome) return ExcelImportView::outcome;
  if (!_modifier) return ExcelImportView::targets;
  if (_parsing && _rawRows.empty()) return ExcelImportView::parsing;
  if (!_rawRows.empty()) return ExcelImportView::preview;
  return ExcelImportView::start;
}

// ---- the receiving book

Task<void> ImportFromExcelState::loadTargets() {
  auto keep = shared_from_this();
  const auto userId = _deps.loggedInUserId();
  if (!userId || userId->empty()) {
    ToastUtil::error("请先登录后再导入");
    co_return;
  }
  _loadingTargets = true;
  changed();
  // Remembered here and selected at the end, outside the try block, so that an error while reading
  // the file is not announced as a failure to load the lists.
  std::optional<ExcelImportTarget> only;
  try {
    const auto raw = co_await _deps.findRawDict(*userId);
    const auto mastered = co_await _deps.findMasteredDict(*userId);
    const auto custom = co_await _deps.customDicts(*userId);
    std::vector<ExcelImportTarget> list;
    if (raw) list.push_back(targetOf(*raw, ExcelImportTargetKind::rawDict));
    if (mastered) list.push_back(targetOf(*mastered, ExcelImportTargetKind::mastered));
    for (const DictVo& book : custom) {
      const std::string name = book.name.value_or("");
      // These two were added above if they exist; without this test they could be offered twice.
      if (name == kRawDictName || name == kMasteredDictName) continue;
      list.push_back(ExcelImportTarget{.id = book.id,
                                       .name = name.empty() ? std::string("未命名") : name,
                                       .wordCount = book.wordCount.value_or(0),
                                       .kind = ExcelImportTargetKind::custom});
    }
    if (_disposed) co_return;
    // One book leaves nothing to choose: no list is kept, so "更换" never shows.
    if (list.size() == 1)
      only = list.front();
    else
      _targets = std::move(list);
  } catch (...) {
    appLogger().e("加载可导入词表失败: " + engine::describeError(std::current_exception()));
    ToastUtil::error("加载词表失败：" + ErrorHandler::userMessageOf(std::current_exception()));
  }
  if (_disposed) co_return;
  // Reached after a failure too, so the loading state ends either way.
  _loadingTargets = false;
  changed();
  if (only) co_await selectTarget(*only);
}

Task<void> ImportFromExcelState::selectTarget(ExcelImportTarget target) {
  auto keep = shared_from_this();
  if (_disposed) co_return;
  _chosen = target;
  _modifier = _deps.modifierFor(target);
  changed();
  // A file handed in from outside waits until now because rebuildRows() needs the list to mark
  // words it already holds. _file is kept, so choosing another book later reads it again and marks
  // the rows against that book.
  if (_file) co_await parseExternalFile();
}

void ImportFromExcelState::changeTarget() {
  // Refused while a file is being parsed or an import runs, since both work with the current list.
  // Dropping _modifier is what makes view() turn back to the choice of targets.
  if (!canChangeTarget() || _parsing || _importing) return;
  _modifier.reset();
  _chosen.reset();
  changed();
}

Task<void> ImportFromExcelState::parseExternalFile() {
  auto keep = shared_from_this();
  std::string bytes;
  try {
    bytes = co_await _deps.readExternalFile(*_file);
  } catch (...) {
    if (!_disposed) ToastUtil::error("读取文件失败：" + ErrorHandler::userMessageOf(std::current_exception()));
    co_return;
  }
  // The read was awaited, so the screen may have closed meanwhile; the bytes are then dropped
  // unparsed.
  if (_disposed) co_return;
  co_await parseBytes(std::move(bytes), _file->name.empty() ? baseName(_file->path) : _file->name);
}

// ---- reading a file

Task<void> ImportFromExcelState::pickFile() {
  auto keep = shared_from_this();
  if (_parsing || _importing || _disposed) co_return;
  std::optional<PickedExcelFile> picked;
  try {
    picked = co_await _deps.pickFile();
  } catch (...) {
    if (!_disposed) ToastUtil::error("选择文件失败：" + ErrorHandler::userMessageOf(std::current_exception()));
    co_return;
  }
  // A dismissed dialog ends here without a message and leaves an earlier preview as it was.
  if (_disposed || !picked) co_return;
  if (!picked->bytes) {
    ToastUtil::error("无法读取所选文件");
    co_return;
  }
  co_await parseBytes(std::move(*picked->bytes), picked->name);
}

Task<void> ImportFromExcelState::parseBytes(std::string bytes, std::string fileName) {
  auto keep = shared_from_this();
  if (_disposed) co_return;
  // Tested before any state changes, so refusing an old-format file leaves the current preview and
  // file name untouched.
  if (XlsxReader::isLegacyXls(bytes)) {
    ToastUtil::error(XlsxReader::kLegacyXlsHint);
    co_return;
  }
  _parsing = true;
  _fileName = std::move(fileName);
  // Without this, view() would go on showing the result of the previous import instead of the new
  // file.
  _outcome.reset();
  changed();
  bool failed = false;
  try {
    XlsxSheet sheet = co_await _deps.readWorkbook(std::move(bytes));
    if (_disposed) co_return;
    bool cut = false;
    SheetRows rows = limitImportRows(std::move(sheet.rows), &cut);
    // Rows can be lost in two places: the reader stops at its own limit and reports moreRows, or
    // limitImportRows() cuts the list. Either one is enough for the hint.
    if (cut || sheet.moreRows) ToastUtil::info(kImportRowsCutHint);
    _sheetName = std::move(sheet.name);
    _rawRows = std::move(rows);
    // Columns chosen for an earlier sheet need not fit this one. With no mapping set,
    // rebuildRows() detects the columns afresh.
    _mapping.reset();
    // Awaited while _parsing is still true, so the busy state also covers the matching of
    // spellings. A failure in it lands in the handlers below.
    co_await rebuildRows();
  } catch (const XlsxFormatError& e) {
    ToastUtil::error(e.what());
    failed = true;
  } catch (...) {
    ToastUtil::error("解析失败：" + ErrorHandler::userMessageOf(std::current_exception()));
    failed = true;
  }
  if (_disposed) co_return;
  // Clears rows that may already have been stored when the later steps failed, so no half-built
  // preview remains.
  if (failed) resetFile();
  _parsing = false;
  changed();
}

void ImportFromExcelState::resetFile() {
  // Makes a rebuildRows() that is still waiting see a foreign generation and return, so it cannot
  // bring back the rows cleared here.
  ++_generation;
  _rawRows.clear();
  _rows.clear();
  ++_rowsVersion;
  _mapping.reset();
  _selection.clear();
}

Task<void> ImportFromExcelState::applyMapping(ExcelColumnMapping mapping) {
  auto keep = shared_from_this();
  if (_disposed) co_return;
  // Stored before the rebuild, because rebuildRows() falls back to detection when no mapping is
  // set.
  _mapping = mapping;
  changed();
  try {
    co_await rebuildRows();
  } catch (...) {
    if (_disposed) co_return;
    ToastUtil::error("解析失败：" + ErrorHandler::userMessageOf(std::current_exception()));
    resetFile();
    changed();
  }
}

Task<void> ImportFromExcelState::rebuildRows() {
  auto keep = shared_from_this();
  // Each call takes the next number and compares it after its awaits. If the mapping changes while
  // call 4 waits for its matches, call 5 starts, and call 4 returns without storing anything.
  const std::uint64_t generation = ++_generation;
  const ExcelColumnMapping mapping = _mapping ? *_mapping : ExcelColumnDetector::detect(_rawRows);
  // Work goes on in this local copy; _rows keeps the old preview until the new one is complete.
  std::vector<ExcelImportRow> rows = ExcelRowParser::parse(_rawRows, mapping);

  std::vector<std::string> spells;
  // Rows the parser marked as duplicate or invalid are not looked up and keep that status.
  for (const auto& row : rows)
    if (row.status == ExcelRowStatus::ready) spells.push_back(row.spell);
  std::map<std::string, std::string> ids;
  if (nextFrame) {
    // In slices with a frame drawn between them, so that the spinner turns over a sheet of thousands. A
    // spelling repeated in a later slice keeps the first slice's match, as in one call.
    std::size_t size = kMinMatchSlice;
    for (std::size_t at = 0; at < spells.size();) {
      const std::size_t n = std::min(size, spells.size() - at);
      const auto started = std::chrono::steady_clock::now();
      auto part = co_await _deps.matchWordIds(std::vector<std::string>(
          spells.begin() + static_cast<std::ptrdiff_t>(at), spells.begin() + static_cast<std::ptrdiff_t>(at + n)));
      if (_disposed || generation != _generation) co_return;
      for (auto& [key, id] : part) ids.emplace(key, std::move(id));
      at += n;
      if (at == spells.size()) break;
      const double took =
          std::max(0.1, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
      // The next slice is scaled by how long this one took: 400 spellings in twice the budget give
      // 200, in half of it 800, before the bounds apply. The floor of 0.1 ms above prevents a
      // division by almost zero.
      size = std::clamp<std::size_t>(static_cast<std::size_t>(static_cast<double>(n) * kMatchBudget.count() / took),
                                     kMinMatchSlice, kMaxMatchSlice);
      // Asked again because the function may have been cleared while the match was awaited, and
      // calling an empty std::function throws.
      if (nextFrame) co_await nextFrame();
      if (_disposed || generation != _generation) co_return;
    }
  } else if (!spells.empty()) {
    ids = co_await _deps.matchWordIds(std::move(spells));
  }
  if (_disposed || generation != _generation) co_return;

  // Stays empty when there is no list or its book cannot be resolved yet; no row is then marked as
  // already present.
  std::set<std::string> inBook;
  if (_modifier) {
    const auto dictId = co_await _modifier->resolveTargetDictId();
    if (_disposed || generation != _generation) co_return;
    if (dictId) inBook = co_await _deps.bookWordIds(*dictId);
    if (_disposed || generation != _generation) co_return;
  }

  std::set<int> selection;
  for (auto& row : rows) {
    if (row.status != ExcelRowStatus::ready) continue;
    // The answer of matchWordIds is looked up by the trimmed, lower-cased spelling, so " Apple "
    // is found under "apple".
    const auto found = ids.find(text::toLower(text::trim(row.spell)));
    if (found == ids.end()) {
      // A spelling without a match stays ready and is ticked. It gets its id in import(), not
      // here.
      row.isNewWord = true;
    } else {
      row.wordId = found->second;
      if (inBook.count(found->second)) row.status = ExcelRowStatus::alreadyInDict;
    }
    // Rows just found to be in the book no longer pass this test, so they start unticked.
    if (row.status == ExcelRowStatus::ready) selection.insert(row.rowNumber);
  }
  // From here to changed() nothing is awaited, so mapping, rows, version and ticks change together
  // and the view cannot see a mix of two rebuilds. Storing a detected mapping also gives
  // recognitionText() something to show.
  _mapping = mapping;
  _rows = std::move(rows);
  ++_rowsVersion;
  _selection = std::move(selection);
  changed();
}

// ---- the preview

std::string ImportFromExcelState::fileMetaText() const {
  // The first part appears only if the book was chosen on this screen. The count is of the rows as
  // read, before parsing, as in "导入到「A」 · 工作表「B」 · 120 行".
  std::vector<std::string> parts;
  if (_chosen) parts.push_back("导入到「" + _chosen->name + "」");
  parts.push_back("工作表「" + _sheetName.value_or("") + "」");
  parts.push_back(std::to_string(_rawRows.size()) + " 行");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

std::optional<std::string> ImportFromExcelState::recognitionText() const {
  // Without a spelling column there is nothing recognised worth naming, whatever other columns
  // were found.
  if (!_mapping || !_mapping->spell) return std::nullopt;
  std::string text = "已识别：单词列 " + excelColumnLabel(*_mapping->spell);
  if (_mapping->meaning) text += " · 释义列 " + excelColumnLabel(*_mapping->meaning);
  if (_mapping->partOfSpeech) text += " · 词性列 " + excelColumnLabel(*_mapping->partOfSpeech);
  if (_mapping->unit) text += " · 单元列 " + excelColumnLabel(*_mapping->unit);
  return text;
}

std::optional<std::string> ImportFromExcelState::previewNote() const {
  if (_rows.size() <= kPreviewLimit) return std::nullopt;
  return "仅预览前 " + std::to_string(kPreviewLimit) + " 行，共 " + std::to_string(_rows.size()) +
         " 行；勾选与导入仍基于全部数据";
}

// A word already in the book can be ticked only while its meaning would be updated. Duplicate and
// invalid rows can never be ticked.
bool ImportFromExcelState::isSelectable(const ExcelImportRow& row) const {
  if (row.status == ExcelRowStatus::ready) return true;
  return row.status == ExcelRowStatus::alreadyInDict && _updateMeanings;
}

std::optional<std::pair<std::string, std::string>> ImportFromExcelState::rowLabel(const ExcelImportRow& row) const {
  // Tested before the status, because a new word has the status ready, which carries no label.
  if (row.isNewWord) return std::pair<std::string, std::string>{"新词", kNewColour};
  switch (row.status) {
    case ExcelRowStatus::ready: return std::nullopt;
    case ExcelRowStatus::alreadyInDict: return std::pair<std::string, std::string>{"已存在", kExistingColour};
    case ExcelRowStatus::duplicate: return std::pair<std::string, std::string>{"重复", kRejectedColour};
    case ExcelRowStatus::invalid: return std::pair<std::string, std::string>{"格式错误", kRejectedColour};
  }
  return std::nullopt;
}

std::string ImportFromExcelState::importButtonText() const {
  // The count appears once the first slice is written. An import in a single call leaves
  // _importDone at 0 and keeps the plain text.
  if (_importing && _importDone > 0) return "正在导入… " + std::to_string(_importDone) + " / " + std::to_string(_importTotal);
  if (_importing) return "正在导入…";
  return "导入 " + std::to_string(_selection.size()) + " 个单词";
}

void ImportFromExcelState::toggleRow(int rowNumber) {
  if (_importing) return;
  const auto row = std::find_if(_rows.begin(), _rows.end(), [&](const ExcelImportRow& r) { return r.rowNumber == rowNumber; });
  if (row == _rows.end() || !isSelectable(*row)) return;
  // erase() answers 0 when the row was not ticked, and only then is it inserted, so one lookup
  // serves both directions.
  if (!_selection.erase(rowNumber)) _selection.insert(rowNumber);
  changed();
}

void ImportFromExcelState::setUpdateMeanings(bool on) {
  if (_importing || on == _updateMeanings) return;
  _updateMeanings = on;
  // Keeps the ticks in line with isSelectable(): switching on ticks the rows already in the book,
  // switching off removes them again. Ticks on the other rows stay as the learner left them.
  for (const auto& row : _rows) {
    if (row.status != ExcelRowStatus::alreadyInDict) continue;
    if (on)
      _selection.insert(row.rowNumber);
    else
      _selection.erase(row.rowNumber);
  }
  changed();
}

// ---- the import

Task<void> ImportFromExcelState::import() {
  auto keep = shared_from_this();
  if (_importing || _disposed || !_modifier) co_return;
  // Rows are checked completely before anything is written, so the message can name every
  // offending row and a single one stops the whole import.
  std::vector<int> tooLong;
  std::vector<DictWordImportItem> items;
  for (const auto& row : _rows) {
    if (!_selection.count(row.rowNumber)) continue;
    std::optional<std::string> wordId = row.wordId;
    // The id is made for this run and not stored in the row, so another attempt after a failure
    // uses a fresh one.
    if (!wordId && row.isNewWord) wordId = _deps.newId();
    if (!wordId) continue;
    // The length matters only where the part of speech would be written along with a meaning. A
    // row without a meaning, or one already in the book while updating is off, is not refused for
    // it.
    const bool writesMeaning =
        !row.meaning.empty() && (row.status != ExcelRowStatus::alreadyInDict || _updateMeanings);
    // Counted in code points, not bytes, so a Chinese character counts as one instead of three.
    if (writesMeaning && text::codePointCount(row.partOfSpeech) > kMaxPartOfSpeechChars) {
      tooLong.push_back(row.rowNumber);
      continue;
    }
    items.push_back(DictWordImportItem{.wordId = *wordId,
                                       .spell = row.isNewWord ? std::optional<std::string>(row.spell) : std::nullopt,
                                       .unit = row.unit,
                                       .meaning = row.meaning,
                                       .ciXing = row.partOfSpeech});
  }
  if (!tooLong.empty()) {
    ToastUtil::error(excelPartOfSpeechTooLongText(tooLong));
    co_return;
  }
  if (items.empty()) {
    ToastUtil::info("请先选择要导入的单词");
    co_return;
  }

  _importing = true;
  _importDone = 0;
  _importTotal = items.size();
  changed();
  // A copy for the rest of the run, so the list stays alive and the same across the awaits below.
  auto modifier = _modifier;
  DictImportStats stats;
  try {
    // Slicing needs frames to draw, a transaction to hold the slices together and more rows than
    // the smallest slice. Otherwise the list takes the rows in one call.
    if (nextFrame && _deps.inOneTransaction && _deps.addItems && items.size() > kMinSlice)
      stats = co_await writeInSlices(modifier, std::move(items));
    else
      stats = co_await modifier->addWords(std::move(items), _updateMeanings);
  } catch (...) {
    // The importing state ends before the error goes on to the caller. Rows and ticks are
    // untouched and no outcome is set, so the preview stays up for another attempt.
    if (!_disposed) {
      _importing = false;
      changed();
    }
    throw;
  }
  if (_disposed) co_return;
  ExcelImportOutcome outcome{.added = stats.addedCount, .updated = stats.updatedCount};
  // Words already in the book that were not updated: 10 present and 4 updated give 6 skipped. The
  // floor keeps the number from turning negative when more updates are reported than rows were
  // marked.
  outcome.skipped = std::max<std::int64_t>(0, static_cast<std::int64_t>(existingCount()) - stats.updatedCount);
  outcome.invalid = static_cast<std::int64_t>(invalidCount());
  outcome.merged = static_cast<std::int64_t>(duplicateCount());
  outcome.created = countWhere([&](const ExcelImportRow& r) { return r.isNewWord && _selection.count(r.rowNumber); });
  _outcome = outcome;
  changed();
  // Listeners are told only if the book really changed; an import that merely skipped words
  // publishes nothing.
  if (stats.addedCount > 0 || stats.updatedCount > 0) {
    co_await modifier->resolveTargetDictId();
    if (!_disposed) _deps.publishDictWordsChanged();
  }
  if (_disposed) co_return;
  // Cleared last, so import() and changes to the ticks stay blocked until the event has gone out.
  _importing = false;
  changed();
}

Task<DictImportStats> ImportFromExcelState::writeInSlices(std::shared_ptr<WordModifier> list,
                                                          std::vector<DictWordImportItem> items) {
  auto keep = shared_from_this();
  // A word named twice is taken once, as first named: across slices a later one would count as present.
  std::vector<DictWordImportItem> rows;
  std::set<std::string> named;
  for (auto& item : items)
    if (named.insert(item.wordId).second) rows.push_back(std::move(item));
  // Replaces the total set by import(), which still included repeated words; otherwise the count
  // shown could never reach its end.
  _importTotal = rows.size();
  DictImportStats stats;
  const bool updateMeanings = _updateMeanings;
  // The busy state shows before the work begins.
  if (nextFrame) co_await nextFrame();
  // The lambda refers to rows and stats in this coroutine's frame, so the transaction has to be
  // awaited here. If a slice throws, the exception passes through and the sums gathered so far are
  // never returned.
  co_await _deps.inOneTransaction(
      [this, list, &rows, &stats, updateMeanings] { return writeSlices(list, &rows, &stats, updateMeanings); });
  co_return stats;
}

Task<void> ImportFromExcelState::writeSlices(std::shared_ptr<WordModifier> list, const std::vector<DictWordImportItem>* rows,
                                             DictImportStats* stats, bool updateMeanings) {
  auto keep = shared_from_this();
  // Starts with the smallest slice, since nothing is known yet about the speed of this device.
  std::size_t size = kMinSlice;
  for (std::size_t at = 0; at < rows->size();) {
    const std::size_t n = std::min(size, rows->size() - at);
    const auto started = std::chrono::steady_clock::now();
    const auto slice = co_await _deps.addItems(
        list,
        std::vector<DictWordImportItem>(rows->begin() + static_cast<std::ptrdiff_t>(at),
                                        rows->begin() + static_cast<std::ptrdiff_t>(at + n)),
        updateMeanings);
    stats->addedCount += slice.addedCount;
    stats->updatedCount += slice.updatedCount;
    at += n;
    // Counts rows handed over, including those the book already had. They are still inside the
    // open transaction at this point.
    _importDone = at;
    // After the last slice neither a new size nor a frame is needed, and the loop condition ends
    // the loop.
    if (at == rows->size() || !nextFrame) continue;
    const double took =
        std::max(0.1, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    // A slice that took twice the budget halves the next one and one that took half doubles it,
    // within the two bounds. Long slices would hold up the drawing, tiny ones would spend the time
    // on frames.
    size = std::clamp<std::size_t>(static_cast<std::size_t>(static_cast<double>(n) * kSliceBudget.count() / took),
                                   kMinSlice, kMaxSlice);
    changed();
    co_await nextFrame();
  }
}

}  // namespace vokra
