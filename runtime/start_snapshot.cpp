// Start snapshot: the zone that start-up allocates from while a snapshot is made, the comparison
// of two makings, the writing of the snapshot into the program's room for it, and its mapping at
// a start.
#include "runtime/start_snapshot.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/heap.hpp"

// The room the program keeps for its snapshot (program/snapshot_room.cpp); the other programs that
// link the runtime keep none.
extern "C" {
extern const uint8_t tav_snapshot_room[] __attribute__((weak));
extern const uint64_t tav_snapshot_room_size __attribute__((weak));
}

namespace tav::start_snapshot {

struct zone_setter {
  static void place(uintptr_t low, uintptr_t length) {
    zone::low_ = low;
    zone::length_ = length;
  }
  static void set_making(bool on) { zone::making_ = on; }
};

namespace {

// The program's data is read and written whole, the gaps that AddressSanitizer keeps between
// globals included, through these loads and stores, which it does not check.
#define TAV_RAW_MEMORY __attribute__((no_sanitize("address")))

TAV_RAW_MEMORY uint64_t raw_word(uintptr_t at) { return *reinterpret_cast<const volatile uint64_t*>(at); }

TAV_RAW_MEMORY void raw_add(uintptr_t at, uint64_t delta) {
  auto* word = reinterpret_cast<volatile uint64_t*>(at);
  *word = *word + delta;
}

TAV_RAW_MEMORY void raw_copy(void* to, const void* from, size_t size) {
#ifdef __SANITIZE_ADDRESS__
  auto* target = static_cast<volatile uint8_t*>(to);
  auto* source = static_cast<const volatile uint8_t*>(from);
  for (size_t i = 0; i < size; ++i) target[i] = source[i];
#else
  std::memcpy(to, from, size);
#endif
}

constexpr char snapshot_magic[8] = {'T', 'A', 'V', 'S', 'N', 'A', 'P', '2'};
constexpr size_t page = 4096;
constexpr size_t bytes_chunk = size_t{1} << 20;
constexpr size_t own_pages_from = size_t{256} << 10;
constexpr size_t build_id_room = 64;
// The two makings' zones, far enough apart that neither distance between them can be mistaken for
// the other's.
constexpr uintptr_t first_zone_base = 0x300000000000;
constexpr uintptr_t second_zone_base = 0x340000000000;
constexpr uintptr_t zone_size = uintptr_t{64} << 30;
// A zone mapped at a start keeps the huge-page alignment it had when made.
constexpr uintptr_t zone_alignment = uintptr_t{2} << 20;

struct opened {
  int fd = -1;
  ~opened() {
    if (fd >= 0) ::close(fd);
  }
};

uintptr_t pages_used = 0;
uint8_t* chunk_next = nullptr;
uint8_t* chunk_end = nullptr;

struct range {
  uintptr_t low;
  uintptr_t high;
};

// A loaded segment's place in the program file.
struct file_part {
  uintptr_t low;
  uintptr_t file_high;  // the end of its bytes from the file
  uint64_t offset;
};

// The program's own loaded segments, its writable data (without the part made read-only after
// relocation), the address it was loaded at and its build id.
struct program_layout {
  std::vector<range> image;
  std::vector<range> data;
  std::vector<file_part> parts;
  uintptr_t base;
  uint8_t build_id[build_id_room];
  uint32_t build_id_size;

