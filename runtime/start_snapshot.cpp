// Start snapshot: the zone that start-up allocates from while a snapshot is made, the writing of
// the snapshot behind the program file, and its mapping at a start.
#include "runtime/start_snapshot.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/heap.hpp"

namespace tav::start_snapshot {

bool making = false;

namespace {

// The program's data is read and written whole, the gaps that AddressSanitizer keeps between
// globals included, through these loads and stores, which it does not check.
#define TAV_RAW_MEMORY __attribute__((no_sanitize("address")))

TAV_RAW_MEMORY uint64_t raw_word(uintptr_t at) { return *reinterpret_cast<const volatile uint64_t*>(at); }

TAV_RAW_MEMORY void raw_copy(void* to, const void* from, size_t size) {
#ifdef __SANITIZE_ADDRESS__
  auto* target = static_cast<volatile uint8_t*>(to);
  auto* source = static_cast<const volatile uint8_t*>(from);
  for (size_t i = 0; i < size; ++i) target[i] = source[i];
#else
  std::memcpy(to, from, size);
#endif
}

constexpr char trailer_magic[8] = {'T', 'A', 'V', 'S', 'N', 'A', 'P', '1'};
constexpr size_t page = 4096;
constexpr size_t bytes_chunk = size_t{1} << 20;
constexpr size_t own_pages_from = size_t{256} << 10;
constexpr size_t build_id_room = 64;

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

// The program's own loaded segments, its writable data (without the part made read-only after
// relocation), the address it was loaded at and its build id.
struct program_layout {
  std::vector<range> image;
  std::vector<range> data;
  uintptr_t base;
  uint8_t build_id[build_id_room];
  uint32_t build_id_size;
};

struct trailer {
  char magic[8];
  uint64_t header_offset;
};

struct header {
  char magic[8];
  uint8_t build_id[build_id_room];
  uint32_t build_id_size;
  uint32_t segment_count;
  uint64_t run_count;
  uint64_t data_low;  // the program's writable data, which the runs must fall in
  uint64_t data_high;
  uint64_t tables_size;  // segments, runs and the runs' bytes, after the header
};

// A zone mapping: `saved` bytes from `file_offset` of the program file, then zeros to `length`.
struct segment {
  uint64_t address;
  uint64_t length;
  uint64_t saved;
  uint64_t file_offset;
  int32_t protection;
  int32_t unused;
};

// Changed program data: `length` bytes at `address`; the bytes follow the run table.
struct run {
  uint64_t address;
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

  // Whether `address` lies in the profiling counts of an instrumented build. The counts, and the
  // value lists hung from them, are each process's own: the writer's would point into its C heap.
  bool profile_counts_p(uintptr_t address) const {
    const ElfW(Sym)* s = holder(address);
    return s && std::strncmp(names_.data() + s->st_name, "__gcov", 6) == 0;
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
    for (uintptr_t at = r.address; at < r.address + r.length; at += 8) {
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
      if (before_word == raw_word(at) || symbols.profile_counts_p(at)) continue;
      if (!runs.empty() && runs.back().address + runs.back().length == at)
        runs.back().length += 8;
      else
        runs.push_back({at, 8});
    }
  }
  return runs;
}

struct output {
  int fd;
  uint64_t written;
  bool failed;

