/*
 * Turns a word list into an A4 PDF and writes it to disk. generatePdfFile confirms both font
 * families, estimates a height for each word, splits the heights into pages and hands all of it to
 * render, which draws page by page into a byte string. Drawing descends from drawPage through
 * drawColumn to drawWordRow, sharing one cairo context and one Pango context wrapped in Page.
 * Words and heights are matched by index alone, and rows are placed by the estimates rather than
 * by measured text, so the page split and the drawing must use the same heights.
 */
#include "app/services/formats/pdf_exporter.h"

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/util/app_dirs.h"
#include "app/util/files.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using namespace pdf_layout;

struct Rgb {
  int r, g, b;
  std::string hex() const {
    // Room for "#", six digits and the terminator, which holds while each component stays within 0
    // to 255; kTeal gives "#00838f".
    char out[8];
    g_snprintf(out, sizeof out, "#%02x%02x%02x", r, g, b);
    return out;
  }
};
constexpr Rgb kTeal{0, 131, 143};
constexpr Rgb kStripe{224, 247, 250};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb grey(int v) { return {v, v, v}; }

// Line boxes of the header and footer texts (1.2 times their size), which the page budgets assume.
constexpr double kHeaderLine = 12 * 1.2;
constexpr double kFooterLine = 8 * 1.2;
constexpr double kDividerWidth = 24;

void setColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

