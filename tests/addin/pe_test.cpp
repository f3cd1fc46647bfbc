// The built declex.dll as the IDE and Windows see it: its headers, exports
// and imports read from the image that the loader maps, its dialog and icon
// through the resource functions, the icon as the system draws it, and its
// version through the version functions.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"

namespace {

// An empty list becomes "(none)", so a failed comparison of texts shows plainly that nothing was
// found.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "(none)" : out;
}

std::string Upper(std::string text) {
  // toupper is defined for unsigned char values and EOF. Where char is signed, a byte above 0x7F
  // would reach it as a negative number without the inner cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// ---------------------------------------------------------------------------
// The image: mapped by the loader as an image but not run (no imports
// resolved, no DllMain), so that every RVA is an offset from its base. The
// handle's low bits mark such a mapping; the base is the handle without them.

class Image {
 public:
  // Clearing the two low bits turns a handle such as 0x10000002 into the base 0x10000000. The
  // object keeps a bare pointer into the mapping, so it must not be used after FreeLibrary.
  explicit Image(HMODULE module)
      : base_(reinterpret_cast<const BYTE*>(reinterpret_cast<std::uintptr_t>(module) & ~std::uintptr_t{3})) {}

  // Null means that the DOS magic is missing. The PE signature is not looked at here; CheckHeaders
  // compares it.
  const IMAGE_NT_HEADERS32* Headers() const {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    return dos->e_magic == IMAGE_DOS_SIGNATURE ? At<IMAGE_NT_HEADERS32>(static_cast<DWORD>(dos->e_lfanew)) : nullptr;
  }
  // Headers() must not be null here; main tests that before it calls the checks that read
  // directories. An index past NumberOfRvaAndSizes gives {0, 0}, the same as an absent directory,
  // so callers need one test for both.
  IMAGE_DATA_DIRECTORY Directory(int index) const {
    const IMAGE_OPTIONAL_HEADER32& optional = Headers()->OptionalHeader;
    if (static_cast<DWORD>(index) >= optional.NumberOfRvaAndSizes) return IMAGE_DATA_DIRECTORY{0, 0};
    return optional.DataDirectory[index];
  }
  // Finds the section whose virtual range holds the RVA, or null when none does, as for an RVA
  // that lies in the headers.
  const IMAGE_SECTION_HEADER* SectionOf(DWORD rva) const {
    const IMAGE_NT_HEADERS32* nt = Headers();
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      // The lower bound is tested first so that the unsigned subtraction cannot wrap, and
      // comparing the difference avoids a sum that could overflow. A section at 0x1000 with a
      // virtual size of 0x234 holds 0x1000 to 0x1233.
      if (rva >= section->VirtualAddress && rva - section->VirtualAddress < section->Misc.VirtualSize) return section;
    }
    return nullptr;
  }
  // Adding the RVA directly is right only for an image laid out by section addresses. In a flat
  // copy of the file the RVA would first have to be turned into a file offset through the section
  // table.
  template <typename T>
  const T* At(DWORD rva) const {
    return reinterpret_cast<const T*>(base_ + rva);
  }
  const char* Text(DWORD rva) const { return At<char>(rva); }

 private:
  const BYTE* base_;
};

struct HeaderRow {
  const char* field;
  DWORD actual;
  DWORD expected;
};

// A missing signature ends the check, since the fields behind it would mean nothing. After that a
// row that differs does not stop the others, so one run reports each wrong field.
void CheckHeaders(const Image& image) {
  check::Case test("PE headers");
  const IMAGE_NT_HEADERS32* nt = image.Headers();
  if (!test.Expect(nt != nullptr && nt->Signature == IMAGE_NT_SIGNATURE, "no PE signature")) return;
  const IMAGE_OPTIONAL_HEADER32& optional = nt->OptionalHeader;
  // The machine and magic rows also matter to the other checks: Directory reads the 32-bit
  // optional header, and in a 64-bit image the data directories lie at a different offset.
  const HeaderRow rows[] = {
      {"machine", nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386},
      {"DLL flag", static_cast<DWORD>(nt->FileHeader.Characteristics & IMAGE_FILE_DLL), IMAGE_FILE_DLL},
      {"optional header magic", optional.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC},
      {"subsystem", optional.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI},
      {"subsystem major version", optional.MajorSubsystemVersion, 4},
      {"subsystem minor version", optional.MinorSubsystemVersion, 0},
  };
  for (const HeaderRow& row : rows)
    test.Expect(row.actual == row.expected, "%s 0x%lx, not 0x%lx", row.field, row.actual, row.expected);
}

