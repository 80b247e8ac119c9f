#include "app/services/formats/xlsx_reader.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "app/services/formats/libzip.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { libzip().discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* file) const { libzip().fclose(file); }
};

XlsxFormatError notUnzippable() { return XlsxFormatError("文件不是有效的 .xlsx（无法解压）"); }

Archive openArchive(std::string_view bytes) {
  // libzip takes no bytes at all for a new, empty archive.
  if (bytes.empty()) throw notUnzippable();
  zip_error_t error;
  libzip().error_init(&error);
  zip_source_t* source = libzip().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? libzip().open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) libzip().source_free(source);
    libzip().error_fini(&error);
    throw notUnzippable();
  }
  libzip().error_fini(&error);
  return Archive(archive);
}

std::string megabytes(std::size_t bytes) {
  if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " 字节";
}

std::string_view localName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// expat's attributes: name, value, name, value …, then null. The value, or null when absent.
const XML_Char* attribute(const XML_Char** attributes, std::string_view name) {
  for (auto a = attributes; *a; a += 2)
    if (std::string_view(a[0]) == name) return a[1];
  return nullptr;
}

const XML_Char* attributeByLocalName(const XML_Char** attributes, std::string_view name) {
  for (auto a = attributes; *a; a += 2)
    if (localName(a[0]) == name) return a[1];
  return nullptr;
}

std::optional<std::string> attributeText(const XML_Char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Thrown by a handler that has all it wants of its part: the rest is left unread.
struct StopReading {};

// What one part's elements and text mean to its reader, in document order; `depth` is 1 for the root.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void open(std::string_view name, const XML_Char** attributes, int depth) = 0;
  virtual void close(std::string_view name, int depth) = 0;
  virtual void text(std::string_view) {}
};

// Streams one part through expat, a piece at a time: what a part holds is never all in memory, only
// what its reader keeps. Malformed UTF-8 is replaced; a sequence cut by a piece's end waits for the next.
class XmlStream {
 public:
  // Nesting no workbook comes near, which bounds expat's stack of open elements.
  static constexpr int kMaxDepth = 256;

  XmlStream(std::string path, XmlHandler& handler)
      : _path(std::move(path)), _handler(handler), _parser(XML_ParserCreate("UTF-8")) {
    if (!_parser) throw std::bad_alloc();
    XML_SetUserData(_parser, this);
    XML_SetElementHandler(_parser, &XmlStream::onOpen, &XmlStream::onClose);
    XML_SetCharacterDataHandler(_parser, &XmlStream::onText);
    // A workbook declares no entities; one that does could expand a few bytes into gigabytes.
    XML_SetEntityDeclHandler(_parser, &XmlStream::onEntityDeclaration);
  }
  ~XmlStream() { XML_ParserFree(_parser); }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  void feed(std::string_view piece) {
    _pending.append(piece);
    std::size_t complete = _pending.size();
    // A lead byte among the last three whose sequence has not ended yet.
    for (std::size_t back = 1; back <= 3 && back <= _pending.size(); ++back) {
      const auto byte = static_cast<unsigned char>(_pending[_pending.size() - back]);
      if (byte < 0xC0) continue;
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      if (length > back) complete = _pending.size() - back;
      break;
    }
    parse(std::string_view(_pending).substr(0, complete), false);
    _pending.erase(0, complete);
  }
  void finish() {
    parse(_pending, true);
    _pending.clear();
  }

 private:
  void parse(std::string_view bytes, bool last) {
    XML_Status status;
    if (text::isUtf8(bytes)) {
      status = XML_Parse(_parser, bytes.data(), static_cast<int>(bytes.size()), last);
    } else {
      const std::string valid = text::validUtf8(bytes);
      status = XML_Parse(_parser, valid.data(), static_cast<int>(valid.size()), last);
    }
    if (_failure) std::rethrow_exception(_failure);
    if (status != XML_STATUS_OK)
      throw XlsxFormatError("XML 格式错误（" + _path + "）：" + XML_ErrorString(XML_GetErrorCode(_parser)));
  }

