// A finding for each C++ analyser: the lint tests run them on this file
// alone and must fail.
#include <string>

int past_the_end() {
  int values[4] = {0, 1, 2, 3};
  return values[4];  // cppcheck: arrayIndexOutOfBounds
}

// clang-tidy: performance-unnecessary-value-param
std::string::size_type length(const std::string text) { return text.size(); }
