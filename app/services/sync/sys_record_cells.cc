#include "app/services/sync/sys_record_cells.h"

#include <simdjson.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "app/services/sync/server_row_dates.h"
#include "app/util/base64.h"
#include "app/util/bounded_json.h"
#include "app/util/date_time.h"
#include "app/util/errors.h"

namespace vokra::sys_record {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The two stamps the general reader normalises: milliseconds become local ISO-8601 text first, which is
// then read back. That gives the same instant unless a change of offset is near (a wall time that
// occurs twice), and only there is the text round trip made here.
bool isStamp(std::string_view field) { return field == "createTime" || field == "updateTime"; }

std::optional<db::Cell> stampCell(element v) {
  if (v.type() == element_type::INT64) {
    const std::int64_t ms = std::int64_t(v);
    try {
      const DateTime d = DateTime::fromMillisecondsSinceEpoch(ms);
      // Where no change of offset is near, the text round trip gives the instant back unchanged.
      if (DateTime::localOffsetSteadyAround(ms)) {
        const int year = d.fields().year;  // throws outside the years 1 to 9999, as the text would
        if (year >= 1 && year <= 9999) return db::Cell(d);
        return std::nullopt;
      }
      if (const auto back = DateTime::tryParse(d.toIso8601String())) return db::Cell(*back);
    } catch (const std::exception&) {
      logDropped("outside the calendar: the general reader repairs it");
    }
    return std::nullopt;
  }
  if (v.type() != element_type::STRING) return std::nullopt;
  const std::string_view text = std::string_view(v);
  // Text without a 'T' (a blank in its place, say) is repaired by the general reader.
  if (text.find('T') == std::string_view::npos) return std::nullopt;
  if (auto d = DateTime::tryParse(text)) return db::Cell(*d);
  return std::nullopt;
}

std::optional<db::Cell> bytesCell(element v, bool fromBase64) {
  if (v.type() == element_type::STRING) {
    if (!fromBase64) return std::nullopt;
    auto bytes = base64::decode(std::string_view(v));
    if (!bytes) return std::nullopt;
    return db::Cell(std::move(*bytes));
  }
  if (v.type() != element_type::ARRAY) return std::nullopt;
  db::Bytes out;
  for (element e : simdjson::dom::array(v)) {
    if (e.type() != element_type::INT64) return std::nullopt;
    const std::int64_t n = std::int64_t(e);
    if (n < 0 || n > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n));
  }
  return db::Cell(std::move(out));
}

// The cell of a value in its column's own kind; nullopt for anything else.
std::optional<db::Cell> cellOf(const db::ColumnDef& column, element v, bool bytesFromBase64) {
  const element_type type = v.type();
  switch (column.type) {
    case db::ColumnType::text:
      if (type != element_type::STRING) return std::nullopt;
      return db::Cell(std::string(std::string_view(v)));
    case db::ColumnType::integer:
      if (type != element_type::INT64) return std::nullopt;  // larger ones cannot be stored
      return db::Cell(std::int64_t(v));
    case db::ColumnType::real:
      if (type == element_type::DOUBLE) return db::Cell(double(v));
      if (type == element_type::INT64) return db::Cell(static_cast<double>(std::int64_t(v)));
      if (type == element_type::UINT64) return db::Cell(static_cast<double>(std::uint64_t(v)));
      return std::nullopt;
    case db::ColumnType::boolean:
      if (type != element_type::BOOL) return std::nullopt;
      return db::Cell(bool(v));
    case db::ColumnType::dateTime:
      if (isStamp(column.fieldName)) return stampCell(v);
      if (type == element_type::INT64) {
        if (auto d = db::dateTimeOfJsonMillis(std::int64_t(v))) return db::Cell(*d);
        return std::nullopt;
      }
      if (type != element_type::STRING) return std::nullopt;
      if (auto d = DateTime::tryParse(std::string_view(v))) return db::Cell(*d);
      return std::nullopt;
    case db::ColumnType::bytes:
      return bytesCell(v, bytesFromBase64);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<db::Cell>> plainCells(const db::TableInfo& table, std::string_view text,
                                                bool bytesFromBase64) {
  if (boundedJson::nestsDeeperThan(text)) return std::nullopt;
  thread_local simdjson::dom::parser parser;
  element doc;
  if (parser.parse(text.data(), text.size(), true).get(doc) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object object;
  if (doc.get(object) != simdjson::SUCCESS) return std::nullopt;

  std::vector<db::Cell> cells(table.columns.size());
  std::vector<char> seen(table.columns.size(), 0);
  for (auto field : object) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const db::ColumnDef& column = table.columns[i];
      if (field.key != column.fieldName) continue;
      if (seen[i]) return std::nullopt;  // a repeated key: the general reader decides which counts
      seen[i] = 1;
      if (field.value.is_null()) break;
      auto cell = cellOf(column, field.value, bytesFromBase64);
      if (!cell) return std::nullopt;
      cells[i] = std::move(*cell);
      break;
    }
  }
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!db::isNull(cells[i])) continue;
    // Missing stamps are filled in, and a missing required value refused, by the general reader.
    if (!table.columns[i].nullable || isStamp(table.columns[i].fieldName)) return std::nullopt;
  }
  return cells;
}

std::vector<db::Cell> generalCells(const db::TableInfo& table, std::string_view text, bool bytesFromBase64) {
  nlohmann::json record = boundedJson::parse(text);
  if (!record.is_object()) throw std::invalid_argument("记录不是 JSON 对象: " + std::string(text));
  fixJsonDates(record);
  if (bytesFromBase64) {
    for (const db::ColumnDef& column : table.columns) {
      if (column.type != db::ColumnType::bytes) continue;
      if (auto it = record.find(column.fieldName); it != record.end() && it->is_string()) {
        auto bytes = base64::decode(it->get<std::string>());
        if (!bytes) throw std::invalid_argument(std::string(column.fieldName) + " 不是有效的 Base64");
        *it = nlohmann::json::binary(std::move(*bytes));
      }
    }
  }
  return db::cellsFromJson(table, record);
}

std::vector<db::Cell> cells(const db::TableInfo& table, std::string_view text, bool bytesFromBase64) {
  if (auto plain = plainCells(table, text, bytesFromBase64)) return std::move(*plain);
  return generalCells(table, text, bytesFromBase64);
}

}  // namespace vokra::sys_record
