// Writes one hostile shape of tests/hostile_texts.h to standard output.
// Usage: make_hostile SHAPE N   (SHAPE: its index; without arguments it
// lists them)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostile_texts.h"

int main(int argc, char** argv) {
  constexpr int kShapes = static_cast<int>(sizeof hostile::kShapes / sizeof hostile::kShapes[0]);
  const int shape = argc == 3 ? std::atoi(argv[1]) : -1;
  if (shape < 0 || shape >= kShapes) {
    std::fprintf(stderr, "usage: make_hostile SHAPE N (SHAPE 0 to %d)\n", kShapes - 1);
    for (int i = 0; i < kShapes; ++i) std::fprintf(stderr, "  %d: %s\n", i, hostile::kShapes[i].name);
    return 2;
  }
  const std::string text = hostile::kShapes[shape].make(std::strtoull(argv[2], nullptr, 10));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
