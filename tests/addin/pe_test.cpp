// The built declex.dll as the IDE and Windows see it: its headers, exports
// and imports read from the file's bytes, and its dialog, icon and version
// resources read through the resource API and taken apart byte by byte.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"

namespace {

// Little-endian reads that never leave the block; a read that would is
// answered with 0 and remembered, so that a bad offset shows up as a failure
// and not as a crash.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

  std::size_t size() const { return size_; }
  bool Has(std::uint64_t offset, std::uint64_t count) const {
    return data_ != nullptr && offset <= size_ && count <= size_ - offset;
  }
  std::uint8_t U8(std::size_t offset) const { return Has(offset, 1) ? data_[offset] : Overrun<std::uint8_t>(); }
  std::uint16_t U16(std::size_t offset) const {
    if (!Has(offset, 2)) return Overrun<std::uint16_t>();
    return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }
  std::uint32_t U32(std::size_t offset) const {
    if (!Has(offset, 4)) return Overrun<std::uint32_t>();
    return static_cast<std::uint32_t>(U16(offset)) | static_cast<std::uint32_t>(U16(offset + 2)) << 16;
  }
  std::string Raw(std::size_t offset, std::size_t count) const {
    if (!Has(offset, count)) return Overrun<std::string>();
    return std::string(reinterpret_cast<const char*>(data_ + offset), count);
  }
  bool overrun() const { return overrun_; }

