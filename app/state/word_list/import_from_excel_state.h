#pragma once
// The Excel import screen without its widgets. It reads the first sheet of a workbook off the main
// loop, recognises the columns (or takes the learner's mapping), resolves every spelling against the
// local library and the receiving book, keeps the learner's selection, and hands the chosen rows to
// the receiving list in one call. A file opened from outside the app comes without a receiving list:
// the learner's books are offered first (one book is chosen at once).
//
// Every task checks `disposed()` after each wait; a task started by the screen keeps the holder alive
// until it ends, and once disposed it changes nothing (an import still completes in the list).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/db/tables/words.h"
#include "app/services/external/external_import_file.h"
#include "app/services/formats/excel_import_parser.h"
#include "app/services/formats/xlsx_reader.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/column_mapping_sheet_state.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

enum class ExcelImportTargetKind { rawDict, mastered, custom };

// A book offered to receive an external file.
struct ExcelImportTarget {
  std::string id;
  std::string name;
  std::int64_t wordCount = 0;
  ExcelImportTargetKind kind = ExcelImportTargetKind::custom;
  bool operator==(const ExcelImportTarget&) const = default;
};

struct ExcelImportOutcome {
  std::int64_t added = 0;    // newly linked into the book, as the list reports
  std::int64_t updated = 0;  // meanings replaced, as the list reports
  std::int64_t skipped = 0;  // rows already in the book, less the updated ones
  std::int64_t invalid = 0;
  std::int64_t merged = 0;   // repeated spellings of the file
  std::int64_t created = 0;  // selected rows the library does not know
};

// What the file selector hands over: the name, and the bytes when the file could be read.
struct PickedExcelFile {
  std::string name;
  std::optional<std::string> bytes;
};

struct ExcelImportDeps {
  // The logged-in user's id; none without a user (or one without an id).
  std::function<std::optional<std::string>()> loggedInUserId;
  std::function<Task<std::optional<Dict>>(std::string userId)> findRawDict;
  std::function<Task<std::optional<Dict>>(std::string userId)> findMasteredDict;
  std::function<Task<std::vector<DictVo>>(std::string userId)> customDicts;
  // Lower-cased spelling → library word id, for all spellings in one call.
  std::function<Task<std::map<std::string, std::string>>(std::vector<std::string> spells)> matchWordIds;
  // Every word id of the book, in one query.
  std::function<Task<std::set<std::string>>(std::string dictId)> bookWordIds;
  // The receiving list for a chosen book.
  std::function<std::shared_ptr<WordModifier>(const ExcelImportTarget&)> modifierFor;
  // The file dialog (one file, "xlsx" or "xls"); none when cancelled. Throws when the dialog fails.
  std::function<Task<std::optional<PickedExcelFile>>()> pickFile;
  // Bytes in, the first sheet out (as far as an import takes it), off the main loop. Throws
  // XlsxFormatError for the learner.
  std::function<Task<XlsxSheet>(std::string bytes)> readWorkbook;
  std::function<Task<std::string>(ExternalImportFile file)> readExternalFile;
  std::function<std::string()> newId;
  std::function<void()> publishDictWordsChanged;
  // A write of many rows in slices: `inOneTransaction` runs `work` in one transaction of the database the
  // lists write to, with the sync held until it ends; `addItems` adds one slice to the receiving list's
  // book and throws on failure, so that the whole write is undone. Without either the write is one call
  // of the list's own addWords.
  std::function<Task<void>(std::function<Task<void>()> work)> inOneTransaction;
  std::function<Task<DictImportStats>(std::shared_ptr<WordModifier> list, std::vector<DictWordImportItem> items,
                                      bool updateMeanings)>
      addItems;

  // The app's services for every member left empty.
  static ExcelImportDeps app(ExcelImportDeps given = {});
  // The word ids of one book in `db`.
  static Task<std::set<std::string>> wordIdsOfBook(std::shared_ptr<MyDatabase> db, std::string dictId);
};

enum class ExcelImportView { outcome, targets, parsing, preview, start };

class ImportFromExcelState : public std::enable_shared_from_this<ImportFromExcelState> {
 public:
  static constexpr std::size_t kPreviewLimit = 300;
  static constexpr std::size_t kMaxPartOfSpeechChars = 20;
  static constexpr const char* kNewColour = "#10B981";
  static constexpr const char* kExistingColour = "#8A9A96";
  static constexpr const char* kRejectedColour = "#E54D3B";
  // A large write goes in slices with a frame drawn between them: each slice takes the rows that fit in
  // the budget at the pace of the one before, within these bounds; the first takes the least.
  static constexpr std::chrono::milliseconds kSliceBudget{25};
  static constexpr std::size_t kMinSlice = 100, kMaxSlice = 2000;
  // With frames to draw, the spellings are matched in slices the same way.
  static constexpr std::chrono::milliseconds kMatchBudget{20};
  static constexpr std::size_t kMinMatchSlice = 500, kMaxMatchSlice = 5000;

  ImportFromExcelState(ExcelImportArgs args, ExcelImportDeps deps);

  // Starts loading the books when there is no receiving list.
  Task<void> open();
  // The screen went away: nothing changes from now on.
  void dispose() { _disposed = true; }
  bool disposed() const { return _disposed; }