  // Handlers must not throw through expat's C code: the first failure stops the parser and is
  // rethrown once XML_Parse returns.
  template <typename F>
  void guarded(F&& f) {
    if (_failure) return;
    try {
      f();
    } catch (...) {
      _failure = std::current_exception();
      XML_StopParser(_parser, XML_FALSE);
    }
  }
  static void XMLCALL onOpen(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<XmlStream*>(self);
    s->guarded([&] {
      if (++s->_depth > kMaxDepth)
        throw XlsxFormatError("XML 格式错误（" + s->_path + "）：元素嵌套超过 " + std::to_string(kMaxDepth) + " 层");
      s->_handler.open(localName(name), attributes, s->_depth);
    });
  }
  static void XMLCALL onClose(void* self, const XML_Char* name) {
    auto* s = static_cast<XmlStream*>(self);
    s->guarded([&] { s->_handler.close(localName(name), s->_depth--); });
  }
  static void XMLCALL onText(void* self, const XML_Char* text, int length) {
    auto* s = static_cast<XmlStream*>(self);
    s->guarded([&] { s->_handler.text(std::string_view(text, static_cast<std::size_t>(length))); });
  }
  static void XMLCALL onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                          const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* s = static_cast<XmlStream*>(self);
    s->guarded([&]() { throw XlsxFormatError("XML 格式错误（" + s->_path + "）：不支持实体声明"); });
  }

  std::string _path;
  XmlHandler& _handler;
  XML_Parser _parser;
  std::exception_ptr _failure;
  std::string _pending;
  int _depth = 0;
};

zip_int64_t entryOf(zip_t* archive, const std::string& path) { return libzip().name_locate(archive, path.c_str(), 0); }

// Reads the part at `index` through `handler` in pieces until it ends or the handler has what it
// wants, refusing it once more than the cap is inflated. The size the directory claims is not
// trusted either way: a large sheet whose first rows are all that is wanted is read as far as those.
void readPart(zip_t* archive, zip_int64_t index, const std::string& path, const XlsxLimits& limits,
              XmlHandler& handler) {
  std::unique_ptr<zip_file_t, FileCloser> file(libzip().fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) throw notUnzippable();
  XmlStream stream(path, handler);
  std::size_t inflated = 0;
  char buffer[64 * 1024];
  try {
    while (true) {
      const zip_int64_t n = libzip().fread(file.get(), buffer, sizeof buffer);
      if (n < 0) throw notUnzippable();
      if (n == 0) break;
      inflated += static_cast<std::size_t>(n);
      if (inflated > limits.maxPartBytes) throw XlsxFormatError("文件中的「" + path + "」过大，无法读取");
      stream.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    stream.finish();
  } catch (const StopReading&) {
    // The handler has what it wanted: the rest of the part stays unread.
    return;
  }
}

// The first "sheet" element of the workbook: its name and relationship id.
class FirstSheet : public XmlHandler {
 public:
  bool found = false;
  std::optional<std::string> name, id;

  void open(std::string_view element, const XML_Char** attributes, int) override {
    if (found || element != "sheet") return;
    found = true;
    name = attributeText(attribute(attributes, "name"));
    id = attributeText(attributeByLocalName(attributes, "id"));
  }
  void close(std::string_view, int) override {}
};

// The archive path of the first relationship with that id, none without one or without a target.
class SheetTarget : public XmlHandler {
 public:
  explicit SheetTarget(std::optional<std::string> id) : _id(std::move(id)) {}
  std::optional<std::string> path;

  void open(std::string_view element, const XML_Char** attributes, int) override {
    if (!_id || _found || element != "Relationship") return;
    const XML_Char* id = attributeByLocalName(attributes, "Id");
    if (!id || *_id != id) return;
    _found = true;
    if (const XML_Char* target = attribute(attributes, "Target")) path = XlsxReader::normalizeRelationshipTarget(target);
  }
  void close(std::string_view, int) override {}

 private:
  std::optional<std::string> _id;
  bool _found = false;
};

// A cell as read: its text, or the number of the shared string it shows (looked up once the rows
// are in).
struct ReadCell {
  std::size_t column = 0;
  SheetRow::Text text;
  std::size_t shared = kNoShared;
  static constexpr std::size_t kNoShared = static_cast<std::size_t>(-1);
};
struct ReadRow {
  std::size_t width = 0;
  std::vector<ReadCell> cells;
};

// Of the cells of one column the last one stays (an empty one too, until the row ends); cells
// without text or shared string go.
void keepLastOfEachColumn(std::vector<ReadCell>& cells) {
  std::stable_sort(cells.begin(), cells.end(), [](const ReadCell& a, const ReadCell& b) { return a.column < b.column; });
  std::vector<ReadCell> kept;
  kept.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i + 1 < cells.size() && cells[i + 1].column == cells[i].column) continue;
    if (cells[i].text || cells[i].shared != ReadCell::kNoShared) kept.push_back(std::move(cells[i]));
  }
  cells = std::move(kept);
}