struct Export {
  std::string name;
  DWORD ordinal;
  DWORD rva;
};

// The rva of 0 is not an expectation. ExportList prints just names and ordinals, and
// CheckLoadedExports takes addresses from the parsed table. The entries stand in name order,
// because the parsed list is compared in the order of the name table.
const std::vector<Export>& ExpectedExports() {
  static const std::vector<Export> exports = {{"_AddInCommand@4", 1, 0}, {"_AddInMain@8", 2, 0}};
  return exports;
}

std::string ExportList(const std::vector<Export>& exports) {
  std::vector<std::string> items;
  for (const Export& entry : exports) items.push_back(entry.name + " @" + std::to_string(entry.ordinal));
  return Join(items);
}

// The exports by name, in the name table's order, which the loader's binary
// search relies on.
std::vector<Export> CheckExports(const Image& image) {
  check::Case test("export directory");
  std::vector<Export> exports;
  const IMAGE_DATA_DIRECTORY dir = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (!test.Expect(dir.VirtualAddress != 0 && dir.Size >= sizeof(IMAGE_EXPORT_DIRECTORY), "no export directory"))
    return exports;
  // The directory holds RVAs of three arrays: function addresses indexed by ordinal minus base,
  // name RVAs, and for each name the index of its function. The last two run in parallel.
  const auto* table = image.At<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
  test.ExpectText(image.Text(table->Name), "declex.DLL", "module name");
  test.Expect(table->Base == 1, "ordinal base %lu", table->Base);
  test.Expect(table->NumberOfFunctions == 2 && table->NumberOfNames == 2, "%lu functions, %lu names",
              table->NumberOfFunctions, table->NumberOfNames);

  const auto* functions = image.At<DWORD>(table->AddressOfFunctions);
  const auto* names = image.At<DWORD>(table->AddressOfNames);
  const auto* ordinals = image.At<WORD>(table->AddressOfNameOrdinals);
  for (DWORD i = 0; i < table->NumberOfFunctions; ++i) {
    // An RVA that points inside the export directory is a forwarder string and not code. With a
    // directory at 0x5000 of size 0x80, a function at 0x1000 gives 0xFFFFC000 in unsigned
    // arithmetic, which is not below 0x80 and so passes.
    const DWORD rva = functions[i];
    if (rva == 0) continue;  // an unused ordinal
    // Below the directory the difference wraps round, which is outside too.
    test.Expect(rva - dir.VirtualAddress >= dir.Size, "ordinal %lu is a forwarder", table->Base + i);
    const IMAGE_SECTION_HEADER* section = image.SectionOf(rva);
    test.Expect(section != nullptr && (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0,
                "ordinal %lu at rva 0x%lx, not in code", table->Base + i, rva);
  }
  for (DWORD i = 0; i < table->NumberOfNames; ++i) {
    // The stored value is an index from zero without the base: with base 1, index 0 is ordinal 1.
    // It is checked against the function count before it is used to read functions[index].
    const WORD index = ordinals[i];
    if (!test.Expect(index < table->NumberOfFunctions, "name %lu has function index %u", i, index)) continue;
    // The name is copied into a std::string, so the returned list stays usable after the mapping
    // is freed. The comparison with the previous name is strict and by bytes, so a repeated name
    // fails too; "_AddInCommand@4" comes before "_AddInMain@8" because C sorts before M.
    Export entry{image.Text(names[i]), table->Base + index, functions[index]};
    if (!exports.empty())
      test.Expect(exports.back().name < entry.name, "names out of order: %s before %s", exports.back().name.c_str(),
                  entry.name.c_str());
    exports.push_back(entry);
  }
  test.ExpectText(ExportList(exports), ExportList(ExpectedExports()), "exports");
  return exports;
}

// The loader agrees with the table: the decorated names and their ordinals
// resolve to the functions it names, and no undecorated alias resolves.
void CheckLoadedExports(HMODULE module, const std::vector<Export>& exports) {
  check::Case test("exports as the loader resolves them");
  const auto address = [](FARPROC proc) { return reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(proc)); };
  // The outer loop runs over the expected names, so the lookups happen even when the parsed list
  // is empty, as it is when the mapping failed. In that case just the comparison of RVAs drops
  // out.
  for (const Export& expected : ExpectedExports()) {
    const FARPROC byName = GetProcAddress(module, expected.name.c_str());
    // GetProcAddress takes an ordinal in place of a name when the value fits in the low word and
    // the high word is zero, which is what MAKEINTRESOURCEA produces.
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(expected.ordinal));
    if (!test.Expect(byName != nullptr, "%s not found", expected.name.c_str())) continue;
    test.Expect(address(byName) == address(byOrdinal), "%s and ordinal %lu differ", expected.name.c_str(),
                expected.ordinal);
    for (const Export& parsed : exports) {
      if (parsed.name != expected.name) continue;
      // For a module loaded in the ordinary way the handle is the base address itself, so the
      // difference is the RVA. This would not hold for the handle of the resource mapping, whose
      // low bits are set.
      const std::uintptr_t rva = address(byName) - reinterpret_cast<std::uintptr_t>(module);
      test.Expect(rva == parsed.rva, "%s at rva 0x%lx, the table says 0x%lx", expected.name.c_str(),
                  static_cast<unsigned long>(rva), parsed.rva);
    }
  }
  // These are the names without the leading underscore, with and without the @ suffix. A match
  // would mean that the table offers more than the two decorated names.
  for (const char* name : {"AddInMain", "AddInCommand", "AddInMain@8", "AddInCommand@4"})
    test.Expect(GetProcAddress(module, name) == nullptr, "%s is exported too", name);
}