// Text from the word list must pass through here before it joins markup, since a bare "<" or "&"
// would make Pango reject the whole string; "a<b" becomes "a&lt;b".
std::string escape(std::string_view text) {
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// Callers fill this with designated initialisers, which C++ accepts only in declaration order, so
// moving a field breaks them.
struct TextStyle {
  const char* family = PdfExporter::kBaseFont;
  double size = 9;
  Rgb colour = grey(33);
  bool singleLine = false;
  PangoAlignment align = PANGO_ALIGN_LEFT;
  float lineSpacing = 0;  // baseline distance as a factor of the font's height; 0: the font's own
};

// Borrows both contexts without taking a reference, so render must finish with the page before it
// releases them.
class Page {
 public:
  Page(cairo_t* cr, PangoContext* context) : _cr(cr), _context(context) {}

  // A laid-out text of `width` points (wrapped, or cut with "…" when single-line).
  std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(const std::string& markup, const TextStyle& style,
                                                                 double width) const {
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> l(pango_layout_new(_context), g_object_unref);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.family);
    // An absolute size is not scaled by the font resolution, so 9 here means nine units of the
    // surface, which are points.
    pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
    // The document carries one face per family, the regular one: the header title, the spellings and
    // the bullets, bold in the layout, are set in it as well.
    pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(l.get(), font);
    pango_font_description_free(font);
    // Pango reads a negative width as no limit at all, so a column squeezed below zero is held at
    // one point and still gets wrapped or cut.
    pango_layout_set_width(l.get(), static_cast<int>(std::max(width, 1.0) * PANGO_SCALE));
    pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
    if (style.singleLine) pango_layout_set_ellipsize(l.get(), PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(l.get(), style.align);
    pango_layout_set_line_spacing(l.get(), style.lineSpacing);
    pango_layout_set_markup(l.get(), markup.c_str(), -1);
    return l;
  }

  static double heightOf(PangoLayout* l) {
    int w = 0, h = 0;
    pango_layout_get_size(l, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  // Draws the text vertically centred in the box.
  void text(const std::string& markup, const TextStyle& style, double x, double y, double width, double boxHeight) {
    auto l = layout(markup, style, width);
    // Colours only the text without a foreground of its own; spans in the markup override it.
    setColour(_cr, style.colour);
    cairo_move_to(_cr, x, y + (boxHeight - heightOf(l.get())) / 2);
    pango_cairo_show_layout(_cr, l.get());
  }
  void plain(const std::string& text, const TextStyle& style, double x, double y, double width, double boxHeight) {
    this->text(escape(text), style, x, y, width, boxHeight);
  }

  // Saving the state keeps the width and colour from leaking into later drawing, while a dash
  // pattern set by the caller is still inherited; the row separator depends on that.
  void line(double x0, double y0, double x1, double y1, double width, Rgb colour) {
    cairo_save(_cr);
    setColour(_cr, colour);
    cairo_set_line_width(_cr, width);
    cairo_move_to(_cr, x0, y0);
    cairo_line_to(_cr, x1, y1);
    cairo_stroke(_cr);
    cairo_restore(_cr);
  }

  cairo_t* cr() const { return _cr; }

 private:
  cairo_t* _cr;
  PangoContext* _context;
};

// One line of meanings per source line: the part of speech or a bullet, then the text.
std::string meaningMarkup(const std::string& meanings, PdfExportMode mode, Rgb rowBackground) {
  // In this mode the meaning is still laid out, but in the colour of the row behind it, so only a
  // grey underline as long as the answer shows. The background passed in must therefore match what
  // drawWordRow painted.
  const bool hidden = mode == PdfExportMode::meaningDictation;
  std::vector<std::string> lines;
  // Uses the same lines as estimateWordHeight and skips the same blank ones, so the drawn line
  // count follows the estimate.
  for (const auto& line : meaningLines(meanings)) {
    if (text::trim(line).empty()) continue;
    const std::string pos = partOfSpeechPrefix(line);
    std::string markup;
    if (pos.empty())
      markup = "<span foreground=\"" + grey(189).hex() + "\">• </span>";
    else
      markup = "<span foreground=\"" + grey(hidden ? 97 : 66).hex() + "\">" + escape(pos) + "</span>";
    // The prefix is an unchanged leading part of the line, so cutting by its size loses nothing:
    // "n. apple" splits into "n. " and "apple".
    const std::string rest = pos.empty() ? line : line.substr(pos.size());
    if (hidden)
      markup += "<span foreground=\"" + rowBackground.hex() + "\" underline=\"single\" underline_color=\"" +
                grey(189).hex() + "\">" + escape(rest) + "</span>";
    else
      markup += "<span foreground=\"" + grey(66).hex() + "\">" + escape(rest) + "</span>";
    lines.push_back(std::move(markup));
  }
  return text::join(lines, "\n");
}

// Lays the row out from left to right by moving cx: number, spelling, optional phonetics, then the
// meaning in whatever width is left. In one column the meaning starts at x + 169, or at x + 259
// when phonetics are shown.
void drawWordRow(Page& page, double x, double y, double width, double height, std::size_t number,
                 const PdfExportWord& word, const PdfExportRequest& request) {
  const bool two = request.twoColumns;
  cairo_t* cr = page.cr();
  // Striping follows the word's number in the whole list, so a page or a right-hand column may
  // begin with either colour.
  const Rgb background = number % 2 == 1 ? kStripe : kWhite;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  // The clip confines the stripe's paint to this row and cuts text that turns out taller than the
  // estimate, which would otherwise run into the neighbouring rows.
  cairo_clip(cr);
  if (number % 2 == 1) {
    setColour(cr, kStripe);
    cairo_paint(cr);
  }
  double cx = x + 4;
  const double right = x + width - 4;
  const double numberWidth = two ? 20 : 25;
  page.plain(std::to_string(number) + ".", {.size = 9, .colour = grey(117), .singleLine = true}, cx, y, numberWidth,
             height);
  cx += numberWidth;
  const double spellWidth = two ? 80 : 140;
  if (request.mode == PdfExportMode::spellDictation) {
    // Bottom edge of a 12 point box centred in the row, where the spelling is to be written. For a
    // height of 32 it lies at y + 22, and the half-point rule is centred at y + 21.75 to end
    // exactly there.
    const double boxBottom = y + (height + 12) / 2;
    page.line(cx, boxBottom - 0.25, cx + spellWidth - 6, boxBottom - 0.25, 0.5, grey(117));
  } else {
    page.plain(word.spell,
               {.family = PdfExporter::kLatinFont, .size = 9.5, .colour = grey(33), .singleLine = true},
               cx, y, spellWidth - 6, height);
  }
  cx += spellWidth;
  // A word without phonetics gives up the column, so its meaning starts further left than in the
  // rows around it.
  if (request.includePhonetics && !word.phonetics.empty()) {
    const double phoneticsWidth = two ? 50 : 90;
    page.plain(word.phonetics,
               {.family = PdfExporter::kLatinFont, .size = 7.5, .colour = grey(117), .singleLine = true}, cx, y,
               phoneticsWidth - 6, height);
    cx += phoneticsWidth;
  }
  const std::string meaning = meaningMarkup(word.meanings, request.mode, background);
  // Tighter than the face's own leading, so six lines fit the tallest row the estimate gives them.
  if (!meaning.empty())
    page.text(meaning, {.size = 8.5, .colour = grey(66), .lineSpacing = 0.8f}, cx, y, right - cx, height);
  cairo_restore(cr);

  // Drawn after the clip is gone, with the dash inside its own save so that it ends with this
  // line. The stroke is 0.3 thick and centred 0.15 above the edge, filling the last 0.3 of the
  // row.
  cairo_save(cr);
  const double dash[] = {3, 3};
  cairo_set_dash(cr, dash, 2, 0);
  page.line(x, y + height - 0.15, x + width, y + height - 0.15, 0.3, grey(224));
  cairo_restore(cr);
}

// firstNumber is the printed number and begin the index into both words and heights; begin + count
// must not pass the end of either, as nothing here checks it.
void drawColumn(Page& page, double x, double y, double width, std::size_t firstNumber, std::size_t begin,
                std::size_t count, const PdfExportRequest& request, const std::vector<double>& heights) {
  for (std::size_t i = 0; i < count; ++i) {
    const double height = heights[begin + i];
    drawWordRow(page, x, y, width, height, firstNumber + i, request.words[begin + i], request);
    y += height;
  }
}

// begin is the zero-based index of the page's first word, so after a first page of 20 words it is
// 20 and the numbering resumes at 21.
void drawPage(Page& page, const PdfExportRequest& request, const std::vector<double>& heights, std::size_t begin,
              std::size_t count, std::size_t pageNumber, std::size_t pageCount) {
  const bool two = request.twoColumns;
  const auto [mx, my] = pageMargins(two);
  const double contentWidth = kPageWidth - 2 * mx;

  const std::string mode = std::string(pdfModeLabels(request.mode).headerTitle) + " (" + (two ? "双列版" : "单列版") + ")";
  const TextStyle modeStyle{.size = 10, .colour = grey(97), .singleLine = true, .align = PANGO_ALIGN_RIGHT};
  page.plain(mode, modeStyle, mx, my, contentWidth, kHeaderLine);
  int modeWidth = 0;
  // Measures the mode text on the right so that the title is cut 12 points before reaching it. The
  // size must match modeStyle, or the gap is computed for a different text.
  pango_layout_get_pixel_size(page.layout(escape(mode), {.size = 10}, contentWidth).get(), &modeWidth, nullptr);
  page.plain("嘟嘟单词 - " + request.title, {.size = 12, .colour = kTeal, .singleLine = true}, mx, my,
             contentWidth - modeWidth - 12, kHeaderLine);
  // Strokes are centred on their path, hence the extra 0.75 for a 1.5 point rule. Header line,
  // gap, rule and gap add up to 14.4 + 4 + 1.5 + 10, so rows start 29.9 below the top margin.
  const double ruleTop = my + kHeaderLine + 4;
  page.line(mx, ruleTop + 0.75, mx + contentWidth, ruleTop + 0.75, 1.5, kTeal);
  const double bodyTop = ruleTop + 1.5 + 10;

  const double footerTextTop = kPageHeight - my - kFooterLine;
  const double footerRule = footerTextTop - 4 - 0.25;
  // Measured up from the bottom margin: 9.6 + 4 + 0.5 + 6 leaves the body ending 20.1 above it. It
  // only limits the divider; rows stay above it through the budget paginate applies, so a change
  // to these distances has to be matched there.
  const double bodyBottom = footerRule - 0.25 - 6;
  page.line(mx, footerRule, mx + contentWidth, footerRule, 0.5, grey(189));
  const TextStyle footer{.size = 8, .colour = grey(158), .singleLine = true};
  page.plain("由嘟嘟单词 App 导出", footer, mx, footerTextTop, contentWidth / 2, kFooterLine);
  TextStyle footerRight = footer;
  footerRight.align = PANGO_ALIGN_RIGHT;
  page.plain("第 " + std::to_string(pageNumber) + " 页 / 共 " + std::to_string(pageCount) + " 页", footerRight,
             mx + contentWidth / 2, footerTextTop, contentWidth / 2, kFooterLine);

  if (!two) {
    drawColumn(page, mx, bodyTop, contentWidth, begin + 1, begin, count, request, heights);
    return;
  }
  const double columnWidth = (contentWidth - kDividerWidth) / 2;
  // Must be the same split paginate used to test the fit, or one column could outgrow the page.
  const std::size_t left = leftColumnCount(count);
  drawColumn(page, mx, bodyTop, columnWidth, begin + 1, begin, left, request, heights);
  const double divider = mx + columnWidth + kDividerWidth / 2;
  page.line(divider, bodyTop, divider, bodyBottom, 0.5, grey(189));
  drawColumn(page, mx + columnWidth + kDividerWidth, bodyTop, columnWidth, begin + left + 1, begin + left,
             count - left, request, heights);
}

// Receives the PDF piece by piece from cairo; closure is the string owned by render, which has to
// outlive the surface.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void PdfExporter::requireFont(const std::string& family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // Fontconfig answers with the closest font it has, even when the requested family is absent, so
  // a match proves nothing until its names are compared.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  FcChar8* name = nullptr;
  // A face can carry several family names, for example in different languages, and one equal name
  // is enough. The names belong to the match, so they are compared before it is destroyed.
  for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    found = found || g_ascii_strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  if (!found) throw std::runtime_error("无法加载字体「" + family + "」");
}

std::string PdfExporter::render(const PdfExportRequest& request, const std::vector<double>& heights,
                                const std::vector<std::size_t>& pages) {
  std::string bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&appendBytes, &bytes, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, ("嘟嘟单词 - " + request.title).c_str());
  cairo_t* cr = cairo_create(surface);
  PangoContext* context = pango_cairo_create_context(cr);
  pango_cairo_context_set_resolution(context, 72);  // one point per unit
  Page page(cr, context);
  std::size_t begin = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    drawPage(page, request, heights, begin, pages[p], p + 1, pages.size());
    cairo_show_page(cr);
    begin += pages[p];
  }
  g_object_unref(context);
  cairo_destroy(cr);
  // Finishing flushes the remaining output into bytes, so the status is read and the string
  // returned only afterwards. A surface error sticks, which lets one check here cover the earlier
  // writes.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("PDF 生成失败：") + cairo_status_to_string(status));
  return bytes;
}