 private:
  template <typename T>
  T Overrun() const {
    overrun_ = true;
    return T();
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  mutable bool overrun_ = false;  // a diagnostic, not part of the block's value
};

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// The bytes of an ASCII text as UTF-16LE with its terminator.
std::string Utf16Z(const char* ascii) {
  std::string out;
  for (const char* c = ascii; *c != '\0'; ++c) {
    out += *c;
    out += '\0';
  }
  out.append(2, '\0');
  return out;
}

// A predefined class or resource given by number, as a template stores it.
std::string Ordinal(std::uint16_t value) {
  return {'\xff', '\xff', static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "(none)" : out;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.insert(out.end(), chunk, chunk + got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// ---------------------------------------------------------------------------
// The PE file.

struct Section {
  std::string name;
  std::uint32_t address = 0, virtualSize = 0, rawSize = 0, rawOffset = 0, characteristics = 0;
};

struct Directory {
  std::uint32_t rva = 0, size = 0;
};

struct Pe {
  Bytes file;
  std::uint16_t machine = 0, characteristics = 0, magic = 0, subsystem = 0;
  std::uint16_t subsystemMajor = 0, subsystemMinor = 0;
  std::vector<Directory> directories;
  std::vector<Section> sections;

  Directory Dir(std::size_t index) const { return index < directories.size() ? directories[index] : Directory(); }

  const Section* SectionOf(std::uint64_t rva) const {
    for (const Section& section : sections) {
      if (rva >= section.address && rva - section.address < std::max(section.virtualSize, section.rawSize))
        return &section;
    }
    return nullptr;
  }

  // How many of a section's bytes in the file start at `rva`, and where.
  bool Span(std::uint64_t rva, std::size_t& offset, std::size_t& available) const {
    const Section* section = SectionOf(rva);
    if (section == nullptr) return false;
    const std::uint64_t limit =
        section->virtualSize != 0 ? std::min(section->virtualSize, section->rawSize) : section->rawSize;
    const std::uint64_t into = rva - section->address;
    if (into >= limit || !file.Has(section->rawOffset + into, limit - into)) return false;
    offset = static_cast<std::size_t>(section->rawOffset + into);
    available = static_cast<std::size_t>(limit - into);
    return true;
  }

  // The file offset of `count` bytes at `rva`, all inside one section's data.
  bool Offset(std::uint64_t rva, std::uint64_t count, std::size_t& offset) const {
    std::size_t available = 0;
    return Span(rva, offset, available) && count <= available;
  }

  bool AsciiZ(std::uint64_t rva, std::string& out) const {
    std::size_t offset = 0, available = 0;
    if (!Span(rva, offset, available)) return false;
    out.clear();
    for (std::size_t i = 0; i < available; ++i) {
      const std::uint8_t c = file.U8(offset + i);
      if (c == 0) return true;
      out += static_cast<char>(c);
    }
    return false;
  }
};

// The headers and the section table; false with the reason.
bool ParsePe(const Bytes& file, Pe& pe, std::string& error) {
  const auto fail = [&](const char* reason) {
    error = reason;
    return false;
  };
  pe.file = file;
  if (!file.Has(0, 64) || file.U16(0) != 0x5A4D) return fail("no MZ header");
  const std::size_t nt = file.U32(0x3C);
  if (!file.Has(nt, 24) || file.U32(nt) != 0x00004550) return fail("no PE signature");
  const std::size_t coff = nt + 4;
  pe.machine = file.U16(coff);
  const std::uint16_t sectionCount = file.U16(coff + 2);
  const std::uint16_t optionalSize = file.U16(coff + 16);
  pe.characteristics = file.U16(coff + 18);
  const std::size_t optional = coff + 20;
  if (!file.Has(optional, optionalSize) || optionalSize < 2) return fail("optional header cut short");
  pe.magic = file.U16(optional);
  if (pe.magic != 0x10B) return fail("not a PE32 optional header");
  if (optionalSize < 96) return fail("PE32 optional header shorter than 96 bytes");
  pe.subsystemMajor = file.U16(optional + 48);
  pe.subsystemMinor = file.U16(optional + 50);
  pe.subsystem = file.U16(optional + 68);
  const std::uint32_t directoryCount = file.U32(optional + 92);
  if (directoryCount > 16 || 96 + 8u * directoryCount > optionalSize)
    return fail("data directories past the optional header");
  for (std::uint32_t i = 0; i < directoryCount; ++i)
    pe.directories.push_back({file.U32(optional + 96 + 8 * i), file.U32(optional + 100 + 8 * i)});
  const std::size_t table = optional + optionalSize;
  if (!file.Has(table, 40u * sectionCount)) return fail("section table past the end of the file");
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = table + 40 * i;
    Section section;
    section.name = file.Raw(at, 8).c_str();
    section.virtualSize = file.U32(at + 8);
    section.address = file.U32(at + 12);
    section.rawSize = file.U32(at + 16);
    section.rawOffset = file.U32(at + 20);
    section.characteristics = file.U32(at + 36);
    pe.sections.push_back(section);
  }
  return !file.overrun() || fail("read past the end of the file");
}

void CheckHeaders(const Pe& pe, check::Case& test) {
  test.Expect(pe.machine == 0x14C, "machine 0x%x, not i386 (0x14c)", pe.machine);
  test.Expect((pe.characteristics & 0x2000) != 0, "characteristics 0x%x without IMAGE_FILE_DLL", pe.characteristics);
  test.Expect(pe.subsystem == 2, "subsystem %u, not Windows GUI (2)", pe.subsystem);
  test.Expect(pe.subsystemMajor == 4 && pe.subsystemMinor == 0, "subsystem version %u.%u, not 4.0", pe.subsystemMajor,
              pe.subsystemMinor);
}

struct Export {
  std::string name;
  std::uint32_t ordinal;
  std::uint32_t rva;
};

const std::vector<Export>& ExpectedExports() {
  static const std::vector<Export> exports = {{"_AddInCommand@4", 1, 0}, {"_AddInMain@8", 2, 0}};
  return exports;
}

// The exports by name, in the name table's order.
std::vector<Export> CheckExports(const Pe& pe) {
  check::Case test("export directory");
  std::vector<Export> exports;
  const Directory dir = pe.Dir(0);
  std::size_t at = 0;
  if (!test.Expect(dir.size >= 40 && pe.Offset(dir.rva, 40, at), "no export directory (rva 0x%x, %u bytes)",
                   dir.rva, dir.size))
    return exports;
  const Bytes& file = pe.file;
  const std::uint32_t base = file.U32(at + 16);
  const std::uint32_t functionCount = file.U32(at + 20);
  const std::uint32_t nameCount = file.U32(at + 24);
  const std::uint32_t functions = file.U32(at + 28);
  const std::uint32_t names = file.U32(at + 32);
  const std::uint32_t ordinals = file.U32(at + 36);

  std::string module;
  if (test.Expect(pe.AsciiZ(file.U32(at + 12), module), "module name unreadable"))
    test.ExpectText(module, "declex.DLL", "module name");
  test.Expect(base == 1, "ordinal base %u", base);
  test.Expect(functionCount == 2, "%u functions", functionCount);
  test.Expect(nameCount == 2, "%u names", nameCount);

  std::size_t functionTable = 0, nameTable = 0, ordinalTable = 0;
  if (!test.Expect(pe.Offset(functions, 4ull * functionCount, functionTable) &&
                       pe.Offset(names, 4ull * nameCount, nameTable) &&
                       pe.Offset(ordinals, 2ull * nameCount, ordinalTable),
                   "export tables outside the file"))
    return exports;

  for (std::uint32_t i = 0; i < functionCount; ++i) {
    const std::uint32_t rva = file.U32(functionTable + 4 * i);
    if (rva == 0) continue;  // an unused ordinal
    // Below the directory the difference wraps round, which is outside too.
    test.Expect(rva - dir.rva >= dir.size, "ordinal %u is a forwarder (rva 0x%x inside the export directory)",
                base + i, rva);
    const Section* section = pe.SectionOf(rva);
    test.Expect(section != nullptr && (section->characteristics & IMAGE_SCN_MEM_EXECUTE) != 0,
                "ordinal %u at rva 0x%x, not in code", base + i, rva);
  }
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    Export entry;
    if (!test.Expect(pe.AsciiZ(file.U32(nameTable + 4 * i), entry.name), "export name %u unreadable", i)) continue;
    const std::uint16_t index = file.U16(ordinalTable + 2 * i);
    entry.ordinal = base + index;
    entry.rva = index < functionCount ? file.U32(functionTable + 4u * index) : 0;
    test.Expect(index < functionCount, "%s has function index %u of %u", entry.name.c_str(), index, functionCount);
    if (!exports.empty())
      test.Expect(exports.back().name < entry.name, "names out of order: %s before %s", exports.back().name.c_str(),
                  entry.name.c_str());
    exports.push_back(entry);
  }

  std::vector<std::string> listed, expected;
  for (const Export& entry : exports) listed.push_back(entry.name + " @" + std::to_string(entry.ordinal));
  for (const Export& entry : ExpectedExports()) expected.push_back(entry.name + " @" + std::to_string(entry.ordinal));
  test.ExpectText(Join(listed), Join(expected), "exports");
  test.Expect(!file.overrun(), "read past the end of the file");
  return exports;
}

// The loader agrees with the file: the decorated names and their ordinals
// resolve to the functions the export table names, and nothing else does.
void CheckLoadedExports(HMODULE module, const std::vector<Export>& exports) {
  check::Case test("exports as the loader resolves them");
  const auto address = [](FARPROC proc) { return reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(proc)); };
  for (const Export& expected : ExpectedExports()) {
    const FARPROC byName = GetProcAddress(module, expected.name.c_str());
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(expected.ordinal));
    if (!test.Expect(byName != nullptr, "%s not found", expected.name.c_str())) continue;
    test.Expect(address(byName) == address(byOrdinal), "%s and ordinal %u differ", expected.name.c_str(),
                expected.ordinal);
    for (const Export& parsed : exports) {
      if (parsed.name != expected.name) continue;
      const std::uintptr_t rva = address(byName) - reinterpret_cast<std::uintptr_t>(module);
      test.Expect(rva == parsed.rva, "%s at rva 0x%lx, the table says 0x%x", expected.name.c_str(),
                  static_cast<unsigned long>(rva), parsed.rva);
    }
  }
  for (const char* name : {"AddInMain", "AddInCommand", "AddInMain@8", "AddInCommand@4"})
    test.Expect(GetProcAddress(module, name) == nullptr, "%s is exported too", name);
}