void CheckImports(const Image& image) {
  check::Case test("imports");
  const IMAGE_DATA_DIRECTORY dir = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  std::vector<std::string> dlls, comdlg32;
  if (test.Expect(dir.VirtualAddress != 0, "no import directory")) {
    // The descriptor array has no count; an entry with a zero Name ends it. Names are put in upper
    // case because their spelling in an import table can vary while Windows ignores case in them.
    for (const auto* entry = image.At<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress); entry->Name != 0; ++entry) {
      const std::string dll = Upper(image.Text(entry->Name));
      dlls.push_back(dll);
      if (dll != "COMDLG32.DLL") continue;
      // The lookup table keeps the names even after binding, so it is preferred. Where a linker
      // left it out, FirstThunk serves, since nothing has been resolved in this mapping and its
      // entries have not been overwritten with addresses.
      const DWORD lookup = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
      // A zero thunk ends the list. The top bit of a thunk tells whether it holds an ordinal or
      // the RVA of a hint and name; an import by ordinal is listed as "#" and its number.
      for (const auto* thunk = image.At<IMAGE_THUNK_DATA32>(lookup); thunk->u1.AddressOfData != 0; ++thunk) {
        if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
          comdlg32.push_back("#" + std::to_string(IMAGE_ORDINAL32(thunk->u1.Ordinal)));
        } else {
          comdlg32.push_back(image.At<IMAGE_IMPORT_BY_NAME>(thunk->u1.AddressOfData)->Name);
        }
      }
    }
  }
  // Sorting makes the result independent of the linker's order. Duplicates are kept, so a DLL with
  // two descriptors appears twice and fails the comparison, as does an additional dependency.
  std::sort(dlls.begin(), dlls.end());
  test.ExpectText(Join(dlls), "COMDLG32.DLL, KERNEL32.DLL, MSVCRT.DLL, USER32.DLL", "imported DLLs");
  test.Expect(std::find(comdlg32.begin(), comdlg32.end(), "GetSaveFileNameA") != comdlg32.end(),
              "COMDLG32 imports %s but not GetSaveFileNameA", Join(comdlg32).c_str());
  // A delay-loaded DLL is as much a dependency as an imported one.
  const IMAGE_DATA_DIRECTORY delayed = image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
  test.Expect(delayed.VirtualAddress == 0 && delayed.Size == 0, "delay-import directory of %lu bytes", delayed.Size);
}