// Takes the request by value so that it lives in the coroutine's frame across the suspensions.
Task<std::string> PdfExporter::generatePdfFile(PdfExportRequest request,
                                               std::function<void(const std::string&)> progress) {
  if (request.words.empty()) throw std::runtime_error(kEmptyListError);
  const auto say = [&](const char* step) {
    if (progress) progress(step);
  };
  say("正在加载字体资源...");
  co_await engine::runInBackground([] {
    requireFont(kBaseFont);
    requireFont(kLatinFont);
  });
  say("正在排版 PDF 文档...");
  std::vector<double> heights;
  heights.reserve(request.words.size());
  for (const auto& word : request.words) heights.push_back(estimateWordHeight(word, request.twoColumns));
  auto pages = paginate(heights, request.twoColumns);
  say("正在生成 PDF 文件...");
  const std::string directory = request.directory.empty() ? AppDirs::temporary() : request.directory;
  std::string path = directory + "/" + fileName(request.title, request.mode, request.twoColumns);
  // The references stay valid because the frame is suspended, not destroyed, while the work is
  // awaited. The path depends only on directory, title, mode and column count, so repeating an
  // export targets the same file.
  co_await engine::runInBackground([&request, &heights, pages = std::move(pages), path] {
    files::writeFileAtomically(path, render(request, heights, pages));
  });
  co_return path;
}

}  // namespace vokra