void CheckImports(const Pe& pe) {
  check::Case test("imports");
  const Directory dir = pe.Dir(1);
  std::vector<std::string> dlls;
  std::vector<std::string> comdlg32;
  bool terminated = false;
  for (std::uint32_t i = 0; i < 256 && !terminated; ++i) {
    std::size_t at = 0;
    if (!test.Expect(pe.Offset(dir.rva + 20ull * i, 20, at), "import descriptor %u outside the file", i)) break;
    const Bytes& file = pe.file;
    const std::uint32_t lookup = file.U32(at), name = file.U32(at + 12), thunks = file.U32(at + 16);
    if (lookup == 0 && file.U32(at + 4) == 0 && file.U32(at + 8) == 0 && name == 0 && thunks == 0) {
      terminated = true;
      break;
    }
    std::string dll;
    if (!test.Expect(pe.AsciiZ(name, dll), "import descriptor %u: name unreadable", i)) continue;
    dlls.push_back(dll);
    if (Upper(dll) != "COMDLG32.DLL") continue;
    const std::uint32_t table = lookup != 0 ? lookup : thunks;
    for (std::uint32_t j = 0;; ++j) {
      std::size_t entry = 0;
      if (!test.Expect(j < 65536 && pe.Offset(table + 4ull * j, 4, entry), "%s: thunk table unterminated", dll.c_str()))
        break;
      const std::uint32_t thunk = file.U32(entry);
      if (thunk == 0) break;
      std::string function = "#" + std::to_string(thunk & 0xFFFF);
      if ((thunk & 0x80000000u) == 0)
        test.Expect(pe.AsciiZ(thunk + 2ull, function), "%s: import %u unreadable", dll.c_str(), j);
      comdlg32.push_back(function);
    }
  }
  test.Expect(terminated, "import directory without its closing descriptor");

  std::vector<std::string> found;
  for (const std::string& dll : dlls) found.push_back(Upper(dll));
  std::sort(found.begin(), found.end());
  test.ExpectText(Join(found), "COMDLG32.DLL, KERNEL32.DLL, MSVCRT.DLL, USER32.DLL", "imported DLLs");
  test.Expect(std::find(comdlg32.begin(), comdlg32.end(), "GetSaveFileNameA") != comdlg32.end(),
              "COMDLG32 imports %s but not GetSaveFileNameA", Join(comdlg32).c_str());
  // A delay-loaded DLL is as much a dependency as an imported one.
  const Directory delayed = pe.Dir(13);
  test.Expect(delayed.rva == 0 && delayed.size == 0, "delay-import directory of %u bytes", delayed.size);
  test.Expect(!pe.file.overrun(), "read past the end of the file");
}