  uintptr_t image_span() const {
    uintptr_t high = base;
    for (const range& r : image) high = std::max(high, r.high);
    return high - base;
  }
  // The file offset of a loaded address, or -1 when its bytes do not come from the file.
  int64_t file_offset_of(uintptr_t address, uint64_t size) const {
    for (const file_part& p : parts)
      if (address >= p.low && address + size <= p.file_high) return static_cast<int64_t>(p.offset + (address - p.low));
    return -1;
  }
};

// Relocation lists, each of word numbers (the byte offset over 8): zone words that point into the
// zone, zone words that point into the program, then the same for the program's data words.
enum relocation_list : uint32_t { zone_to_zone, zone_to_program, data_to_zone, data_to_program, relocation_lists };

struct header {
  char magic[8];
  uint8_t build_id[build_id_room];
  uint32_t build_id_size;
  uint32_t segment_count;
  uint64_t zone_base;     // where the writer's zone lay
  uint64_t zone_span;     // from there to the end of its last segment
  uint64_t program_base;  // where the writer's program lay
  uint64_t image_span;
  uint64_t data_low;  // the program's writable data, which the runs must fall in, from its base
  uint64_t data_high;
  uint64_t run_count;
  uint64_t relocation_counts[relocation_lists];
  uint64_t tables_size;  // segments, runs, their bytes and the relocations, after the header
  uint64_t total_size;   // the whole snapshot, its pages included
};

// A zone mapping at `offset` from the zone's base: `saved` bytes from `snapshot_offset` of the
// snapshot, then zeros to `length`.
struct segment {
  uint64_t offset;
  uint64_t length;
  uint64_t saved;
  uint64_t snapshot_offset;
  int32_t protection;
  int32_t unused;
};

// Changed program data: `length` bytes at `offset` from the program's base; the bytes follow the
// run table.
struct run {
  uint64_t offset;
  uint64_t length;
};

uintptr_t round_page(uintptr_t value) { return (value + page - 1) & ~(page - 1); }

void read_build_id(const dl_phdr_info* info, const ElfW(Phdr)& note_header, program_layout& layout) {
  auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + note_header.p_vaddr);
  const uint8_t* end = at + note_header.p_memsz;
  while (at + sizeof(ElfW(Nhdr)) <= end) {
    auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
    const uint8_t* name = at + sizeof(ElfW(Nhdr));
    const uint8_t* description = name + ((note->n_namesz + 3) & ~3u);
    if (note->n_type == NT_GNU_BUILD_ID && note->n_descsz <= build_id_room && description + note->n_descsz <= end) {
      std::memcpy(layout.build_id, description, note->n_descsz);
      layout.build_id_size = note->n_descsz;
      return;
    }
    at = description + ((note->n_descsz + 3) & ~3u);
  }
}

int read_program(dl_phdr_info* info, size_t, void* raw) {
  auto& layout = *static_cast<program_layout*>(raw);
  range relro{0, 0};
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    const uintptr_t low = info->dlpi_addr + h.p_vaddr, high = low + h.p_memsz;
    if (h.p_type == PT_LOAD) {
      layout.image.push_back({low & ~(page - 1), round_page(high)});
      layout.parts.push_back({low, low + h.p_filesz, h.p_offset});
      if (h.p_flags & PF_W) layout.data.push_back({low, high});
    }
    if (h.p_type == PT_GNU_RELRO) relro = {low, high};
    if (h.p_type == PT_NOTE && !layout.build_id_size) read_build_id(info, h, layout);
  }
  for (range& r : layout.data) {
    if (relro.low <= r.low && relro.high > r.low) r.low = std::min(relro.high, r.high);
  }
  layout.base = info->dlpi_addr;
  return 1;  // the program comes first; the libraries are not its own
}

program_layout program() {
  program_layout layout{};
  dl_iterate_phdr(read_program, &layout);
  return layout;
}

// A snapshot's parts, read from its bytes and checked against their size.
struct snapshot_view {
  const header* head;
  const segment* segments;
  const run* runs;
  const uint8_t* run_bytes;
  const uint32_t* relocations[relocation_lists];
  const uint8_t* start;
};

// Null once the tables are whole and every part lies inside the `size` bytes at `bytes`.
const char* read_view(const uint8_t* bytes, uint64_t size, snapshot_view& view) {
  if (size < sizeof(header)) return "the start snapshot is cut short";
  const auto* h = reinterpret_cast<const header*>(bytes);
  if (std::memcmp(h->magic, snapshot_magic, sizeof h->magic) != 0) return "the program holds no start snapshot";
  if (h->total_size > size || h->tables_size > h->total_size - sizeof(header)) return "the start snapshot is cut short";
  view.head = h;
  view.start = bytes;
  view.segments = reinterpret_cast<const segment*>(bytes + sizeof(header));
  view.runs = reinterpret_cast<const run*>(view.segments + h->segment_count);
  uint64_t needed = h->segment_count * sizeof(segment) + h->run_count * sizeof(run);
  if (h->segment_count > h->tables_size / sizeof(segment) || h->run_count > h->tables_size / sizeof(run) ||
      needed > h->tables_size)
    return "the start snapshot's tables are damaged";
  uint64_t run_bytes = 0;
  for (uint64_t i = 0; i < h->run_count; ++i) {
    const run& r = view.runs[i];
    if (r.offset < h->data_low || r.length > h->data_high - r.offset || r.offset + r.length > h->data_high || r.length % 8)
      return "the start snapshot's data runs are damaged";
    run_bytes += r.length;
  }
  view.run_bytes = reinterpret_cast<const uint8_t*>(view.runs + h->run_count);
  needed += run_bytes;
  const uint8_t* at = view.run_bytes + run_bytes;
  for (uint32_t list = 0; list < relocation_lists; ++list) {
    if (h->relocation_counts[list] > h->tables_size / 4) return "the start snapshot's relocations are damaged";
    view.relocations[list] = reinterpret_cast<const uint32_t*>(at);
    at += h->relocation_counts[list] * 4;
    needed += h->relocation_counts[list] * 4;
  }
  if (needed != h->tables_size) return "the start snapshot's tables are damaged";
  for (uint32_t i = 0; i < h->segment_count; ++i) {
    const segment& s = view.segments[i];
    if (s.saved > s.length || s.snapshot_offset % page || s.snapshot_offset > h->total_size ||
        s.saved > h->total_size - s.snapshot_offset || s.offset % page || s.length % page || s.offset > h->zone_span ||
        s.length > h->zone_span - s.offset || (i && s.offset < view.segments[i - 1].offset + view.segments[i - 1].length))
      return "the start snapshot's segments are damaged";
  }
  // Every word to relocate lies in a saved part of the zone, or in a data run.
  for (uint32_t list : {zone_to_zone, zone_to_program}) {
    uint32_t s = 0;
    for (uint64_t i = 0; i < h->relocation_counts[list]; ++i) {
      const uint64_t offset = uint64_t{view.relocations[list][i]} * 8;
      while (s < h->segment_count && offset >= view.segments[s].offset + view.segments[s].saved) ++s;
      if (s == h->segment_count || offset < view.segments[s].offset || !(view.segments[s].protection & PROT_READ))
        return "the start snapshot's relocations are damaged";
    }
  }
  for (uint32_t list : {data_to_zone, data_to_program}) {
    uint64_t r = 0;
    for (uint64_t i = 0; i < h->relocation_counts[list]; ++i) {
      const uint64_t offset = uint64_t{view.relocations[list][i]} * 8;
      while (r < h->run_count && offset >= view.runs[r].offset + view.runs[r].length) ++r;
      if (r == h->run_count || offset < view.runs[r].offset) return "the start snapshot's relocations are damaged";
    }
  }
  return nullptr;
}

