#pragma once
// A system record's JSON text read straight into the cells of a table row, in one pass over the text,
// without building a JSON tree, normalising its dates in it and reading the row from that.

#include <optional>
#include <string_view>
#include <vector>

#include "app/db/table/table.h"

namespace vokra::sys_record {

// The cells of `table`'s row (in column order) from `text`, as the general reader (parse, date
// normalisation, the row's JSON reader) would give them, for a plain record: a well-formed object
// whose values each have their column's own kind, with "createTime" and "updateTime" as milliseconds
// or ISO-8601 text. A bytes column also takes Base64 text where `bytesFromBase64`. Nullopt for any
// other record (bad text, a missing required value, dates to repair, a value of another kind): the
// general reader then gives its answer or its error.
std::optional<std::vector<db::Cell>> plainCells(const db::TableInfo& table, std::string_view text,
                                                bool bytesFromBase64);

// The general reader: the text parsed to a JSON object, its dates normalised (a missing or unreadable
// stamp becomes now), Base64 text of a bytes column decoded where `bytesFromBase64`, then the row's JSON
// reader. Throws for a record that is not an object, or that the row cannot take.
std::vector<db::Cell> generalCells(const db::TableInfo& table, std::string_view text, bool bytesFromBase64);

// The plain reading where it applies, else the general one.
std::vector<db::Cell> cells(const db::TableInfo& table, std::string_view text, bool bytesFromBase64);

}  // namespace vokra::sys_record
