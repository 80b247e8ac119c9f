#pragma once
// Zip archives and xlsx workbooks made in memory for tests of the readers.

#include <string>
#include <utility>
#include <vector>

namespace vokra::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // path, content

// A deflated zip archive of the entries, in order.
std::string makeZip(const ZipEntries& entries);

struct XlsxFixtureSheet {
  std::string name;
  std::string sheetData;  // the worksheet's <sheetData> children
  std::string target;     // relationship target; empty: "worksheets/sheetN.xml"
};

// A workbook of the sheets (relationship ids rId1…), with the given shared strings part (none when
// empty) and extra parts.
std::string makeXlsx(const std::vector<XlsxFixtureSheet>& sheets, const std::string& sharedStringsXml = {},
                     const ZipEntries& extra = {});

}  // namespace vokra::test