// ---- Making --------------------------------------------------------------------------------------

// The program's data objects, read from the symbol table of its file (none for a stripped file).
class symbol_table {
 public:
  explicit symbol_table(uintptr_t base);

  // The name of the object that holds `address`, as written in the source; empty for none.
  std::string name_at(uintptr_t address) const {
    const ElfW(Sym)* s = holder(address);
    if (!s) return {};
    const char* mangled = names_.data() + s->st_name;
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string found = status == 0 && readable ? readable : mangled;
    std::free(readable);
    return found;
  }

  // Whether `address` lies in data that each process keeps for itself: the profiling counts of an
  // instrumented build (with the value lists hung from them, which would point into the writer's C
  // heap) and the undefined-behaviour checker's cache of the types it has checked (hashes of the
  // writer's addresses).
  bool process_own_p(uintptr_t address) const {
    const ElfW(Sym)* s = holder(address);
    if (!s) return false;
    const char* name = names_.data() + s->st_name;
    return std::strncmp(name, "__gcov", 6) == 0 || std::strcmp(name, "__ubsan_vptr_type_cache") == 0;
  }

 private:
  template <typename T>
  static bool read_table(int fd, uint64_t offset, uint64_t size, std::vector<T>& into) {
    into.resize(size / sizeof(T));
    const auto bytes = static_cast<ssize_t>(into.size() * sizeof(T));
    return ::pread(fd, into.data(), static_cast<size_t>(bytes), static_cast<off_t>(offset)) == bytes;
  }

  const ElfW(Sym)* holder(uintptr_t address) const {
    auto after = std::upper_bound(objects_.begin(), objects_.end(), address,
                                  [this](uintptr_t a, const ElfW(Sym)& s) { return a < base_ + s.st_value; });
    if (after == objects_.begin()) return nullptr;
    const ElfW(Sym)& s = *std::prev(after);
    return address < base_ + s.st_value + std::max<uint64_t>(s.st_size, 1) ? &s : nullptr;
  }

  std::vector<ElfW(Sym)> objects_;  // by address
  std::vector<char> names_;
  uintptr_t base_;
};

symbol_table::symbol_table(uintptr_t base) : base_(base) {
  opened file{::open("/proc/self/exe", O_RDONLY | O_CLOEXEC)};
  ElfW(Ehdr) elf{};
  if (file.fd < 0 || ::pread(file.fd, &elf, sizeof elf, 0) != sizeof elf || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
      elf.e_shentsize != sizeof(ElfW(Shdr)))
    return;
  std::vector<ElfW(Shdr)> sections;
  if (!read_table(file.fd, elf.e_shoff, uint64_t{elf.e_shnum} * sizeof(ElfW(Shdr)), sections)) return;
  for (const ElfW(Shdr)& section : sections) {
    if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size()) continue;
    const ElfW(Shdr)& names = sections[section.sh_link];
    std::vector<ElfW(Sym)> symbols;
    if (!read_table(file.fd, section.sh_offset, section.sh_size, symbols) ||
        !read_table(file.fd, names.sh_offset, names.sh_size, names_) || names_.empty())
      return;
    names_.back() = 0;
    for (const ElfW(Sym)& s : symbols)
      if (ELF64_ST_TYPE(s.st_info) == STT_OBJECT && s.st_name < names_.size()) objects_.push_back(s);
    std::sort(objects_.begin(), objects_.end(), [](const ElfW(Sym)& a, const ElfW(Sym)& b) { return a.st_value < b.st_value; });
    return;
  }
}

struct mapping {
  range place;
  int protection;
  std::string name;  // the file mapped, [heap], [stack] and the like; empty for anonymous memory
};

