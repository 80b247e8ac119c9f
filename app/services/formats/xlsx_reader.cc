#include "app/services/formats/xlsx_reader.h"


#include <algorithm>
#include <memory>
#include <optional>

#include <pugixml.hpp>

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

Archive openArchive(std::string_view bytes) {
  // libzip takes no bytes at all for a new, empty archive.
  if (bytes.empty()) throw XlsxFormatError("文件不是有效的 .xlsx（无法解压）");
  zip_error_t error;
  libzip().error_init(&error);
  zip_source_t* source = libzip().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? libzip().open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) libzip().source_free(source);
    libzip().error_fini(&error);
    throw XlsxFormatError("文件不是有效的 .xlsx（无法解压）");
  }
  libzip().error_fini(&error);
  return Archive(archive);
}

// The part's bytes, or nothing when the archive has no entry of exactly that path. Reads at most one
// byte past the cap, whatever size the directory claims.
std::optional<std::string> readPart(zip_t* archive, const std::string& path, std::size_t maxBytes) {
  const zip_int64_t index = libzip().name_locate(archive, path.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  libzip().stat_init(&stat);
  const auto tooLarge = [&] { return XlsxFormatError("文件中的「" + path + "」过大，无法读取"); };
  if (libzip().stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
      stat.size > maxBytes)
    throw tooLarge();
  std::unique_ptr<zip_file_t, FileCloser> file(libzip().fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) throw XlsxFormatError("文件不是有效的 .xlsx（无法解压）");
  std::string out;
  // The directory's size is only a hint, taken up to the cap: no growth for an honest one.
  if (stat.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(stat.size));
  char buffer[64 * 1024];
  while (true) {
    const zip_int64_t n = libzip().fread(file.get(), buffer, sizeof buffer);
    if (n < 0) throw XlsxFormatError("文件不是有效的 .xlsx（无法解压）");
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > maxBytes) throw tooLarge();
  }
  return out;
}

std::string_view localName(const char* name) {
  std::string_view n(name);
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool named(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && localName(node.name()) == name;
}

// A parsed part over its own text, which the document points into: one copy of a large part, not three.
struct XmlPart {
  std::string text;
  pugi::xml_document doc;
};
using Xml = std::unique_ptr<XmlPart>;

Xml parseXml(zip_t* archive, const std::string& path, const XlsxLimits& limits) {
  auto bytes = readPart(archive, path, limits.maxPartBytes);
  if (!bytes) return nullptr;
  auto part = std::make_unique<XmlPart>();
  if (text::isUtf8(*bytes)) {
    part->text = std::move(*bytes);
  } else {
    part->text = text::validUtf8(*bytes);
    bytes.reset();
  }
  const auto parsed = part->doc.load_buffer_inplace(part->text.data(), part->text.size(),
                                                    pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!parsed) throw XlsxFormatError(std::string("XML 格式错误（") + path + "）：" + parsed.description());
  return part;
}

// Visits every node below `root` in document order, without recursion: the depth of a hostile
// file's nesting must not become the depth of the stack.
template <typename F>
void walk(const pugi::xml_node& root, F&& f) {
  pugi::xml_node node = root.first_child();
  while (node) {
    f(node);
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling()) node = node.parent();
    if (node == root) break;
    node = node.next_sibling();
  }
}

// Every descendant element of that local name, in document order.
template <typename F>
void forEachDescendant(const pugi::xml_node& root, std::string_view name, F&& f) {
  walk(root, [&](const pugi::xml_node& n) {
    if (named(n, name)) f(n);
  });
}

pugi::xml_node firstDescendant(const pugi::xml_node& root, std::string_view name) {
  return root.find_node([name](const pugi::xml_node& n) { return named(n, name); });
}

pugi::xml_node firstChild(const pugi::xml_node& parent, std::string_view name) {
  for (const auto& child : parent.children())
    if (named(child, name)) return child;
  return {};
}

std::optional<std::string> attributeByLocalName(const pugi::xml_node& element, std::string_view name) {
  for (const auto& a : element.attributes())
    if (localName(a.name()) == name) return std::string(a.value());
  return std::nullopt;
}

