#pragma once

#include <QString>
#include <algorithm>

namespace tovan {

// A selection in UTF-16 units; base and extent -1 when there is none. Collapsed: a caret.
struct TextSelection {
  int base = -1;
  int extent = -1;

  static TextSelection collapsed(int offset) { return {offset, offset}; }
  bool isValid() const { return base >= 0 && extent >= 0; }
  bool isCollapsed() const { return base == extent; }
  int start() const { return std::min(base, extent); }
  int end() const { return std::max(base, extent); }

  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// A half-open range [start, end) in UTF-16 units; -1, -1 when empty (no input-method composition).
struct TextRange {
  int start = -1;
  int end = -1;

  bool isValid() const { return start >= 0 && end >= start; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// What a text field shows: the text, the selection and the input method's composing range.
struct TextEditingValue {
  QString text;
  TextSelection selection;
  TextRange composing;

  friend bool operator==(const TextEditingValue&, const TextEditingValue&) = default;
};

}  // namespace tovan