// Every "row" in document order, up to the cap, and the "c" cells directly in it. A cell's text: for
// "inlineStr" the "t" texts of its first "is", for "s" the shared string its first "v" numbers,
// else the text of its first "v".
class Rows : public XmlHandler {
 public:
  explicit Rows(const XlsxLimits& limits) : _limits(limits) {}
  std::vector<ReadRow> rows;
  bool more = false;
  std::size_t textBytes = 0;  // of the texts held so far

  void open(std::string_view element, const XML_Char** attributes, int depth) override {
    if (_rowDepth == 0) {
      if (element != "row") return;
      if (rows.size() >= _limits.maxRows) {
        more = true;
        throw StopReading{};
      }
      _rowDepth = depth;
      _cells.clear();
      _next = 0;
      _rightmost = -1;
    } else if (_cellDepth == 0) {
      if (depth != _rowDepth + 1 || element != "c") return;
      _cellDepth = depth;
      const XML_Char* ref = attribute(attributes, "r");
      _column = ref && *ref ? XlsxReader::columnIndexOf(ref) : _next;
      const XML_Char* t = attribute(attributes, "t");
      const std::string_view type = t ? t : "";
      _kind = type == "inlineStr" ? Kind::inlineString : type == "s" ? Kind::shared : Kind::value;
      _value.clear();
      _valueDepth = 0;
      _valueSeen = false;
      _openT = 0;
    } else if (_valueDepth == 0) {
      const std::string_view wanted = _kind == Kind::inlineString ? "is" : "v";
      if (depth == _cellDepth + 1 && !_valueSeen && element == wanted) {
        _valueDepth = depth;
        _valueSeen = true;
      }
    } else if (_kind == Kind::inlineString && element == "t") {
      ++_openT;
    }
  }

  void close(std::string_view element, int depth) override {
    if (depth == _valueDepth) {
      _valueDepth = 0;
    } else if (_valueDepth > 0 && _kind == Kind::inlineString && element == "t" && _openT > 0) {
      --_openT;
    } else if (depth == _cellDepth) {
      _cellDepth = 0;
      endCell();
    } else if (depth == _rowDepth) {
      _rowDepth = 0;
      keepLastOfEachColumn(_cells);
      _cellCount += _cells.size();
      if (_cellCount > _limits.maxCells)
        throw XlsxFormatError("工作表超过 " + std::to_string(_limits.maxCells) + " 个单元格，无法读取");
      rows.push_back({static_cast<std::size_t>(_rightmost + 1), std::move(_cells)});
      _cells = {};
    }
  }

  void text(std::string_view t) override {
    if (_valueDepth == 0 || (_kind == Kind::inlineString && _openT == 0)) return;
    // Held while the cell is read, so counted as it comes.
    if (textBytes + _value.size() + t.size() > _limits.maxTextBytes) throw tooMuchText(_limits);
    _value.append(t);
  }