// ---------------------------------------------------------------------------
// Resources.

Bytes FindBytes(HMODULE module, LPCSTR type, WORD id, check::Case& test) {
  const HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (!test.Expect(info != nullptr, "resource %u not found (error %lu)", id, GetLastError())) return Bytes();
  const HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, info);
  if (!test.Expect(data != nullptr && size != 0, "resource %u: no data (%lu bytes)", id, size)) return Bytes();
  return Bytes(data, size);
}

// A name-or-ordinal field of a dialog template, as its raw bytes: 0x0000,
// 0xFFFF and the ordinal, or a UTF-16 text and its terminator.
bool ReadField(const Bytes& bytes, std::size_t& at, std::string& raw) {
  const std::size_t start = at;
  if (!bytes.Has(at, 2)) return false;
  if (bytes.U16(at) == 0xFFFF) {
    if (!bytes.Has(at, 4)) return false;
    at += 4;
  } else {
    for (;;) {
      if (!bytes.Has(at, 2)) return false;
      at += 2;
      if (bytes.U16(at - 2) == 0) break;
    }
  }
  raw = bytes.Raw(start, at - start);
  return true;
}

struct ControlRow {
  std::uint32_t id;
  std::string windowClass;
  std::string text;
  std::uint32_t style;
  std::int16_t x, y, cx, cy;
};

void CheckDialog(HMODULE module) {
  check::Case test("dialog 1001");
  const Bytes dialog = FindBytes(module, RT_DIALOG, 1001, test);
  if (dialog.size() == 0) return;
  if (!test.Expect(dialog.Has(0, 26), "template of %zu bytes", dialog.size())) return;
  const auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(dialog.U16(at)); };
  test.Expect(dialog.U16(0) == 1 && dialog.U16(2) == 0xFFFF, "dlgVer %u, signature 0x%x: not DLGTEMPLATEEX",
              dialog.U16(0), dialog.U16(2));
  test.Expect(dialog.U32(4) == 0, "helpID %u", dialog.U32(4));
  test.Expect(dialog.U32(8) == 0, "exStyle 0x%x", dialog.U32(8));
  const std::uint32_t style = dialog.U32(12);
  test.Expect(style == 0x90C828C4, "style 0x%08x", style);
  const std::uint16_t count = dialog.U16(16);
  test.Expect(count == 3, "%u controls", count);
  test.Expect(s16(18) == 6 && s16(20) == 18 && s16(22) == 378 && s16(24) == 214, "rect %d, %d, %d, %d", s16(18),
              s16(20), s16(22), s16(24));

  std::size_t at = 26;
  std::string menu, windowClass, caption, typeface;
  if (!test.Expect(ReadField(dialog, at, menu) && ReadField(dialog, at, windowClass) && ReadField(dialog, at, caption),
                   "menu, class or caption cut short"))
    return;
  test.ExpectText(menu, std::string(2, '\0'), "menu");
  test.ExpectText(windowClass, std::string(2, '\0'), "window class");
  test.ExpectText(caption, Utf16Z("Functions"), "caption");
  if (!test.Expect((style & DS_SETFONT) != 0, "no DS_SETFONT, so no font")) return;
  if (!test.Expect(dialog.Has(at, 6), "font cut short")) return;
  test.Expect(dialog.U16(at) == 8, "point size %u", dialog.U16(at));
  test.Expect(dialog.U16(at + 2) == 0, "weight %u", dialog.U16(at + 2));
  test.Expect(dialog.U8(at + 4) == 0, "italic %u", dialog.U8(at + 4));
  test.Expect(dialog.U8(at + 5) == 1, "charset %u", dialog.U8(at + 5));
  at += 6;
  if (!test.Expect(ReadField(dialog, at, typeface), "typeface cut short")) return;
  test.ExpectText(typeface, Utf16Z("MS Sans Serif"), "typeface");

  // The predefined classes must be ordinals, not names, and the text box's
  // text the empty string rather than an ordinal.
  const std::vector<ControlRow> rows = {
      {4002, Ordinal(0x0080), Utf16Z("Save as..."), 0x50010000, 100, 192, 60, 15},
      {2, Ordinal(0x0080), Utf16Z("Cancel"), 0x50010000, 188, 192, 60, 15},
      {4001, Ordinal(0x0081), Utf16Z(""), 0x50B11084, 8, 4, 360, 180},
  };
  for (std::size_t i = 0; i < rows.size() && i < count; ++i) {
    const ControlRow& row = rows[i];
    const std::string name = "control " + std::to_string(i + 1) + " (" + std::to_string(row.id) + ")";
    at = Align4(at);
    if (!test.Expect(dialog.Has(at, 24), "%s cut short", name.c_str())) return;
    test.Expect(dialog.U32(at) == 0 && dialog.U32(at + 4) == 0, "%s: helpID %u, exStyle 0x%x", name.c_str(),
                dialog.U32(at), dialog.U32(at + 4));
    test.Expect(dialog.U32(at + 8) == row.style, "%s: style 0x%08x", name.c_str(), dialog.U32(at + 8));
    test.Expect(s16(at + 12) == row.x && s16(at + 14) == row.y && s16(at + 16) == row.cx && s16(at + 18) == row.cy,
                "%s: rect %d, %d, %d, %d", name.c_str(), s16(at + 12), s16(at + 14), s16(at + 16), s16(at + 18));
    test.Expect(dialog.U32(at + 20) == row.id, "%s: id %u", name.c_str(), dialog.U32(at + 20));
    at += 24;
    std::string itemClass, text;
    if (!test.Expect(ReadField(dialog, at, itemClass) && ReadField(dialog, at, text) && dialog.Has(at, 2),
                     "%s: class, text or creation data cut short", name.c_str()))
      return;
    test.ExpectText(itemClass, row.windowClass, (name + " class").c_str());
    test.ExpectText(text, row.text, (name + " text").c_str());
    const std::uint16_t extra = dialog.U16(at);
    test.Expect(extra == 0, "%s: %u bytes of creation data", name.c_str(), extra);
    at += 2u + extra;
  }
  if (count == rows.size())
    test.Expect(at <= dialog.size() && dialog.size() - at < 4, "template of %zu bytes, the controls end at %zu",
                dialog.size(), at);
  test.Expect(!dialog.overrun(), "read past the end of the template");
}