std::optional<std::string> attribute(const pugi::xml_node& element, const char* name) {
  const auto a = element.attribute(name);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

// Text and character data directly or deeper inside the node, joined.
void appendInnerText(const pugi::xml_node& node, std::string& out) {
  walk(node, [&](const pugi::xml_node& n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
  });
}

std::string innerText(const pugi::xml_node& node) {
  std::string out;
  if (node) appendInnerText(node, out);
  return out;
}

// All "t" elements inside, rich-text and phonetic runs alike.
std::string concatenatedText(const pugi::xml_node& element) {
  std::string out;
  forEachDescendant(element, "t", [&](const pugi::xml_node& t) { appendInnerText(t, out); });
  return out;
}

std::optional<std::string> sheetPathFromRels(const pugi::xml_document& rels, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  std::optional<std::string> path;
  bool found = false;
  forEachDescendant(rels, "Relationship", [&](const pugi::xml_node& r) {
    if (found || attributeByLocalName(r, "Id") != id) return;
    found = true;
    if (auto target = attribute(r, "Target")) path = XlsxReader::normalizeRelationshipTarget(*target);
  });
  return path;
}

using SharedStrings = std::vector<SheetRow::Text>;

SharedStrings readSharedStrings(zip_t* archive, const XlsxLimits& limits) {
  SharedStrings strings;
  const auto part = parseXml(archive, "xl/sharedStrings.xml", limits);
  if (!part) return strings;
  forEachDescendant(part->doc, "si", [&](const pugi::xml_node& si) {
    strings.push_back(std::make_shared<const std::string>(concatenatedText(si)));
  });
  return strings;
}

SheetRow::Text textOf(std::string s) { return s.empty() ? nullptr : std::make_shared<const std::string>(std::move(s)); }

// The cell's text, none when empty; a shared string's is the one shared text.
SheetRow::Text cellText(const pugi::xml_node& cell, const SharedStrings& shared) {
  const auto type = attribute(cell, "t");
  if (type == "inlineStr") {
    const auto is = firstChild(cell, "is");
    return is ? textOf(concatenatedText(is)) : nullptr;
  }
  std::string value = innerText(firstChild(cell, "v"));
  if (type == "s") {
    const auto n = text::parseInteger(text::trim(value));
    if (n && *n >= 0 && static_cast<unsigned long long>(*n) < shared.size()) return shared[static_cast<std::size_t>(*n)];
    return nullptr;
  }
  return textOf(std::move(value));
}

std::string megabytes(std::size_t bytes) {
  if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " 字节";
}

SheetRows readRows(const pugi::xml_document& sheet, const SharedStrings& shared, const XlsxLimits& limits) {
  SheetRows rows;
  std::size_t textBytes = 0;
  forEachDescendant(sheet, "row", [&](const pugi::xml_node& row) {
    if (rows.size() >= limits.maxRows)
      throw XlsxFormatError("工作表超过 " + std::to_string(limits.maxRows) + " 行，无法读取");
    std::vector<SheetRow::Cell> cells;
    int next = 0;
    int rightmost = -1;
    for (const auto& c : row.children()) {
      if (!named(c, "c")) continue;
      const auto ref = attribute(c, "r");
      const int column = ref && !ref->empty() ? XlsxReader::columnIndexOf(*ref) : next;
      if (column < 0 || column >= XlsxReader::kMaxColumns) continue;
      auto cellValue = cellText(c, shared);
      if (cellValue) {
        textBytes += cellValue->size();
        if (textBytes > limits.maxTextBytes)
          throw XlsxFormatError("工作表文字超过 " + megabytes(limits.maxTextBytes) + "，无法读取");
      }
      // An empty cell still replaces an earlier one of its column.
      cells.push_back({static_cast<std::size_t>(column), std::move(cellValue)});
      next = column + 1;
      rightmost = std::max(rightmost, column);
    }
    rows.emplace_back(static_cast<std::size_t>(rightmost + 1), std::move(cells));
  });
  return rows;
}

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
  const auto workbook = parseXml(archive.get(), "xl/workbook.xml", limits);
  const auto rels = parseXml(archive.get(), "xl/_rels/workbook.xml.rels", limits);
  if (!workbook || !rels) throw XlsxFormatError("文件缺少 workbook 结构，可能不是标准 .xlsx");
  const auto sheetElement = firstDescendant(workbook->doc, "sheet");
  if (!sheetElement) throw XlsxFormatError("文件中没有任何工作表");
  XlsxSheet sheet;
  sheet.name = attribute(sheetElement, "name").value_or("Sheet1");
  const auto path = sheetPathFromRels(rels->doc, attributeByLocalName(sheetElement, "id"));
  if (!path) throw XlsxFormatError("无法定位工作表「" + sheet.name + "」的内容");
  const auto worksheet = parseXml(archive.get(), *path, limits);
  if (!worksheet) throw XlsxFormatError("工作表「" + sheet.name + "」内容缺失");
  const auto shared = readSharedStrings(archive.get(), limits);
  sheet.rows = readRows(worksheet->doc, shared, limits);
  return sheet;
}

Task<XlsxSheet> XlsxReader::readInBackground(std::string bytes, XlsxLimits limits) {
  co_return co_await engine::runInBackground(
      [bytes = std::move(bytes), limits]() { return XlsxReader::read(bytes, limits); });
}

}  // namespace vokra