  static XlsxFormatError tooMuchText(const XlsxLimits& limits) {
    return XlsxFormatError("工作表文字超过 " + megabytes(limits.maxTextBytes) + "，无法读取");
  }

 private:
  enum class Kind { inlineString, shared, value };

  void endCell() {
    if (_column < 0 || _column >= XlsxReader::kMaxColumns) return;
    ReadCell cell{.column = static_cast<std::size_t>(_column)};
    if (_kind == Kind::shared) {
      const auto n = text::parseInteger(text::trim(_value));
      if (n && *n >= 0) cell.shared = static_cast<std::size_t>(*n);
    } else if (!_value.empty()) {
      textBytes += _value.size();
      cell.text = std::make_shared<const std::string>(std::move(_value));
    }
    // An empty cell still replaces an earlier one of its column.
    _cells.push_back(std::move(cell));
    // A row naming its columns over and over holds each once.
    if (_cells.size() > 2 * static_cast<std::size_t>(XlsxReader::kMaxColumns)) keepLastOfEachColumn(_cells);
    _next = _column + 1;
    _rightmost = std::max(_rightmost, _column);
  }

  const XlsxLimits& _limits;
  std::size_t _cellCount = 0;
  // The open row, cell and value element by depth, 0 when none is open.
  int _rowDepth = 0, _cellDepth = 0, _valueDepth = 0;
  std::vector<ReadCell> _cells;
  int _next = 0, _rightmost = -1;
  int _column = 0;
  Kind _kind = Kind::value;
  bool _valueSeen = false;
  int _openT = 0;
  std::string _value;
};

// The shared strings the rows show, by number; the others are passed over, and reading ends with the
// last one wanted. Each "si" is the text of every "t" inside it, rich-text and phonetic runs alike.
class SharedStrings : public XmlHandler {
 public:
  SharedStrings(std::vector<std::size_t> wanted, const XlsxLimits& limits) : _wanted(std::move(wanted)), _limits(limits) {
    std::sort(_wanted.begin(), _wanted.end());
    _wanted.erase(std::unique(_wanted.begin(), _wanted.end()), _wanted.end());
    _texts.resize(_wanted.size());
  }

  // None when the table has no such string or it is empty.
  SheetRow::Text text(std::size_t number) const {
    const auto it = std::lower_bound(_wanted.begin(), _wanted.end(), number);
    return it != _wanted.end() && *it == number ? _texts[static_cast<std::size_t>(it - _wanted.begin())] : nullptr;
  }

  void open(std::string_view element, const XML_Char**, int depth) override {
    if (_siDepth == 0 && element == "si") {
      _siDepth = depth;
      _keep = _nextWanted < _wanted.size() && _wanted[_nextWanted] == _count;
      _current.clear();
    } else if (_siDepth > 0 && element == "t") {
      ++_openT;
    }
  }
  void close(std::string_view element, int depth) override {
    if (_siDepth == 0) return;
    if (depth == _siDepth) {
      if (_keep) {
        if (!_current.empty()) _texts[_nextWanted] = std::make_shared<const std::string>(std::move(_current));
        _current = {};
        ++_nextWanted;
      }
      ++_count;
      _siDepth = 0;
      _openT = 0;
      if (_nextWanted == _wanted.size()) throw StopReading{};
    } else if (element == "t" && _openT > 0) {
      --_openT;
    }
  }
  void text(std::string_view t) override {
    if (_openT == 0 || !_keep) return;
    _bytes += t.size();
    if (_bytes > _limits.maxTextBytes)
      throw XlsxFormatError("共享字符串文字超过 " + megabytes(_limits.maxTextBytes) + "，无法读取");
    _current.append(t);
  }

 private:
  std::vector<std::size_t> _wanted;  // sorted, each once
  std::vector<SheetRow::Text> _texts;  // parallel to _wanted
  const XlsxLimits& _limits;
  std::size_t _count = 0;       // "si" elements closed
  std::size_t _nextWanted = 0;  // index into _wanted of the next string to keep
  std::size_t _bytes = 0;       // of the strings kept
  std::string _current;
  bool _keep = false;
  int _siDepth = 0;  // of the open "si", 0 outside one
  int _openT = 0;
};

}  // namespace