constexpr int kIconSize = 32;
using Grid = std::array<std::array<bool, kIconSize>, kIconSize>;  // [row from the top][column]

struct Run {
  int from, to;  // columns [from, to)
  bool operator==(const Run& other) const { return from == other.from && to == other.to; }
};

std::vector<Run> Runs(const Grid& ink, int row) {
  std::vector<Run> runs;
  for (int x = 0; x < kIconSize; ++x) {
    if (!ink[static_cast<std::size_t>(row)][static_cast<std::size_t>(x)]) continue;
    if (runs.empty() || runs.back().to != x) runs.push_back({x, x});
    runs.back().to = x + 1;
  }
  return runs;
}

// Two stems of equal width, joined from edge to edge by one bar in the
// middle rows; nothing between the stems above or below the bar.
bool CheckLetterH(const Grid& ink, check::Case& test) {
  int top = -1, bottom = -1;
  for (int y = 0; y < kIconSize; ++y) {
    if (Runs(ink, y).empty()) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  if (!test.Expect(top >= 0, "no opaque pixel")) return false;
  std::vector<Run> stems = Runs(ink, top);
  if (!test.Expect(stems.size() == 2, "top row %d is not two stems but %zu runs", top, stems.size())) return false;
  bool ok = test.Expect(stems[0].to - stems[0].from == stems[1].to - stems[1].from, "stems %d and %d wide",
                        stems[0].to - stems[0].from, stems[1].to - stems[1].from);
  const Run bar = {stems[0].from, stems[1].to};
  int barTop = -1, barBottom = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::vector<Run> runs = Runs(ink, y);
    if (runs.size() == 1 && runs[0] == bar) {
      ok = test.Expect(barTop < 0 || barBottom == y - 1, "bar rows %d..%d and %d apart", barTop, barBottom, y) && ok;
      if (barTop < 0) barTop = y;
      barBottom = y;
    } else {
      ok = test.Expect(runs == stems, "row %d is neither the stems' nor the bar's", y) && ok;
    }
  }
  if (!test.Expect(barTop >= 0, "no bar joining the stems")) return false;
  const int above = barTop - top, below = bottom - barBottom;
  ok = test.Expect(above > 0 && below > 0 && std::abs(above - below) <= 1,
                   "bar rows %d..%d, with %d stem rows above and %d below", barTop, barBottom, above, below) &&
       ok;
  return ok;
}