// ---------------------------------------------------------------------------
// Resources.

std::string FindBytes(HMODULE module, LPCSTR type, WORD id, check::Case& test) {
  const HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (!test.Expect(info != nullptr, "resource %u not found (error %lu)", id, GetLastError())) return std::string();
  const HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, info);
  if (!test.Expect(data != nullptr && size != 0, "resource %u: no data (%lu bytes)", id, size)) return std::string();
  return std::string(static_cast<const char*>(data), size);
}

// A template's bytes, written the way the dialog manager reads them, with
// the name of the field that each run of bytes begins.
class TemplateBytes {
 public:
  // Marks the current end of the bytes as the start of a named field. It must be called before the
  // bytes it describes are added, and offsets therefore rise in the order of the calls, which
  // FieldAt relies on.
  TemplateBytes& Field(std::string name) {
    fields_.push_back({bytes_.size(), std::move(name)});
    return *this;
  }
  // The field that holds byte `offset`.
  std::string FieldAt(std::size_t offset) const {
    // The last field starting at or before the offset wins. Where an alignment needs no padding,
    // its field has no bytes and shares its offset with the next one: offset 84 gives the first
    // control's help id, not its alignment.
    std::string name = "(none)";
    for (const auto& field : fields_)
      if (field.first <= offset) name = field.second;
    return name;
  }
  TemplateBytes& U8(unsigned value) {
    bytes_ += static_cast<char>(value & 0xFF);
    return *this;
  }
  // Low byte first: 0x0081 is written as 81 00. U32 does the same with its two halves, so
  // 0x50010000 becomes 00 00 01 50.
  TemplateBytes& U16(unsigned value) { return U8(value).U8(value >> 8); }
  TemplateBytes& U32(std::uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
  TemplateBytes& Rect(int x, int y, int cx, int cy) {
    return U16(static_cast<unsigned>(x)).U16(static_cast<unsigned>(y)).U16(static_cast<unsigned>(cx)).U16(
        static_cast<unsigned>(cy));
  }
  // An ASCII text as UTF-16 with its terminator.
  TemplateBytes& Text(const char* ascii) {
    for (const char* c = ascii; *c != '\0'; ++c) U16(static_cast<unsigned char>(*c));
    return U16(0);
  }
  // A predefined class given by number.
  TemplateBytes& Ordinal(unsigned value) { return U16(0xFFFF).U16(value); }
  // Pads relative to the start of the template, where control items must begin on a DWORD
  // boundary. With the present texts the header takes 84 bytes and the controls 52, 44 and 32, so
  // no padding is added; a changed caption or label may need it.
  TemplateBytes& Align4() {
    while (bytes_.size() % 4 != 0) U8(0);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::vector<std::pair<std::size_t, std::string>> fields_;
};

struct ControlRow {
  std::uint32_t id;
  unsigned windowClass;  // 0x0080 Button, 0x0081 Edit
  const char* text;
  std::uint32_t style;
  int x, y, cx, cy;
};

// The dialog as an extended template: the header, then every control, no
// help ids, extended styles or creation data anywhere.
TemplateBytes ExpectedDialog() {
  const ControlRow controls[] = {
      {4002, 0x0080, "Save as...", 0x50010000, 100, 192, 60, 15},
      {2, 0x0080, "Cancel", 0x50010000, 188, 192, 60, 15},
      {4001, 0x0081, "", 0x50B11084, 8, 4, 360, 180},
  };
  // The order of the calls below is the layout of the template itself, so a field cannot be moved
  // or left out without shifting what follows. The values add up to 212 bytes.
  TemplateBytes out;
  out.Field("version and signature").U16(1).U16(0xFFFF);
  out.Field("help id").U32(0).Field("extended style").U32(0).Field("style").U32(0x90C828C4);
  // The count is written as a literal and must be changed together with the rows of `controls`.
  out.Field("number of controls").U16(3).Field("x, y, cx, cy").Rect(6, 18, 378, 214);
  out.Field("menu").U16(0).Field("window class").U16(0).Field("caption").Text("Functions");
  out.Field("point size").U16(8).Field("weight").U16(0).Field("italic").U8(0).Field("character set").U8(1);
  out.Field("typeface").Text("MS Sans Serif");
  int order = 0;
  for (const ControlRow& control : controls) {
    const std::string name = "control " + std::to_string(++order) + " (" + std::to_string(control.id) + "): ";
    out.Field(name + "alignment").Align4();
    out.Field(name + "help id").U32(0).Field(name + "extended style").U32(0).Field(name + "style").U32(control.style);
    out.Field(name + "x, y, cx, cy").Rect(control.x, control.y, control.cx, control.cy);
    out.Field(name + "id").U32(control.id).Field(name + "class").Ordinal(control.windowClass);
    out.Field(name + "text").Text(control.text).Field(name + "creation data").U16(0);
  }
  // An empty last field, so that a resource with surplus bytes is reported as differing past the
  // end and not in the creation data of the third control.
  out.Field("past the last control");
  return out;
}

void CheckDialog(HMODULE module) {
  check::Case test("dialog 1001");
  std::string dialog = FindBytes(module, RT_DIALOG, 1001, test);
  if (dialog.empty()) return;
  const TemplateBytes expected = ExpectedDialog();
  const std::string& bytes = expected.bytes();
  // The resource compiler may pad the last control to a DWORD.
  if (dialog.size() > bytes.size() && dialog.size() - bytes.size() < 4 &&
      dialog.find_first_not_of('\0', bytes.size()) == std::string::npos)
    dialog.resize(bytes.size());
  // Stops at the first unequal byte or at the end of the shorter one. If the resource is cut off,
  // `at` is its length and names the field that should have come next.
  std::size_t at = 0;
  while (at < dialog.size() && at < bytes.size() && dialog[at] == bytes[at]) ++at;
  if (!test.ExpectText(dialog, bytes, "template"))
    test.Expect(false, "the first difference is in the %s", expected.FieldAt(at).c_str());
}

constexpr int kIconSize = 32;
using Grid = std::array<std::array<bool, kIconSize>, kIconSize>;  // [row from the top][column]

struct Run {
  int from, to;  // columns [from, to)
  bool operator==(const Run& other) const { return from == other.from && to == other.to; }
};

// Collects the unbroken stretches of ink in a row, from left to right. Ink in columns 4, 5, 6 and
// 20 gives {4, 7} and {20, 21}.
std::vector<Run> Runs(const Grid& ink, int row) {
  std::vector<Run> runs;
  for (int x = 0; x < kIconSize; ++x) {
    if (!ink[static_cast<std::size_t>(row)][static_cast<std::size_t>(x)]) continue;
    // A pixel that does not touch the end of the last run opens a new, empty one at x; the next
    // line then extends it over this pixel.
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
  // The top row sets the pattern for the whole letter: later rows must match these two runs
  // exactly or be the bar.
  std::vector<Run> stems = Runs(ink, top);
  if (!test.Expect(stems.size() == 2, "top row %d is not two stems but %zu runs", top, stems.size())) return false;
  // Here and below, Expect stands to the left of `&& ok`, so it still runs and reports after an
  // earlier failure.
  bool ok = test.Expect(stems[0].to - stems[0].from == stems[1].to - stems[1].from, "stems %d and %d wide",
                        stems[0].to - stems[0].from, stems[1].to - stems[1].from);
  // The bar must reach from the outer edge of the left stem to the outer edge of the right one.
  // Stems at {6, 11} and {21, 26} call for a row with the single run {6, 26}.
  const Run bar = {stems[0].from, stems[1].to};
  int barTop = -1, barBottom = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::vector<Run> runs = Runs(ink, y);
    if (runs.size() == 1 && runs[0] == bar) {
      // A second bar, separated from the first by stem rows, fails here because barBottom is then
      // no longer the row just above.
      ok = test.Expect(barTop < 0 || barBottom == y - 1, "bar rows %d..%d and %d apart", barTop, barBottom, y) && ok;
      if (barTop < 0) barTop = y;
      barBottom = y;
    } else {
      // A blank row between top and bottom has no runs, so it fails as well.
      ok = test.Expect(runs == stems, "row %d is neither the stems' nor the bar's", y) && ok;
    }
  }
  if (!test.Expect(barTop >= 0, "no bar joining the stems")) return false;
  // A difference of one row is allowed, because the rows left over by the bar may be odd in
  // number. With the letter on rows 6 to 25 and the bar on 14 to 16, there are 8 above and 9
  // below.
  const int above = barTop - top, below = bottom - barBottom;
  ok = test.Expect(above > 0 && below > 0 && std::abs(above - below) <= 1,
                   "bar rows %d..%d, with %d stem rows above and %d below", barTop, barBottom, above, below) &&
       ok;
  return ok;
}

// The icon drawn by the system at its own size onto a ground of one colour,
// as 0xRRGGBB values, top row first.
std::vector<std::uint32_t> DrawOn(HICON icon, std::uint32_t ground) {
  // Stays empty if the device context, the bitmap or the drawing fails; CheckIcon recognises
  // failure by the size.
  std::vector<std::uint32_t> pixels;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kIconSize;
  info.bmiHeader.biHeight = -kIconSize;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    // At 32 bits a pixel the rows need no padding, so the bitmap is one array of 1024 values. The
    // ground is written straight into it before the icon is drawn over it.
    auto* words = static_cast<std::uint32_t*>(bits);
    std::fill(words, words + kIconSize * kIconSize, ground);
    if (DrawIconEx(dc, 0, 0, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL)) {
      // GDI may batch drawing calls. The flush completes them before the bitmap's memory is read
      // directly.
      GdiFlush();
      // The top byte is not part of the colour and may be changed by drawing, so it is masked off
      // before comparison.
      for (int i = 0; i < kIconSize * kIconSize; ++i) pixels.push_back(words[i] & 0xFFFFFF);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (dc != nullptr) DeleteDC(dc);
  return pixels;
}

// The one entry of an icon group (the resource's GRPICONDIR layout).
#pragma pack(push, 2)
struct IconGroup {
  WORD reserved, type, count;
  BYTE width, height, colours, reserved2;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(IconGroup) == 20, "a group of one entry");

void CheckIcon(HMODULE module) {
  check::Case test("icon 8001");
  std::string group = FindBytes(module, RT_GROUP_ICON, 8001, test);
  if (group.empty()) return;
  if (!test.Expect(group.size() == sizeof(IconGroup), "icon group of %zu bytes, not one entry", group.size())) return;
  const auto* entry = reinterpret_cast<const IconGroup*>(group.data());
  test.Expect(entry->type == 1 && entry->count == 1, "group of type %u with %u entries", entry->type, entry->count);
  test.Expect(entry->width == 32 && entry->height == 32 && entry->colours == 0 && entry->planes == 1 &&
                  entry->bitCount == 8,
              "entry of %u x %u, %u colours, %u planes, %u bits", entry->width, entry->height, entry->colours,
              entry->planes, entry->bitCount);
  // Lets the system choose an image from the group as it would for a 32 x 32 request. With one
  // entry this has to be the id that the entry names.
  const int id = LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(&group[0]), TRUE, 32, 32, 0);
  test.Expect(id == entry->id, "the system picks image %d, the group names %u", id, entry->id);

  std::string image = FindBytes(module, RT_ICON, static_cast<WORD>(id), test);
  if (image.size() < sizeof(BITMAPINFOHEADER)) return;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  // Header 40, palette 1024, pixels 1024 and mask 128 bytes make 2216. The mask has one bit a
  // pixel, so a row of 32 takes 4 bytes, and neither part needs row padding.
  constexpr std::size_t kBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + kIconSize * kIconSize + 4 * kIconSize;
  test.Expect(entry->bytes == image.size(), "the group gives %lu bytes, the image has %zu", entry->bytes, image.size());
  // The height is 64 for an icon of 32 rows, because an icon's header counts the colour rows and
  // the mask rows together. A colour count of 0 means the full 256 for an 8-bit image.
  test.Expect(header->biSize == sizeof(BITMAPINFOHEADER) && header->biWidth == 32 && header->biHeight == 64 &&
                  header->biPlanes == 1 && header->biBitCount == 8 && header->biCompression == BI_RGB &&
                  (header->biClrUsed == 0 || header->biClrUsed == 256),
              "header of %lu bytes: %ld x %ld, %u planes, %u bits, compression %lu, %lu colours", header->biSize,
              header->biWidth, header->biHeight, header->biPlanes, header->biBitCount, header->biCompression,
              header->biClrUsed);
  if (!test.Expect(image.size() == kBytes, "image of %zu bytes, not %zu (palette, pixels, 1-bit mask)", image.size(),
                   kBytes))
    return;

  HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(&image[0]), static_cast<DWORD>(image.size()), TRUE,
                                        0x00030000, kIconSize, kIconSize, 0);
  if (!test.Expect(icon != nullptr, "CreateIconFromResourceEx failed (error %lu)", GetLastError())) return;
  // Drawn on black and on white: ink shows its colour on both, the ground
  // shows the ground. A ground pixel that is not black under its mask bit
  // would be XORed onto the screen and show on one of them.
  const std::vector<std::uint32_t> onBlack = DrawOn(icon, 0x000000), onWhite = DrawOn(icon, 0xFFFFFF);
  DestroyIcon(icon);
  if (!test.Expect(onBlack.size() == kIconSize * kIconSize && onWhite.size() == onBlack.size(), "DrawIconEx failed"))
    return;
  Grid ink{};
  int wrong = 0;
  for (std::size_t i = 0; i < onBlack.size(); ++i) {
    // 0xFF0099 is (255, 0, 153), the one ink colour accepted.
    const bool opaque = onBlack[i] == 0xFF0099 && onWhite[i] == 0xFF0099;
    const bool transparent = onBlack[i] == 0x000000 && onWhite[i] == 0xFFFFFF;
    // Whatever is not plain ground counts as ink, even a pixel of a wrong colour, so the shape is
    // judged by what shows. Index 70 is row 2, column 6.
    ink[i / kIconSize][i % kIconSize] = !transparent;
    // wrong++ is reached only for a bad pixel, and its old value is 0 just once. The first such
    // pixel is described in full and the rest are merely counted.
    if (!opaque && !transparent && wrong++ == 0)
      test.Expect(false, "pixel (%zu, %zu) shows 0x%06x on black and 0x%06x on white, neither (255, 0, 153) nor the "
                  "ground", i % kIconSize, i / kIconSize, onBlack[i], onWhite[i]);
  }
  test.Expect(wrong == 0, "%d pixels neither ink nor ground", wrong);
  if (!CheckLetterH(ink, test)) {
    std::printf("  the opaque pixels, top row first:\n");
    for (const auto& row : ink) {
      std::string line = "  ";
      for (bool opaque : row) line += opaque ? '#' : '.';
      std::printf("%s\n", line.c_str());
    }
  }
}

void CheckIconLoads(HMODULE module) {
  check::Case test("LoadImage of icon 8001 at 16 x 16");
  // The group has a single 32 x 32 image, so this request makes the system scale it. LR_SHARED is
  // not passed, so the icon belongs to the caller and must be destroyed.
  HANDLE icon = LoadImageA(module, MAKEINTRESOURCEA(8001), IMAGE_ICON, 16, 16, 0);
  if (!test.Expect(icon != nullptr, "LoadImageA failed (error %lu)", GetLastError())) return;
  DestroyIcon(static_cast<HICON>(icon));
}

struct FixedRow {
  const char* field;
  DWORD actual;
  DWORD expected;
};

struct StringRow {
  const char* key;
  const char* value;
};

// The version resource as version.dll reads it, which is what Explorer shows.
void CheckVersion(const std::string& path) {
  check::Case test("version resource");
  DWORD handle = 0;
  // A size of 0 means failure and leaves the block empty, which the next test catches before
  // anything is read. The pointers that VerQueryValueA returns point into this block, so it has to
  // outlive their use.
  std::vector<char> block(GetFileVersionInfoSizeA(path.c_str(), &handle));
  if (!test.Expect(!block.empty() && GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(block.size()),
                                                         block.data()),
                   "no version information (error %lu)", GetLastError()))
    return;
  void* value = nullptr;
  UINT bytes = 0;
  if (test.Expect(VerQueryValueA(block.data(), "\\", &value, &bytes) && bytes == sizeof(VS_FIXEDFILEINFO),
                  "no fixed file info")) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // The high version values hold the major number in the upper word and the minor in the lower:
    // 0x00010000 is 1.0.
    const FixedRow rows[] = {
        {"signature", fixed->dwSignature, 0xFEEF04BD},
        {"file version (high)", fixed->dwFileVersionMS, 0x00010000},
        {"file version (low)", fixed->dwFileVersionLS, 0},
        {"product version (high)", fixed->dwProductVersionMS, 0x00010000},
        {"product version (low)", fixed->dwProductVersionLS, 0},
        {"file flags mask", fixed->dwFileFlagsMask, 0x3F},
        {"file flags", fixed->dwFileFlags, 0},
        {"file OS", fixed->dwFileOS, VOS__WINDOWS32},
        {"file type", fixed->dwFileType, VFT_DLL},
        {"file subtype", fixed->dwFileSubtype, 0},
        {"file date (high)", fixed->dwFileDateMS, 0},
        {"file date (low)", fixed->dwFileDateLS, 0},
    };
    for (const FixedRow& row : rows)
      test.Expect(row.actual == row.expected, "%s 0x%lx, not 0x%lx", row.field, row.actual, row.expected);
  }
  const StringRow strings[] = {{"Comments", "Add-in for Varnel C (declex.dll)"},
                               {"FileDescription", "Function prototypes"},
                               {"FileVersion", "1.1"},
                               {"ProductVersion", "1.0.0.8"}};
  for (const StringRow& row : strings) {
    // The table's name is the language and code page in hexadecimal, 0409 and 04B0, the same pair
    // that the translation check below expects. If one changes, the other must follow.
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + row.key;
    if (test.Expect(VerQueryValueA(block.data(), key.c_str(), &value, &bytes) && value != nullptr, "%s not found",
                    key.c_str()))
      test.ExpectText(static_cast<const char*>(value), row.value, key.c_str());
  }
  // A length of 4 bytes means exactly one pair of language and code page; a second translation
  // would make it 8.
  if (test.Expect(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &bytes) && bytes == 4,
                  "translation of %u bytes", bytes)) {
    const auto* pair = static_cast<const WORD*>(value);
    test.Expect(pair[0] == 0x0409 && pair[1] == 0x04B0, "translation 0x%04x, 0x%04x", pair[0], pair[1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pe_test PATH\\declex.dll\n");
    return 2;
  }
  const std::string path = argv[1];

  // Filled from the mapped image and used again after the real load. It stays empty if the mapping
  // or the DOS header fails.
  std::vector<Export> exports;
  const HMODULE mapped =
      LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  {
    check::Case test("mapping the image");
    test.Expect(mapped != nullptr, "LoadLibraryExA failed (error %lu)", GetLastError());
  }
  if (mapped != nullptr) {
    const Image image(mapped);
    CheckHeaders(image);
    // CheckExports and CheckImports follow Headers() without a test of their own, so they must
    // stay behind this one. The resource checks go through Windows functions and do not depend on
    // it.
    if (image.Headers() != nullptr) {
      exports = CheckExports(image);
      CheckImports(image);
    }
    CheckDialog(mapped);
    CheckIcon(mapped);
    FreeLibrary(mapped);
  }
  CheckVersion(path);

  // The real load comes after the mapping has been released. It resolves the imports and runs
  // DllMain, so a missing dependency shows up here, while the checks above can still have reported
  // on the file.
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