  // ---- what the screen shows
  ExcelImportView view() const;
  const std::shared_ptr<WordModifier>& modifier() const { return _modifier; }
  const std::optional<ExternalImportFile>& externalFile() const { return _file; }
  const std::optional<std::vector<ExcelImportTarget>>& targets() const { return _targets; }
  const std::optional<ExcelImportTarget>& chosenTarget() const { return _chosen; }
  bool loadingTargets() const { return _loadingTargets; }
  const std::optional<std::string>& fileName() const { return _fileName; }
  const std::optional<std::string>& sheetName() const { return _sheetName; }
  const SheetRows& rawRows() const { return _rawRows; }
  const std::optional<ExcelColumnMapping>& mapping() const { return _mapping; }
  const std::vector<ExcelImportRow>& rows() const { return _rows; }
  const std::set<int>& selection() const { return _selection; }
  bool parsing() const { return _parsing; }
  bool importing() const { return _importing; }
  bool updateMeanings() const { return _updateMeanings; }
  const std::optional<ExcelImportOutcome>& outcome() const { return _outcome; }
  bool hasFile() const { return !_rawRows.empty(); }
  // Changes whenever the rows are classified anew or dropped.
  std::uint64_t rowsVersion() const { return _rowsVersion; }

  // "重选": shown with a file, no outcome and no external file; usable while not parsing.
  bool showsReselect() const { return hasFile() && !_outcome && !_file; }
  // "导入到「…」 · 工作表「…」 · <n> 行".
  std::string fileMetaText() const;
  // "更换": an external file with more than one book to choose from.
  bool canChangeTarget() const { return _file && _targets && _targets->size() > 1; }
  // "已识别：单词列 A 列 · …", none when the mapping has no spelling column.
  std::optional<std::string> recognitionText() const;
  std::size_t readyCount() const { return countWhere([](const ExcelImportRow& r) { return r.status == ExcelRowStatus::ready; }); }
  std::size_t newCount() const { return countWhere([](const ExcelImportRow& r) { return r.isNewWord; }); }
  std::size_t existingCount() const { return countWhere([](const ExcelImportRow& r) { return r.status == ExcelRowStatus::alreadyInDict; }); }
  std::size_t invalidCount() const { return countWhere([](const ExcelImportRow& r) { return r.status == ExcelRowStatus::invalid; }); }
  std::size_t duplicateCount() const { return countWhere([](const ExcelImportRow& r) { return r.status == ExcelRowStatus::duplicate; }); }
  // The rows the preview lists, and the note under them when there are more.
  std::size_t previewCount() const { return std::min(_rows.size(), kPreviewLimit); }
  std::optional<std::string> previewNote() const;
  bool isSelectable(const ExcelImportRow& row) const;
  bool isTicked(const ExcelImportRow& row) const { return isSelectable(row) && _selection.count(row.rowNumber) > 0; }
  // The state label and its colour; none for a resolved ready row.
  std::optional<std::pair<std::string, std::string>> rowLabel(const ExcelImportRow& row) const;
  std::string importButtonText() const;
  bool canImport() const { return !_importing && !_selection.empty(); }

  // ---- what the learner does
  Task<void> selectTarget(ExcelImportTarget target);
  // "更换": back to the list of books.
  void changeTarget();
  Task<void> pickFile();
  Task<void> parseBytes(std::string bytes, std::string fileName);
  // The sheet's "应用": the mapping in force from now on, rows classified again.
  Task<void> applyMapping(ExcelColumnMapping mapping);
  void toggleRow(int rowNumber);
  void setUpdateMeanings(bool on);
  Task<void> import();
  // The sheet's options over the raw rows and the mapping in force.
  std::vector<ExcelColumnOption> columnOptions() const { return excelColumnOptions(_rawRows, _mapping); }

  // Redraw: something shown changed.
  std::function<void()> onChanged;
  // Set by the view: completes once the window has drawn a frame. With it the spellings of a sheet are
  // matched and a large import writes in slices with frames between (all in one transaction), without it
  // in one go.
  std::function<Task<void>()> nextFrame;
  // Of the rows an import run writes: how many were written so far, and all.
  std::size_t importDone() const { return _importDone; }
  std::size_t importTotal() const { return _importTotal; }

 private:
  template <class P>
  std::size_t countWhere(P p) const {
    return static_cast<std::size_t>(std::count_if(_rows.begin(), _rows.end(), p));
  }
  void changed();
  Task<void> loadTargets();
  Task<void> parseExternalFile();
  // Parses with the mapping in force (detected when none) and resolves; throws on failure.
  Task<void> rebuildRows();
  void resetFile();
  // The items written slice by slice inside one transaction; throws on failure, with nothing kept.
  Task<DictImportStats> writeInSlices(std::shared_ptr<WordModifier> list, std::vector<DictWordImportItem> items);
  Task<void> writeSlices(std::shared_ptr<WordModifier> list, const std::vector<DictWordImportItem>* rows,
                         DictImportStats* stats, bool updateMeanings);

  ExcelImportDeps _deps;
  std::size_t _importDone = 0, _importTotal = 0;
  std::shared_ptr<WordModifier> _modifier;
  std::optional<ExternalImportFile> _file;
  std::optional<std::vector<ExcelImportTarget>> _targets;
  std::optional<ExcelImportTarget> _chosen;
  bool _loadingTargets = false;
  std::optional<std::string> _fileName, _sheetName;
  SheetRows _rawRows;
  std::optional<ExcelColumnMapping> _mapping;
  std::vector<ExcelImportRow> _rows;
  std::set<int> _selection;
  bool _parsing = false;
  bool _importing = false;
  bool _updateMeanings = false;
  std::optional<ExcelImportOutcome> _outcome;
  bool _disposed = false;
  std::uint64_t _rowsVersion = 0;
  std::uint64_t _generation = 0;  // a newer parse or mapping drops an older classification's answer
};

// "第 3、5 行词性超过 20 个字符，请精简后再导入", with "（共 <n> 行）" past five rows.
std::string excelPartOfSpeechTooLongText(const std::vector<int>& rowNumbers);

}  // namespace vokra