void CheckIcon(HMODULE module) {
  check::Case test("icon 8001");
  const Bytes group = FindBytes(module, RT_GROUP_ICON, 8001, test);
  if (group.size() == 0) return;
  if (!test.Expect(group.size() == 6 + 14, "icon group of %zu bytes, not one entry", group.size())) return;
  test.Expect(group.U16(0) == 0 && group.U16(2) == 1 && group.U16(4) == 1, "group header %u, %u, %u entries",
              group.U16(0), group.U16(2), group.U16(4));
  test.Expect(group.U8(6) == 32 && group.U8(7) == 32, "entry of %u x %u", group.U8(6), group.U8(7));
  test.Expect(group.U8(8) == 0, "colour count %u, not 0 (256 colours)", group.U8(8));
  test.Expect(group.U16(10) == 1 && group.U16(12) == 8, "planes %u, bit count %u", group.U16(10), group.U16(12));
  const std::uint32_t declared = group.U32(14);
  const std::uint16_t id = group.U16(18);

  const Bytes image = FindBytes(module, RT_ICON, id, test);
  if (image.size() == 0) return;
  test.Expect(declared == image.size(), "the group gives %u bytes, the image has %zu", declared, image.size());
  test.Expect(image.U32(0) == 40, "info header of %u bytes", image.U32(0));
  test.Expect(image.U32(4) == 32 && image.U32(8) == 64, "%u x %u, not 32 x 64 (image and mask)", image.U32(4),
              image.U32(8));
  test.Expect(image.U16(12) == 1 && image.U16(14) == 8, "planes %u, %u bits", image.U16(12), image.U16(14));
  test.Expect(image.U32(16) == BI_RGB, "compression %u", image.U32(16));
  test.Expect(image.U32(32) == 0 || image.U32(32) == 256, "%u colours used", image.U32(32));
  constexpr std::size_t kPalette = 40, kPixels = kPalette + 256 * 4, kMask = kPixels + kIconSize * kIconSize;
  constexpr std::size_t kMaskStride = 4, kEnd = kMask + kMaskStride * kIconSize;
  if (!test.Expect(image.size() == kEnd, "image of %zu bytes, not %zu", image.size(), kEnd)) return;

  Grid ink{};
  std::size_t transparentNotBlack = 0, opaqueWrong = 0;
  for (int y = 0; y < kIconSize; ++y) {
    const std::size_t stored = static_cast<std::size_t>(kIconSize - 1 - y);  // bottom row first
    for (int x = 0; x < kIconSize; ++x) {
      const std::size_t column = static_cast<std::size_t>(x);
      const std::size_t colour = kPalette + 4u * image.U8(kPixels + stored * kIconSize + column);
      const std::uint8_t blue = image.U8(colour), green = image.U8(colour + 1), red = image.U8(colour + 2);
      const bool transparent = (image.U8(kMask + stored * kMaskStride + column / 8) & (0x80 >> (column % 8))) != 0;
      ink[static_cast<std::size_t>(y)][column] = !transparent;
      // Under a set mask bit the pixel is XORed onto the screen: only black
      // leaves it untouched.
      if (transparent && (red | green | blue) != 0 && transparentNotBlack++ == 0)
        test.Expect(false, "transparent pixel (%d, %d) is (%u, %u, %u), not black", x, y, red, green, blue);
      if (!transparent && (red != 255 || green != 0 || blue != 153) && opaqueWrong++ == 0)
        test.Expect(false, "opaque pixel (%d, %d) is (%u, %u, %u), not (255, 0, 153)", x, y, red, green, blue);
    }
  }
  test.Expect(transparentNotBlack == 0, "%zu transparent pixels not black", transparentNotBlack);
  test.Expect(opaqueWrong == 0, "%zu opaque pixels of another colour", opaqueWrong);
  if (!CheckLetterH(ink, test)) {
    std::printf("  the opaque pixels, top row first:\n");
    for (const auto& row : ink) {
      std::string line = "  ";
      for (bool opaque : row) line += opaque ? '#' : '.';
      std::printf("%s\n", line.c_str());
    }
  }
  test.Expect(!group.overrun() && !image.overrun(), "read past the end of a resource");
}

void CheckIconLoads(HMODULE module) {
  check::Case test("LoadImage of icon 8001 at 16 x 16");
  HANDLE icon = LoadImageA(module, MAKEINTRESOURCEA(8001), IMAGE_ICON, 16, 16, 0);
  if (!test.Expect(icon != nullptr, "LoadImageA failed (error %lu)", GetLastError())) return;
  DestroyIcon(static_cast<HICON>(icon));
}

// One block of VS_VERSIONINFO: its key, its value's bytes and its children.
struct VersionNode {
  std::string key;
  std::uint16_t type = 0;
  std::string value;
  std::vector<VersionNode> children;
};

