// Writes the add-in's command icon: one 32 x 32 image, 8 bits per pixel with
// a 256-entry palette and a 1-bit mask, a solid capital H in (255, 0, 153)
// on a fully transparent ground. Built and run on the build machine.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kPaletteEntries = 256;
constexpr int kMaskRowBytes = 4;  // 32 bits, already a multiple of 4 bytes
constexpr int kPixelBytes = kSize * kSize;
constexpr int kMaskBytes = kMaskRowBytes * kSize;
constexpr int kInfoHeaderBytes = 40;
constexpr int kImageBytes = kInfoHeaderBytes + kPaletteEntries * 4 + kPixelBytes + kMaskBytes;
constexpr int kImageOffset = 6 + 16;

constexpr std::uint8_t kGround = 0;  // black, always under a set mask bit
constexpr std::uint8_t kInk = 1;

// The letter: two stems joined by a bar, rows counted from the top.
bool IsInk(int x, int y) {
  const bool inRows = y >= 4 && y < 28;
  const bool leftStem = x >= 6 && x < 12;
  const bool rightStem = x >= 20 && x < 26;
  const bool bar = y >= 13 && y < 19 && x >= 12 && x < 20;
  return (inRows && (leftStem || rightStem)) || bar;
}

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFFu);
  Put16(out, value >> 16);
}

std::vector<std::uint8_t> MakeIcon() {
  std::vector<std::uint8_t> out;
  // Icon directory with one entry; 0 in the colour count means 256 colours.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  out.push_back(kSize);
  out.push_back(kSize);
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, kImageBytes);
  Put32(out, kImageOffset);

  // The image's header: its height counts the pixels and the mask together.
  Put32(out, kInfoHeaderBytes);
  Put32(out, kSize);
  Put32(out, 2 * kSize);
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 0);  // BI_RGB
  Put32(out, kPixelBytes + kMaskBytes);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, kPaletteEntries);
  Put32(out, 0);

  // Palette entries are blue, green, red, reserved.
  for (int i = 0; i < kPaletteEntries; ++i) {
    const bool ink = i == kInk;
    out.push_back(ink ? 153 : 0);
    out.push_back(0);
    out.push_back(ink ? 255 : 0);
    out.push_back(0);
  }

  // Both bitmaps are stored bottom row first.
  for (int y = kSize - 1; y >= 0; --y)
    for (int x = 0; x < kSize; ++x) out.push_back(IsInk(x, y) ? kInk : kGround);
  for (int y = kSize - 1; y >= 0; --y) {
    for (int byte = 0; byte < kMaskRowBytes; ++byte) {
      std::uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = byte * 8 + bit;
        if (!IsInk(x, y)) bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
      }
      out.push_back(bits);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
    return 2;
  }
  const std::vector<std::uint8_t> icon = MakeIcon();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(icon.data(), 1, icon.size(), file) == icon.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
