#pragma once
// Prints a word list on A4 pages: a header with the list's title and the mode, numbered word rows in
// one or two columns (zebra stripes, dashed rules), and a footer with the page number. Text is set
// with Pango on cairo's PDF surface in the Noto faces found through fontconfig; the drawing and the
// writing run off the main loop.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/formats/pdf_layout.h"
#include "engine/async/task.h"

namespace vokra {

struct PdfExportRequest {
  PdfExportMode mode = PdfExportMode::classic;
  bool includePhonetics = true;
  bool twoColumns = false;
  std::string title;
  std::vector<PdfExportWord> words;
  std::string directory;  // empty: the temporary directory
};

class PdfExporter {
 public:
  // Regular faces only, bold text included.
  static constexpr const char* kBaseFont = "Noto Sans CJK SC";  // every Chinese text, the header
  static constexpr const char* kLatinFont = "Noto Sans";        // spellings and phonetics
  static constexpr const char* kEmptyListError = "当前词表没有单词，无法导出";

  // The written file's path. `progress` hears "正在加载字体资源...", "正在排版 PDF 文档..." and
  // "正在生成 PDF 文件..." in that order, on the main loop. An empty list fails with kEmptyListError
  // before anything is loaded; a missing font, a drawing failure or a failed write fails with its
  // own error.
  static Task<std::string> generatePdfFile(PdfExportRequest request,
                                           std::function<void(const std::string&)> progress = {});

  // Draws the document into PDF bytes (blocking): `heights` holds each word's row height, `pages` the
  // words on each page.
  static std::string render(const PdfExportRequest& request, const std::vector<double>& heights,
                            const std::vector<std::size_t>& pages);
  // Fails with std::runtime_error when fontconfig has no face of that family.
  static void requireFont(const std::string& family);
};

}  // namespace vokra