// Offsets count from the resource's start, which LockResource gives DWORD
// aligned, so aligning them aligns the data.
bool ParseVersionNode(const Bytes& bytes, std::size_t at, std::size_t end, int depth, VersionNode& node,
                      std::size_t& length, std::string& error) {
  const std::string where = "block at " + std::to_string(at);
  const auto fail = [&](const std::string& reason) {
    error = reason;
    return false;
  };
  if (depth > 4) return fail(where + " nested too deep");
  if (at > end || end - at < 6 || !bytes.Has(at, 6)) return fail(where + " cut short");
  length = bytes.U16(at);
  const std::uint16_t valueLength = bytes.U16(at + 2);
  node.type = bytes.U16(at + 4);
  if (length < 6 || length > end - at || !bytes.Has(at, length))
    return fail(where + ": wLength " + std::to_string(length) + " past its parent");
  const std::size_t nodeEnd = at + length;
  std::size_t p = at + 6;
  for (;;) {
    if (p + 2 > nodeEnd) return fail(where + ": key unterminated");
    const std::uint16_t unit = bytes.U16(p);
    p += 2;
    if (unit == 0) break;
    if (unit >= 0x80) return fail(where + ": key not ASCII");
    node.key += static_cast<char>(unit);
  }
  p = Align4(p);
  const std::size_t valueBytes = node.type == 1 ? 2u * valueLength : valueLength;
  if (valueBytes != 0) {
    if (p > nodeEnd || valueBytes > nodeEnd - p)
      return fail(node.key + ": value of " + std::to_string(valueBytes) + " bytes past the block");
    node.value = bytes.Raw(p, valueBytes);
    p += valueBytes;
  }
  for (p = Align4(p); p < nodeEnd;) {
    VersionNode child;
    std::size_t childLength = 0;
    if (!ParseVersionNode(bytes, p, nodeEnd, depth + 1, child, childLength, error)) return false;
    node.children.push_back(child);
    p = Align4(p + childLength);
  }
  return true;
}

std::vector<std::string> Keys(const VersionNode& node) {
  std::vector<std::string> keys;
  for (const VersionNode& child : node.children) keys.push_back(child.key);
  return keys;
}

const VersionNode* Child(const VersionNode& node, const char* key) {
  for (const VersionNode& child : node.children)
    if (child.key == key) return &child;
  return nullptr;
}

struct StringRow {
  const char* key;
  const char* value;
};

const std::vector<StringRow>& ExpectedStrings() {
  static const std::vector<StringRow> rows = {{"Comments", "Add-in for Varnel C (declex.dll)"},
                                              {"FileDescription", "Function prototypes"},
                                              {"FileVersion", "1.1"},
                                              {"ProductVersion", "1.0.0.8"}};
  return rows;
}

void CheckVersion(HMODULE module) {
  check::Case test("version resource 1");
  const Bytes bytes = FindBytes(module, RT_VERSION, 1, test);
  if (bytes.size() == 0) return;
  VersionNode root;
  std::size_t length = 0;
  std::string error;
  if (!test.Expect(ParseVersionNode(bytes, 0, bytes.size(), 0, root, length, error), "%s", error.c_str())) return;
  test.Expect(bytes.size() - length < 4, "resource of %zu bytes, VS_VERSIONINFO of %zu", bytes.size(), length);
  test.ExpectText(root.key, "VS_VERSION_INFO", "root key");

  const Bytes fixed(root.value.data(), root.value.size());
  if (test.Expect(root.type == 0 && fixed.size() == 52, "fixed info of %zu bytes, type %u", fixed.size(), root.type)) {
    struct Field {
      const char* name;
      std::size_t offset;
      std::uint32_t value;
    };
    const Field fields[] = {{"signature", 0, 0xFEEF04BD},  {"file version (high)", 8, 0x00010000},
                            {"file version (low)", 12, 0}, {"product version (high)", 16, 0x00010000},
                            {"product version (low)", 20, 0}, {"file flags mask", 24, 0x3F},
                            {"file flags", 28, 0},         {"file OS", 32, VOS__WINDOWS32},
                            {"file type", 36, VFT_DLL},    {"file subtype", 40, 0},
                            {"file date (high)", 44, 0},   {"file date (low)", 48, 0}};
    for (const Field& field : fields)
      test.Expect(fixed.U32(field.offset) == field.value, "%s 0x%x, not 0x%x", field.name, fixed.U32(field.offset),
                  field.value);
  }

  std::vector<std::string> rootKeys = Keys(root);
  std::sort(rootKeys.begin(), rootKeys.end());
  test.ExpectText(Join(rootKeys), "StringFileInfo, VarFileInfo", "blocks under VS_VERSION_INFO");
  if (const VersionNode* strings = Child(root, "StringFileInfo")) {
    test.ExpectText(Join(Keys(*strings)), "040904B0", "string tables");
    if (const VersionNode* table = Child(*strings, "040904B0")) {
      std::vector<std::string> expectedKeys;
      for (const StringRow& row : ExpectedStrings()) expectedKeys.push_back(row.key);
      test.ExpectText(Join(Keys(*table)), Join(expectedKeys), "strings in 040904B0");
      for (const StringRow& row : ExpectedStrings()) {
        const VersionNode* value = Child(*table, row.key);
        if (value == nullptr) continue;
        test.Expect(value->type == 1, "%s: type %u, not text", row.key, value->type);
        test.ExpectText(value->value, Utf16Z(row.value), row.key);
      }
    }
  }
  if (const VersionNode* vars = Child(root, "VarFileInfo")) {
    test.ExpectText(Join(Keys(*vars)), "Translation", "blocks under VarFileInfo");
    if (const VersionNode* translation = Child(*vars, "Translation"))
      test.ExpectText(translation->value, std::string("\x09\x04\xb0\x04", 4), "Translation");
  }
  test.Expect(!bytes.overrun(), "read past the end of the resource");
}

