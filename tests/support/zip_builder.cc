/*
 * Builds archives entirely in memory: makeXlsx turns sheet descriptions into the XML parts of a
 * workbook and passes them to makeZip, which has libzip write them to a growable buffer and copies
 * that buffer into a string. Sheet names, targets and cell XML are inserted as given, without
 * escaping, so callers supply text that is already valid XML.
 */
#include "tests/support/zip_builder.h"

#include <zip.h>

#include <stdexcept>

namespace vokra::test {

std::string makeZip(const ZipEntries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference to the buffer and drops it on closing; this extra one
  // keeps the finished bytes readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source failed");
  for (const auto& [path, content] : entries) {
    // With the last argument 0 libzip neither copies nor frees the content, and reads it only at
    // zip_close, so `entries` must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    // A path that occurs twice keeps the later content.
    if (zip_file_add(archive, path.c_str(), data, ZIP_FL_OVERWRITE) < 0) throw std::runtime_error("zip_file_add failed");
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close failed");
  std::string out;
  zip_source_open(buffer);
  // The position at the end gives the archive's size; the source must then be rewound before
  // reading.
  zip_source_seek(buffer, 0, SEEK_END);
  out.resize(static_cast<size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

std::string makeXlsx(const std::vector<XlsxFixtureSheet>& sheets, const std::string& sharedStringsXml,
                     const ZipEntries& extra) {
  const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + "><sheets>";
  std::string rels = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  ZipEntries entries;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string target = sheets[i].target.empty() ? "worksheets/sheet" + n + ".xml" : sheets[i].target;
    workbook += "<sheet " + (sheets[i].name.empty() ? std::string() : "name=\"" + sheets[i].name + "\" ") +
                "sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"" +
            target + "\"/>";
    // A leading slash means the package root, otherwise the target is relative to "xl/":
    // "/xl/a.xml" is stored as "xl/a.xml", and "worksheets/sheet1.xml" as
    // "xl/worksheets/sheet1.xml".
    const std::string path = target.front() == '/' ? target.substr(1) : "xl/" + target;
    entries.emplace_back(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + ns + "><sheetData>" +
                                   sheets[i].sheetData + "</sheetData></worksheet>");
  }
  workbook += "</sheets></workbook>";
  rels += "</Relationships>";
  entries.insert(entries.begin(), {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels}});
  if (!sharedStringsXml.empty())
    entries.emplace_back("xl/sharedStrings.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + ns + ">" + sharedStringsXml + "</sst>");
  // Extra parts go last, so one with the path of a generated part replaces it.
  entries.insert(entries.end(), extra.begin(), extra.end());
  return makeZip(entries);
}

}  // namespace vokra::test
