/*
 * Implements the user's font scale and the way it is layered on another text scaler. A table holds
 * each scale's code, label and factor, and compose() wraps the given scaler so that its result is
 * multiplied by that factor. Scalers are immutable and compare by value, with hashes built from
 * the same fields as equality.
 */
#include "app/model/font_scale.h"

#include <functional>
#include <utility>

namespace vokra {

namespace {

struct ScaleRow {
  const char* code;
  const char* label;
  double factor;
};

// Indexed by the enum's value, so the rows keep the order small, medium, large. The factor 1.0 of
// medium is what lets compose() skip wrapping.
constexpr ScaleRow kScales[AppFontScale::kCount] = {
    {"small", "小", 0.9},
    {"medium", "中", 1.0},
    {"large", "大", 1.15},
};

const ScaleRow& row(AppFontScale s) { return kScales[static_cast<int>(static_cast<AppFontScale::Value>(s))]; }

// Mixes b into a; the result depends on argument order, so inner hash and factor must be passed in
// the same order each time.
size_t combine(size_t a, size_t b) { return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2)); }

}  // namespace

namespace detail {

// An inner scaler whose results are multiplied by the chosen scale's factor.
class ScaledTextScaler : public TextScaler {
 public:
  ScaledTextScaler(std::shared_ptr<const TextScaler> inner, double factor)
      : _inner(std::move(inner)), _factor(factor) {}
  // The inner scaler runs first and may be non-linear. With a linear inner factor of 2.0 and the
  // large scale, size 10 becomes 20 and then 23.
  double scale(double fontSize) const override { return _inner->scale(fontSize) * _factor; }
  double textScaleFactor() const override { return _inner->textScaleFactor() * _factor; }
  bool equals(const TextScaler& other) const override {
    auto* o = dynamic_cast<const ScaledTextScaler*>(&other);
    // Compares the inner scalers by value, not by pointer, so two separately composed scalers can
    // be equal.
    return o && *_inner == *o->_inner && _factor == o->_factor;
  }
  size_t hash() const override { return combine(_inner->hash(), std::hash<double>{}(_factor)); }

 private:
  std::shared_ptr<const TextScaler> _inner;
  double _factor;
};

}  // namespace detail

bool LinearTextScaler::equals(const TextScaler& other) const {
  // The cast gives null for another scaler class, so a linear scaler never equals a wrapped one,
  // even when both multiply by the same total.
  auto* o = dynamic_cast<const LinearTextScaler*>(&other);
  return o && o->_factor == _factor;
}

size_t LinearTextScaler::hash() const { return std::hash<double>{}(_factor); }

std::string_view AppFontScale::code() const { return row(*this).code; }
std::string_view AppFontScale::label() const { return row(*this).label; }
double AppFontScale::factor() const { return row(*this).factor; }
std::string AppFontScale::toString() const { return "AppFontScale." + std::string(code()); }

AppFontScale AppFontScale::fromCode(std::optional<std::string_view> code) {
  if (code)
    for (AppFontScale s : values())
      if (s.code() == *code) return s;
  return medium;
}

const std::array<AppFontScale, AppFontScale::kCount>& AppFontScale::values() {
  static const std::array<AppFontScale, kCount> all = {small, medium, large};
  return all;
}

std::shared_ptr<const TextScaler> AppFontScale::compose(std::shared_ptr<const TextScaler> scaler,
                                                        AppFontScale scale) {
  const double f = scale.factor();
  // An exact comparison works because the factor comes straight from the table. The same pointer
  // is handed back, with no new object.
  if (f == 1.0) return scaler;
  return std::make_shared<detail::ScaledTextScaler>(std::move(scaler), f);
}

}  // namespace vokra