// What version.dll makes of the same resource, as Explorer would show it.
void CheckVersionApi(const std::string& path) {
  check::Case test("version.dll reading");
  using SizeProc = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoProc = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryProc = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
  const HMODULE version = LoadLibraryA("version.dll");
  if (!test.Expect(version != nullptr, "cannot load version.dll")) return;
  const auto proc = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(version, name)); };
  const auto size = reinterpret_cast<SizeProc>(proc("GetFileVersionInfoSizeA"));
  const auto info = reinterpret_cast<InfoProc>(proc("GetFileVersionInfoA"));
  const auto query = reinterpret_cast<QueryProc>(proc("VerQueryValueA"));
  if (test.Expect(size != nullptr && info != nullptr && query != nullptr, "version.dll functions missing")) {
    DWORD handle = 0;
    std::vector<char> block(size(path.c_str(), &handle));
    if (test.Expect(!block.empty() && info(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()),
                    "no version information (error %lu)", GetLastError())) {
      void* value = nullptr;
      UINT bytes = 0;
      if (test.Expect(query(block.data(), "\\", &value, &bytes) && bytes == sizeof(VS_FIXEDFILEINFO),
                      "no fixed file info")) {
        const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        test.Expect(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0, "file version 0x%lx.0x%lx",
                    fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        test.Expect(fixed->dwFileType == VFT_DLL, "file type %lu", fixed->dwFileType);
      }
      for (const StringRow& row : ExpectedStrings()) {
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + row.key;
        if (test.Expect(query(block.data(), key.c_str(), &value, &bytes) && value != nullptr, "%s not found",
                        key.c_str()))
          test.ExpectText(static_cast<const char*>(value), row.value, key.c_str());
      }
      if (test.Expect(query(block.data(), "\\VarFileInfo\\Translation", &value, &bytes) && bytes == 4,
                      "translation of %u bytes", bytes)) {
        const WORD* pair = static_cast<const WORD*>(value);
        test.Expect(pair[0] == 0x0409 && pair[1] == 0x04B0, "translation 0x%04x, 0x%04x", pair[0], pair[1]);
      }
    }
  }
  FreeLibrary(version);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pe_test PATH\\declex.dll\n");
    return 2;
  }
  const std::string path = argv[1];
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(path, file)) {
    std::printf("FAIL cannot read %s\n", path.c_str());
    return 1;
  }

  Pe pe;
  std::string error;
  std::vector<Export> exports;
  bool parsed = false;
  {
    check::Case test("PE headers");
    parsed = test.Expect(ParsePe(Bytes(file.data(), file.size()), pe, error), "%s", error.c_str());
    if (parsed) CheckHeaders(pe, test);
  }
  if (parsed) {
    exports = CheckExports(pe);
    CheckImports(pe);
  }

  const HMODULE data = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  {
    check::Case test("loading as a data file");
    test.Expect(data != nullptr, "LoadLibraryExA failed (error %lu)", GetLastError());
  }
  if (data != nullptr) {
    CheckDialog(data);
    CheckIcon(data);
    CheckVersion(data);
    FreeLibrary(data);
  }
  CheckVersionApi(path);

  const HMODULE module = LoadLibraryA(path.c_str());
  {
    check::Case test("loading");
    test.Expect(module != nullptr, "LoadLibraryA failed (error %lu)", GetLastError());
  }
  if (module != nullptr) {
    CheckLoadedExports(module, exports);
    CheckIconLoads(module);
    FreeLibrary(module);
  }
  return check::Finish();
}
