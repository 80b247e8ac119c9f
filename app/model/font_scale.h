#pragma once
// The three font scales the user can choose, and text scalers: the desktop's text-scaling factor
// composed with the chosen scale.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vokra {

// Turns a font size into the size to render.
class TextScaler {
 public:
  virtual ~TextScaler() = default;
  virtual double scale(double fontSize) const = 0;
  virtual double textScaleFactor() const = 0;
  virtual bool equals(const TextScaler& other) const = 0;
  virtual size_t hash() const = 0;

  friend bool operator==(const TextScaler& a, const TextScaler& b) { return a.equals(b); }
};

// Multiplies by a fixed factor (the desktop's text-scaling factor, 1.0 when it has none).
class LinearTextScaler : public TextScaler {
 public:
  explicit LinearTextScaler(double factor) : _factor(factor) {}
  double scale(double fontSize) const override { return fontSize * _factor; }
  double textScaleFactor() const override { return _factor; }
  bool equals(const TextScaler& other) const override;
  size_t hash() const override;

 private:
  double _factor;
};

class AppFontScale {
 public:
  enum Value : uint8_t { small, medium, large };
  static constexpr int kCount = 3;

  constexpr AppFontScale(Value v = medium) : _value(v) {}
  constexpr operator Value() const { return _value; }

  std::string_view code() const;
  std::string_view label() const;
  double factor() const;
  // "AppFontScale.<name>".
  std::string toString() const;

  // Unknown or absent → medium.
  static AppFontScale fromCode(std::optional<std::string_view> code);
  static const std::array<AppFontScale, kCount>& values();

  // The given scaler itself when the scale's factor is exactly 1.0, otherwise a scaler that
  // multiplies the given one's result by the factor.
  static std::shared_ptr<const TextScaler> compose(std::shared_ptr<const TextScaler> scaler, AppFontScale scale);

 private:
  Value _value;
};

}  // namespace vokra