  void put(const void* data, size_t size) {
    auto* at = static_cast<const uint8_t*>(data);
    while (size && !failed) {
      const ssize_t n = ::write(fd, at, size);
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

// The program file without a snapshot it may carry already.
uint64_t program_length(int fd) {
  struct stat about{};
  if (::fstat(fd, &about) != 0) return 0;
  const auto size = static_cast<uint64_t>(about.st_size);
  trailer t{};
  if (size >= sizeof t && ::pread(fd, &t, sizeof t, static_cast<off_t>(size - sizeof t)) == sizeof t &&
      std::memcmp(t.magic, trailer_magic, sizeof t.magic) == 0 && t.header_offset < size)
    return t.header_offset;
  return size;
}

void copy_program(int from, uint64_t length, output& out) {
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (uint64_t at = 0; at < length && !out.failed;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - at));
    const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(at));
    if (n <= 0) {
      out.failed = true;
      return;
    }
    out.put(buffer.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
}

std::vector<uint64_t> tracked_heap_sums() {
  std::vector<uint64_t> sums;
  for (heap_block* block = tracked_heap.head; block; block = block->next) {
    uint64_t sum = 0xcbf29ce484222325u ^ block->size;
    auto* at = reinterpret_cast<const uint8_t*>(block + 1);
    for (uint32_t i = 0; i < block->size; ++i) sum = (sum ^ at[i]) * 0x100000001b3u;
    sums.push_back(sum);
  }
  return sums;
}

}  // namespace

void* zone_pages(size_t size, int protection) {
  size = round_page(size);
  if (pages_used + size > zone_size) return nullptr;
  void* wanted = reinterpret_cast<void*>(zone_base + pages_used);
  void* got = ::mmap(wanted, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (got != wanted) return nullptr;
  pages_used += size;
  return got;
}

void* zone_bytes(size_t size) {
  size = (size + 15) & ~size_t{15};
  if (size >= own_pages_from) return zone_pages(size, PROT_READ | PROT_WRITE);
  if (static_cast<size_t>(chunk_end - chunk_next) < size) {
    chunk_next = static_cast<uint8_t*>(zone_pages(bytes_chunk, PROT_READ | PROT_WRITE));
    if (!chunk_next) return nullptr;
    chunk_end = chunk_next + bytes_chunk;
  }
  void* taken = chunk_next;
  chunk_next += size;
  return taken;
}

data_copy begin_making() {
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
  making = true;
  return copy;
}

const char* write(const data_copy& before, const char* path) {
  making = false;
  if (!before.bytes) return "the program's data could not be copied";
  // Blocks made since are taken from the zone and stay off the list.
  if (tracked_heap_sums() != before.heap_sums) return "start-up changed a heap block made before it";
  const program_layout layout = program();
  const symbol_table symbols(layout.base);
  const std::vector<run> runs = changed_runs(before, layout, symbols);
  if (!layout.build_id_size) return "the program has no build id";
  if (layout.data.empty()) return "the program has no writable data";
  if (const char* report = foreign_pointer_report(runs, layout, symbols)) return report;
  std::vector<mapping> zone;
  const std::vector<mapping> mappings = process_mappings();
  for (const mapping& m : mappings)
    if (in_zone(reinterpret_cast<void*>(m.place.low))) zone.push_back(m);
  std::vector<segment> segments;
  for (const mapping& m : zone) segments.push_back({m.place.low, m.place.high - m.place.low, saved_length(m), 0, m.protection, 0});

  const int from = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (from < 0) return "the program file cannot be read";
  output out{::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755), 0, false};
  if (out.fd < 0) {
    ::close(from);
    return "the snapshot's file cannot be made";
  }
  copy_program(from, program_length(from), out);
  ::close(from);
  out.pad_to_page();
  const uint64_t header_offset = out.written;

  uint64_t run_bytes = 0;
  for (const run& r : runs) run_bytes += r.length;
  const uint64_t tables_size = segments.size() * sizeof(segment) + runs.size() * sizeof(run) + run_bytes;
  uint64_t data_offset = round_page(header_offset + sizeof(header) + tables_size);
  for (segment& s : segments) {
    s.file_offset = data_offset;
    data_offset += round_page(s.saved);
  }
  header h{};
  std::memcpy(h.magic, trailer_magic, sizeof h.magic);
  std::memcpy(h.build_id, layout.build_id, layout.build_id_size);
  h.build_id_size = layout.build_id_size;
  h.segment_count = static_cast<uint32_t>(segments.size());
  h.run_count = runs.size();
  h.data_low = layout.data.front().low;
  h.data_high = layout.data.back().high;
  h.tables_size = tables_size;
  out.put(&h, sizeof h);
  out.put(segments.data(), segments.size() * sizeof(segment));
  out.put(runs.data(), runs.size() * sizeof(run));
  for (const run& r : runs) {
    std::vector<uint8_t> bytes(r.length);
    raw_copy(bytes.data(), reinterpret_cast<const void*>(r.address), r.length);
    out.put(bytes.data(), bytes.size());
  }
  for (const segment& s : segments) {
    out.pad_to_page();
    out.put(reinterpret_cast<const void*>(s.address), s.saved);
  }
  out.pad_to_page();
  const trailer t{{'T', 'A', 'V', 'S', 'N', 'A', 'P', '1'}, header_offset};
  out.put(&t, sizeof t);
  const bool failed = out.failed || ::close(out.fd) != 0;
  return failed ? "the snapshot could not be written" : nullptr;
}

// ---- Mapping --------------------------------------------------------------------------------------

namespace {

struct mapped_tables {
  void* start = MAP_FAILED;
  size_t length = 0;
  ~mapped_tables() {
    if (start != MAP_FAILED) ::munmap(start, length);
  }
};

bool header_fits(const header& h, const program_layout& layout) {
  return std::memcmp(h.magic, trailer_magic, sizeof h.magic) == 0 && layout.build_id_size &&
         h.build_id_size == layout.build_id_size && std::memcmp(h.build_id, layout.build_id, h.build_id_size) == 0 &&
         !layout.data.empty() && h.data_low == layout.data.front().low && h.data_high == layout.data.back().high;
}

// The pages the changed data words go to, made writable copies in one call for each stretch of
// them rather than one fault a page.
void populate_pages(const run* runs, uint64_t count) {
  uintptr_t low = 0, high = 0;
  for (uint64_t i = 0; i <= count; ++i) {
    const uintptr_t first = i < count ? runs[i].address & ~(page - 1) : 0;
    if (i < count && high && first <= high) {
      high = round_page(runs[i].address + runs[i].length);
      continue;
    }
    if (high) ::madvise(reinterpret_cast<void*>(low), high - low, MADV_POPULATE_WRITE);
    if (i < count) low = first, high = round_page(runs[i].address + runs[i].length);
  }
}

// Every segment is placed, or none: a place already taken leaves the process as it was.
bool place_segments(const segment* segments, uint32_t count, int fd) {
  uint32_t placed = 0;
  bool failed = false;
  for (; placed < count && !failed; ++placed) {
    const segment& s = segments[placed];
    void* wanted = reinterpret_cast<void*>(s.address);
    const bool whole = s.saved == s.length;
    void* got = whole ? ::mmap(wanted, s.length, s.protection, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd,
                               static_cast<off_t>(s.file_offset))
                      : ::mmap(wanted, s.length, s.protection,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != wanted) {
      if (got != MAP_FAILED) ::munmap(got, s.length);
      break;
    }
    if (!whole && s.saved)
      failed = ::mmap(wanted, s.saved, s.protection, MAP_PRIVATE | MAP_FIXED, fd, static_cast<off_t>(s.file_offset)) !=
               wanted;
  }
  if (placed == count && !failed) return true;
  for (uint32_t j = 0; j < placed; ++j) ::munmap(reinterpret_cast<void*>(segments[j].address), segments[j].length);
  return false;
}

}  // namespace

bool map() {
  opened file;
  file.fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return false;
  struct stat about{};
  if (::fstat(file.fd, &about) != 0 || static_cast<uint64_t>(about.st_size) < sizeof(trailer)) return false;
  const auto size = static_cast<uint64_t>(about.st_size);
  trailer t{};
  if (::pread(file.fd, &t, sizeof t, static_cast<off_t>(size - sizeof t)) != sizeof t) return false;
  if (std::memcmp(t.magic, trailer_magic, sizeof t.magic) != 0 || t.header_offset % page || t.header_offset >= size)
    return false;
  header h{};
  if (::pread(file.fd, &h, sizeof h, static_cast<off_t>(t.header_offset)) != sizeof h) return false;
  const program_layout layout = program();
  if (!header_fits(h, layout) || h.tables_size > size - t.header_offset - sizeof h) return false;

  mapped_tables tables;
  tables.length = sizeof h + h.tables_size;
  tables.start = ::mmap(nullptr, tables.length, PROT_READ, MAP_PRIVATE, file.fd, static_cast<off_t>(t.header_offset));
  if (tables.start == MAP_FAILED) return false;
  auto* segments = reinterpret_cast<const segment*>(static_cast<const uint8_t*>(tables.start) + sizeof h);
  auto* runs = reinterpret_cast<const run*>(segments + h.segment_count);
  const uint64_t tables_needed = h.segment_count * sizeof(segment) + h.run_count * sizeof(run);
  if (tables_needed > h.tables_size) return false;
  uint64_t run_bytes = 0;
  for (uint64_t i = 0; i < h.run_count; ++i) {
    if (runs[i].address < h.data_low || runs[i].address + runs[i].length > h.data_high) return false;
    run_bytes += runs[i].length;
  }
  if (tables_needed + run_bytes != h.tables_size) return false;
  for (uint32_t i = 0; i < h.segment_count; ++i) {
    const segment& s = segments[i];
    if (!in_zone(reinterpret_cast<void*>(s.address)) || s.saved > s.length || s.file_offset % page ||
        s.file_offset + s.saved > size)
      return false;
  }
  if (!place_segments(segments, h.segment_count, file.fd)) return false;
  populate_pages(runs, h.run_count);
  auto* bytes = reinterpret_cast<const uint8_t*>(runs + h.run_count);
  for (uint64_t i = 0; i < h.run_count; ++i) {
    raw_copy(reinterpret_cast<void*>(runs[i].address), bytes, runs[i].length);
    bytes += runs[i].length;
  }
  return true;
}

}  // namespace tav::start_snapshot