bool XlsxReader::isLegacyXls(std::string_view bytes) {
  return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xD0 &&
         static_cast<unsigned char>(bytes[1]) == 0xCF && static_cast<unsigned char>(bytes[2]) == 0x11 &&
         static_cast<unsigned char>(bytes[3]) == 0xE0;
}

int XlsxReader::columnIndexOf(std::string_view reference) {
  long value = 0;
  for (char ch : reference) {
    int letter;
    if (ch >= 'A' && ch <= 'Z')
      letter = ch - 'A' + 1;
    else if (ch >= 'a' && ch <= 'z')
      letter = ch - 'a' + 1;
    else
      break;
    value = value * 26 + letter;
    if (value > kMaxColumns) return -1;
  }
  return static_cast<int>(value) - 1;
}

std::string XlsxReader::normalizeRelationshipTarget(std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
  return "xl/" + std::string(target);
}

XlsxSheet XlsxReader::read(std::string_view bytes, const XlsxLimits& limits) {
  const Archive archive = openArchive(bytes);
  const std::string workbookPath = "xl/workbook.xml", relsPath = "xl/_rels/workbook.xml.rels";
  const auto workbook = entryOf(archive.get(), workbookPath);
  const auto rels = entryOf(archive.get(), relsPath);
  if (workbook < 0 || rels < 0) throw XlsxFormatError("文件缺少 workbook 结构，可能不是标准 .xlsx");
  FirstSheet first;
  readPart(archive.get(), workbook, workbookPath, limits, first);
  if (!first.found) throw XlsxFormatError("文件中没有任何工作表");
  XlsxSheet sheet;
  sheet.name = first.name.value_or("Sheet1");
  SheetTarget target(first.id);
  readPart(archive.get(), rels, relsPath, limits, target);
  if (!target.path) throw XlsxFormatError("无法定位工作表「" + sheet.name + "」的内容");
  const auto worksheet = entryOf(archive.get(), *target.path);
  if (worksheet < 0) throw XlsxFormatError("工作表「" + sheet.name + "」内容缺失");
  Rows rows(limits);
  readPart(archive.get(), worksheet, *target.path, limits, rows);
  std::vector<std::size_t> wanted;
  for (const ReadRow& row : rows.rows)
    for (const ReadCell& cell : row.cells)
      if (cell.shared != ReadCell::kNoShared) wanted.push_back(cell.shared);
  const bool wantsShared = !wanted.empty();
  SharedStrings shared(std::move(wanted), limits);
  const std::string sharedPath = "xl/sharedStrings.xml";
  if (const auto index = entryOf(archive.get(), sharedPath); index >= 0 && wantsShared)
    readPart(archive.get(), index, sharedPath, limits, shared);
  std::size_t textBytes = rows.textBytes;
  sheet.rows.reserve(rows.rows.size());
  for (ReadRow& row : rows.rows) {
    std::vector<SheetRow::Cell> cells;
    cells.reserve(row.cells.size());
    for (ReadCell& cell : row.cells) {
      if (cell.shared != ReadCell::kNoShared) {
        cell.text = shared.text(cell.shared);
        // A shared string counts once per cell that shows it: that is what the import copies.
        if (cell.text && (textBytes += cell.text->size()) > limits.maxTextBytes) throw Rows::tooMuchText(limits);
      }
      if (cell.text) cells.push_back({cell.column, std::move(cell.text)});
    }
    row.cells = {};
    sheet.rows.emplace_back(row.width, std::move(cells));
  }
  sheet.moreRows = rows.more;
  return sheet;
}

Task<XlsxSheet> XlsxReader::readInBackground(std::string bytes, XlsxLimits limits) {
  co_return co_await engine::runInBackground(
      [bytes = std::move(bytes), limits]() { return XlsxReader::read(bytes, limits); });
}

}  // namespace vokra