std::string mapping_name(const char* at) {
  while (*at == ' ') ++at;
  std::string name(at);
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

std::vector<mapping> process_mappings() {
  std::vector<mapping> found;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return found;
  char line[4096];
  while (std::fgets(line, sizeof line, maps)) {
    uintptr_t low = 0, high = 0;
    char permissions[5] = {};
    int name_at = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %*s%n", &low, &high, permissions, &name_at) != 3)
      continue;
    int protection = (permissions[0] == 'r' ? PROT_READ : 0) | (permissions[1] == 'w' ? PROT_WRITE : 0) |
                     (permissions[2] == 'x' ? PROT_EXEC : 0);
    found.push_back({{low, high}, protection, mapping_name(line + name_at)});
  }
  std::fclose(maps);
  return found;
}

bool inside(const std::vector<range>& ranges, uintptr_t value) {
  return std::any_of(ranges.begin(), ranges.end(), [value](const range& r) { return value >= r.low && value < r.high; });
}

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's shadow spans nearly all of the lower address space, and its allocator's
// space the values of cells whose second 32-bit word lies near 25,000 (a node or symbol number):
// numbers would pass for pointers into either. Under the sanitizers the C heap is passed over.
constexpr range sanitizer_ranges[] = {{0x7fff8000, 0x10007fff8000}, {0x600000000000, 0x640000000000}};
#endif

// What a saved data word may not point into: every mapping that is neither the zone nor the
// program's own image (the C library, the loader, the C heap, the stacks, the vdso, ...). At a
// start that memory is another process's, or not there at all.
std::vector<mapping> foreign_mappings(const std::vector<mapping>& mappings, const program_layout& layout) {
  std::vector<mapping> foreign;
  for (const mapping& m : mappings) {
    if (in_zone(reinterpret_cast<void*>(m.place.low))) continue;
    if (inside(layout.image, m.place.low) && inside(layout.image, m.place.high - 1)) continue;
#ifdef __SANITIZE_ADDRESS__
    if (std::any_of(std::begin(sanitizer_ranges), std::end(sanitizer_ranges),
                    [&m](const range& r) { return m.place.low >= r.low && m.place.high <= r.high; }))
      continue;
#endif
    foreign.push_back(m);
  }
  return foreign;
}

// A report on the first changed data word that points into foreign memory, naming the word; null
// when none does.
const char* foreign_pointer_report(const std::vector<run>& runs, const program_layout& layout,
                                   const symbol_table& symbols) {
  const std::vector<mapping> foreign = foreign_mappings(process_mappings(), layout);
  for (const run& r : runs) {
    for (uintptr_t at = layout.base + r.offset; at < layout.base + r.offset + r.length; at += 8) {
      const uint64_t value = raw_word(at);
      const auto hit = std::find_if(foreign.begin(), foreign.end(),
                                    [value](const mapping& m) { return value >= m.place.low && value < m.place.high; });
      if (hit == foreign.end()) continue;
      static char report[1024];
      const std::string symbol = symbols.name_at(at);
      std::snprintf(report, sizeof report,
                    "the program's data word at 0x%" PRIxPTR " (%s) points outside the zone and the program: 0x%" PRIx64
                    " lies in %s",
                    at, symbol.empty() ? "no symbol" : symbol.c_str(), value,
                    hit->name.empty() ? "anonymous memory" : hit->name.c_str());
      return report;
    }
  }
  return nullptr;
}

bool zero_page_p(const uint8_t* at) {
  return std::all_of(at, at + page, [](uint8_t b) { return b == 0; });
}

// The bytes of a zone mapping worth saving: up to its last page that is not all zeros.
uint64_t saved_length(const mapping& m) {
  if (!(m.protection & PROT_READ)) return 0;
  uint64_t length = m.place.high - m.place.low;
  while (length && zero_page_p(reinterpret_cast<const uint8_t*>(m.place.low + length - page))) length -= page;
  return length;
}

std::vector<run> changed_runs(const data_copy& before, const program_layout& layout, const symbol_table& symbols) {
  std::vector<run> runs;
  const uint8_t* old = before.bytes;
  for (const range& r : layout.data) {
    const uintptr_t low = r.low & ~uintptr_t{7};
    for (uintptr_t at = low; at < r.high; at += 8, old += 8) {
      uint64_t before_word;
      std::memcpy(&before_word, old, 8);
      if (before_word == raw_word(at) || symbols.process_own_p(at)) continue;
      const uint64_t offset = at - layout.base;
      if (!runs.empty() && runs.back().offset + runs.back().length == offset)
        runs.back().length += 8;
      else
        runs.push_back({offset, 8});
    }
  }
  return runs;
}

// Writes at increasing offsets from `start` of a file.
struct output {
  int fd;
  uint64_t start;
  uint64_t written;
  bool failed;

  void put(const void* data, size_t size) {
    auto* at = static_cast<const uint8_t*>(data);
    while (size && !failed) {
      const ssize_t n = ::pwrite(fd, at, size, static_cast<off_t>(start + written));
      if (n <= 0) {
        failed = true;
        return;
      }
      at += n;
      size -= static_cast<size_t>(n);
      written += static_cast<uint64_t>(n);
    }
  }
  void pad_to_page() {
    static const uint8_t zeros[page] = {};
    put(zeros, round_page(written) - written);
  }
};

bool copy_program(int from, output& out) {
  struct stat about{};
  if (::fstat(from, &about) != 0) return false;
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (uint64_t at = 0; at < static_cast<uint64_t>(about.st_size) && !out.failed;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n <= 0) return false;
    out.put(buffer.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return !out.failed;
}

std::vector<uint64_t> tracked_heap_sums() {
  std::vector<uint64_t> sums;
  for (heap_block* block = tracked_heap().head; block; block = block->next) {
    uint64_t sum = 0xcbf29ce484222325u ^ block->size;
    auto* at = reinterpret_cast<const uint8_t*>(block + 1);
    for (uint32_t i = 0; i < block->size; ++i) sum = (sum ^ at[i]) * 0x100000001b3u;
    sums.push_back(sum);
  }
  return sums;
}

// What one making leaves: the zone's mappings, the program's changed data and, once compared
// with the other making, the words to relocate.
struct state {
  header head{};
  std::vector<segment> segments;
  std::vector<run> runs;
  std::vector<uint32_t> relocations[relocation_lists];
};

state state_of(const program_layout& layout, std::vector<run> runs) {
  state made;
  std::memcpy(made.head.magic, snapshot_magic, sizeof made.head.magic);
  std::memcpy(made.head.build_id, layout.build_id, layout.build_id_size);
  made.head.build_id_size = layout.build_id_size;
  made.head.zone_base = zone::low();
  made.head.program_base = layout.base;
  made.head.image_span = layout.image_span();
  made.head.data_low = layout.data.front().low - layout.base;
  made.head.data_high = layout.data.back().high - layout.base;
  for (const mapping& m : process_mappings()) {
    if (!in_zone(reinterpret_cast<void*>(m.place.low))) continue;
    made.segments.push_back({m.place.low - zone::low(), m.place.high - m.place.low, saved_length(m), 0, m.protection, 0});
    made.head.zone_span = m.place.high - zone::low();
  }
  made.head.segment_count = static_cast<uint32_t>(made.segments.size());
  made.runs = std::move(runs);
  made.head.run_count = made.runs.size();
  return made;
}

// Lays the snapshot out: the offsets of the segments' pages and the sizes in the header.
void lay_out(state& made) {
  uint64_t tables = made.segments.size() * sizeof(segment) + made.runs.size() * sizeof(run);
  for (const run& r : made.runs) tables += r.length;
  for (uint32_t list = 0; list < relocation_lists; ++list) {
    made.head.relocation_counts[list] = made.relocations[list].size();
    tables += made.relocations[list].size() * 4;
  }
  made.head.tables_size = tables;
  uint64_t at = round_page(sizeof(header) + tables);
  for (segment& s : made.segments) {
    s.snapshot_offset = at;
    at += round_page(s.saved);
  }
  made.head.total_size = at;
}

void put_snapshot(const state& made, const program_layout& layout, output& out) {
  out.put(&made.head, sizeof made.head);
  out.put(made.segments.data(), made.segments.size() * sizeof(segment));
  out.put(made.runs.data(), made.runs.size() * sizeof(run));
  for (const run& r : made.runs) {
    std::vector<uint8_t> bytes(r.length);
    raw_copy(bytes.data(), reinterpret_cast<const void*>(layout.base + r.offset), r.length);
    out.put(bytes.data(), bytes.size());
  }
  for (const auto& list : made.relocations) out.put(list.data(), list.size() * 4);
  for (const segment& s : made.segments) {
    out.pad_to_page();
    out.put(reinterpret_cast<const void*>(zone::low() + s.offset), s.saved);
  }
  out.pad_to_page();
}

// ---- Comparing the two makings ----------------------------------------------------------------

char report[1024];

// Sorts each word that differs between the first making (`first`) and this one into the list of
// what it points to; a report naming the first word that points to neither, or that lies where the
// other making has none.
struct comparison {
  const snapshot_view& first;
  const program_layout& layout;
  const symbol_table& symbols;
  state& made;

  const char* word(uint64_t then, uint64_t now, uint64_t position, bool in_data) {
    if (then == now) return nullptr;
    const header& h = *first.head;
    const uint64_t word_number = position / 8;
    if (word_number > UINT32_MAX) return "the zone is too large for the relocation lists";
    if (now - then == zone::low() - h.zone_base && then - h.zone_base < h.zone_span) {
      made.relocations[in_data ? data_to_zone : zone_to_zone].push_back(static_cast<uint32_t>(word_number));
      return nullptr;
    }
    if (now - then == layout.base - h.program_base && then - h.program_base < h.image_span) {
      made.relocations[in_data ? data_to_program : zone_to_program].push_back(static_cast<uint32_t>(word_number));
      return nullptr;
    }
    if (in_data) {
      const std::string symbol = symbols.name_at(layout.base + position);
      std::snprintf(report, sizeof report,
                    "the program's data word at 0x%" PRIx64 " (%s) differs between two start-ups and points neither into "
                    "the zone nor into the program: 0x%" PRIx64 ", then 0x%" PRIx64,
                    layout.base + position, symbol.empty() ? "no symbol" : symbol.c_str(), then, now);
    } else {
      std::snprintf(report, sizeof report,
                    "the zone's word at offset 0x%" PRIx64 " differs between two start-ups and points neither into the "
                    "zone nor into the program: 0x%" PRIx64 ", then 0x%" PRIx64,
                    position, then, now);
    }
    return report;
  }

  const char* segments() {
    const header& h = *first.head;
    if (h.segment_count != made.segments.size()) return "the two start-ups left zones of different shapes";
    for (uint32_t i = 0; i < h.segment_count; ++i) {
      const segment& then = first.segments[i];
      segment& now = made.segments[i];
      if (then.offset != now.offset || then.length != now.length || then.protection != now.protection)
        return "the two start-ups left zones of different shapes";
      now.saved = std::max(now.saved, then.saved);
      for (uint64_t at = 0; at < now.saved; at += 8) {
        uint64_t old = 0;
        if (at < then.saved) std::memcpy(&old, first.start + then.snapshot_offset + at, 8);
        if (const char* failure = word(old, raw_word(zone::low() + now.offset + at), now.offset + at, false)) return failure;
      }
    }
    return nullptr;
  }

  const char* runs() {
    const header& h = *first.head;
    if (h.run_count != made.runs.size()) return "the two start-ups changed different data words of the program";
    const uint8_t* old = first.run_bytes;
    for (uint64_t i = 0; i < h.run_count; ++i) {
      const run& r = made.runs[i];
      if (first.runs[i].offset != r.offset || first.runs[i].length != r.length)
        return "the two start-ups changed different data words of the program";
      for (uint64_t at = 0; at < r.length; at += 8, old += 8) {
        uint64_t then;
        std::memcpy(&then, old, 8);
        if (const char* failure = word(then, raw_word(layout.base + r.offset + at), r.offset + at, true)) return failure;
      }
    }
    return nullptr;
  }
};

// The first making's snapshot, read whole.
struct first_snapshot {
  std::vector<uint8_t> bytes;
  snapshot_view view{};
};

const char* read_first(int fd, first_snapshot& first) {
  struct stat about{};
  if (::fstat(fd, &about) != 0) return "the first start-up's state cannot be read";
  first.bytes.resize(static_cast<size_t>(about.st_size));
  if (::pread(fd, first.bytes.data(), first.bytes.size(), 0) != static_cast<ssize_t>(first.bytes.size()))
    return "the first start-up's state cannot be read";
  if (const char* failure = read_view(first.bytes.data(), first.bytes.size(), first.view)) return failure;
  if (first.view.head->zone_base == zone::low()) return "the first start-up's zone lay where this one's lies";
  return nullptr;
}

uint64_t room_size() { return &tav_snapshot_room_size ? tav_snapshot_room_size : 0; }

const char* write_program(const state& made, const program_layout& layout, int out) {
  if (made.head.total_size > room_size()) {
    std::snprintf(report, sizeof report,
                  "the snapshot takes %" PRIu64 " bytes and the program keeps %" PRIu64 " for it: build with a larger "
                  "TAV_SNAPSHOT_ROOM",
                  made.head.total_size, room_size());
    return report;
  }
  const int64_t room_offset = layout.file_offset_of(reinterpret_cast<uintptr_t>(tav_snapshot_room), room_size());
  if (!tav_snapshot_room || room_offset < 0 || room_offset % static_cast<int64_t>(page)) return "the program's room for the snapshot is not in its file";
  const int from = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (from < 0) return "the program file cannot be read";
  output whole{out, 0, 0, false};
  const bool copied = copy_program(from, whole);
  ::close(from);
  if (!copied) return "the program could not be copied";
  output room{out, static_cast<uint64_t>(room_offset), 0, false};
  put_snapshot(made, layout, room);
  return room.failed ? "the snapshot could not be written" : nullptr;
}

}  // namespace

void* zone_pages(size_t size, int protection) {
  size = round_page(size);
  if (pages_used + size > zone_size) return nullptr;
  void* wanted = reinterpret_cast<void*>(zone::low() + pages_used);
  void* got = ::mmap(wanted, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (got != wanted) return nullptr;
  pages_used += size;
  return got;
}

// Each block from `zone_bytes` follows a 16-byte prefix that holds its size.
constexpr size_t block_prefix = 16;

void* zone_bytes(size_t size) {
  size = ((size + 15) & ~size_t{15}) + block_prefix;
  uint8_t* taken = nullptr;
  if (size >= own_pages_from) {
    taken = static_cast<uint8_t*>(zone_pages(size, PROT_READ | PROT_WRITE));
  } else {
    if (static_cast<size_t>(chunk_end - chunk_next) < size) {
      chunk_next = static_cast<uint8_t*>(zone_pages(bytes_chunk, PROT_READ | PROT_WRITE));
      if (!chunk_next) return nullptr;
      chunk_end = chunk_next + bytes_chunk;
    }
    taken = chunk_next;
    chunk_next += size;
  }
  if (!taken) return nullptr;
  const uint64_t data_size = size - block_prefix;
  std::memcpy(taken, &data_size, sizeof data_size);
  return taken + block_prefix;
}

void zone_release(void* block) {
  if (!making() || !in_zone(block)) return;
  auto* data = static_cast<uint8_t*>(block);
  uint64_t size;
  std::memcpy(&size, data - block_prefix, sizeof size);
  std::memset(data - block_prefix, 0, size + block_prefix);
}

data_copy begin_making(bool second) {
  const program_layout layout = program();
  size_t size = 0;
  for (const range& r : layout.data) size += round_page(r.high) - (r.low & ~uintptr_t{7});
  void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) return {nullptr, 0, {}};
  data_copy copy{static_cast<uint8_t*>(bytes), size, tracked_heap_sums()};
  uint8_t* at = copy.bytes;
  for (const range& r : layout.data) {
    const uintptr_t low = r.low & ~uintptr_t{7};
    raw_copy(at, reinterpret_cast<const void*>(low), r.high - low);
    at += r.high - low;
  }
  zone_setter::place(second ? second_zone_base : first_zone_base, zone_size);
  zone_setter::set_making(true);
  return copy;
}

const char* write(const data_copy& before, int out, int first) {
  zone_setter::set_making(false);
  if (!before.bytes) return "the program's data could not be copied";
  // Blocks made since are taken from the zone and stay off the list.
  if (tracked_heap_sums() != before.heap_sums) return "start-up changed a heap block made before it";
  const program_layout layout = program();
  const symbol_table symbols(layout.base);
  if (!layout.build_id_size) return "the program has no build id";
  if (layout.data.empty()) return "the program has no writable data";
  std::vector<run> runs = changed_runs(before, layout, symbols);
  if (const char* report = foreign_pointer_report(runs, layout, symbols)) return report;
  state made = state_of(layout, std::move(runs));
  if (first < 0) {
    lay_out(made);
    output whole{out, 0, 0, false};
    put_snapshot(made, layout, whole);
    return whole.failed ? "the first start-up's state could not be written" : nullptr;
  }
  first_snapshot earlier;
  if (const char* failure = read_first(first, earlier)) return failure;
  if (earlier.view.head->program_base == layout.base)
    return "the two start-ups ran at the same program address: address randomisation is off";
  comparison compared{earlier.view, layout, symbols, made};
  if (const char* failure = compared.segments()) return failure;
  if (const char* failure = compared.runs()) return failure;
  lay_out(made);
  return write_program(made, layout, out);
}

// ---- Mapping --------------------------------------------------------------------------------------

namespace {

// A range of address space reserved for the zone, given back unless kept.
struct reservation {
  uintptr_t low = 0;
  uintptr_t length = 0;
  ~reservation() {
    if (length) ::munmap(reinterpret_cast<void*>(low), length);
  }
};

// The zone's place: `span` bytes of address space on a `zone_alignment` boundary, wherever the
// system puts them; false when the address space is short.
bool reserve(uintptr_t span, reservation& place) {
  const uintptr_t wanted = span + zone_alignment;
  void* got = ::mmap(nullptr, wanted, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (got == MAP_FAILED) return false;
  const auto start = reinterpret_cast<uintptr_t>(got);
  const uintptr_t aligned = (start + zone_alignment - 1) & ~(zone_alignment - 1);
  if (aligned > start) ::munmap(got, aligned - start);
  if (start + wanted > aligned + span) ::munmap(reinterpret_cast<void*>(aligned + span), start + wanted - aligned - span);
  place.low = aligned;
  place.length = span;
  return true;
}

// Each segment over its place in the reservation, writable until the words in it are relocated;
// the gaps between segments given back.
bool place_segments(const snapshot_view& view, uintptr_t base, int fd, uint64_t snapshot_file_offset) {
  uint64_t previous_end = 0;
  for (uint32_t i = 0; i < view.head->segment_count; ++i) {
    const segment& s = view.segments[i];
    void* at = reinterpret_cast<void*>(base + s.offset);
    const int protection = s.saved ? s.protection | PROT_READ | PROT_WRITE : s.protection;
    if (s.saved < s.length &&
        ::mmap(static_cast<uint8_t*>(at) + s.saved, s.length - s.saved, protection,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED)
      return false;
    if (s.saved && ::mmap(at, s.saved, protection, MAP_PRIVATE | MAP_FIXED, fd,
                          static_cast<off_t>(snapshot_file_offset + s.snapshot_offset)) == MAP_FAILED)
      return false;
    if (s.offset > previous_end) ::munmap(reinterpret_cast<void*>(base + previous_end), s.offset - previous_end);
    previous_end = s.offset + s.length;
  }
  return true;
}

// The pages holding the listed words, made writable copies in one call for each stretch of them
// rather than one fault a page.
void populate_pages(uintptr_t base, const uint32_t* words, uint64_t count) {
  uintptr_t low = 0, high = 0;
  for (uint64_t i = 0; i <= count; ++i) {
    const uintptr_t at = i < count ? base + uint64_t{words[i]} * 8 : 0;
    if (i < count && high && at < high + page) {
      high = round_page(at + 8);
      continue;
    }
    if (high) ::madvise(reinterpret_cast<void*>(low), high - low, MADV_POPULATE_WRITE);
    if (i < count) low = at & ~(page - 1), high = round_page(at + 8);
  }
}

// The same for the pages the changed data words go to.
void populate_runs(uintptr_t base, const run* runs, uint64_t count) {
  uintptr_t low = 0, high = 0;
  for (uint64_t i = 0; i <= count; ++i) {
    const uintptr_t first = i < count ? (base + runs[i].offset) & ~(page - 1) : 0;
    if (i < count && high && first <= high) {
      high = round_page(base + runs[i].offset + runs[i].length);
      continue;
    }
    if (high) ::madvise(reinterpret_cast<void*>(low), high - low, MADV_POPULATE_WRITE);
    if (i < count) low = first, high = round_page(base + runs[i].offset + runs[i].length);
  }
}

void relocate(uintptr_t base, const uint32_t* words, uint64_t count, uint64_t delta) {
  for (uint64_t i = 0; i < count; ++i) raw_add(base + uint64_t{words[i]} * 8, delta);
}

}  // namespace

const char* map() {
  const program_layout layout = program();
  const auto room = reinterpret_cast<uintptr_t>(tav_snapshot_room);
  if (!room || !room_size()) return "the program keeps no room for a snapshot";
  const int64_t room_offset = layout.file_offset_of(room, room_size());
  if (room_offset < 0) return "the program's room for the snapshot is not in its file";
  opened file;
  file.fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return "the program file cannot be opened";
  struct stat about{};
  if (::fstat(file.fd, &about) != 0) return "the program file cannot be read";
  // The room's pages past the end of a cut-short file cannot be read.
  const int64_t in_file = static_cast<int64_t>(about.st_size) - room_offset;
  if (in_file < static_cast<int64_t>(sizeof(header))) return "the start snapshot is cut short";
  snapshot_view view{};
  if (const char* failure = read_view(tav_snapshot_room, std::min<uint64_t>(room_size(), static_cast<uint64_t>(in_file)), view))
    return failure;
  const header& h = *view.head;
  if (h.build_id_size != layout.build_id_size || std::memcmp(h.build_id, layout.build_id, h.build_id_size) != 0)
    return "the start snapshot belongs to another build";
  if (layout.data.empty() || h.data_low != layout.data.front().low - layout.base ||
      h.data_high != layout.data.back().high - layout.base || h.image_span != layout.image_span())
    return "the start snapshot belongs to another build";
  reservation place;
  if (!reserve(h.zone_span, place)) return "no address space for the start-up heap";
  if (!place_segments(view, place.low, file.fd, static_cast<uint64_t>(room_offset)))
    return "the start snapshot's pages cannot be mapped";
  const uint64_t zone_delta = place.low - h.zone_base, program_delta = layout.base - h.program_base;
  populate_pages(place.low, view.relocations[zone_to_zone], h.relocation_counts[zone_to_zone]);
  populate_pages(place.low, view.relocations[zone_to_program], h.relocation_counts[zone_to_program]);
  relocate(place.low, view.relocations[zone_to_zone], h.relocation_counts[zone_to_zone], zone_delta);
  relocate(place.low, view.relocations[zone_to_program], h.relocation_counts[zone_to_program], program_delta);
  for (uint32_t i = 0; i < h.segment_count; ++i) {
    const segment& s = view.segments[i];
    if (s.saved && s.protection != (s.protection | PROT_READ | PROT_WRITE))
      ::mprotect(reinterpret_cast<void*>(place.low + s.offset), s.length, s.protection);
  }
  populate_runs(layout.base, view.runs, h.run_count);
  const uint8_t* bytes = view.run_bytes;
  for (uint64_t i = 0; i < h.run_count; ++i) {
    raw_copy(reinterpret_cast<void*>(layout.base + view.runs[i].offset), bytes, view.runs[i].length);
    bytes += view.runs[i].length;
  }
  relocate(layout.base, view.relocations[data_to_zone], h.relocation_counts[data_to_zone], zone_delta);
  relocate(layout.base, view.relocations[data_to_program], h.relocation_counts[data_to_program], program_delta);
  zone_setter::place(place.low, place.length);
  place.length = 0;  // kept
  return nullptr;
}

}  // namespace tav::start_snapshot
