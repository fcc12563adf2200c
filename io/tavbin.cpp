// TAVBIN container: the stream header, the compressed payload, the reader entry in codec and
// boot mode and the boot-image load.
#include "io/tavbin.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "datatypes/context.hpp"
#include "datatypes/series.hpp"
#include "datatypes/values.hpp"
#include "io/tavbin_internal.hpp"
#include "runtime/collector.hpp"
#include "runtime/console_out.hpp"
#include "runtime/decompress.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/throw.hpp"

namespace tav::tavbin {
namespace {

// The boot image is made and checked when the program is built: a fault in it is the
// program's, reported as a failed assertion after its line.
[[noreturn, gnu::cold]] void boot_fault(const char* line) {
  print_line(line);
  runtime_error(fatal::assertion_failed);
}

[[noreturn, gnu::cold]] void refuse(bool codec, const char* line, const cell* argument) {
  if (!codec) boot_fault(line);
  fire(error_id::script_invalid_data, argument ? *argument : none::value);
}

struct decompressed_free {
  void operator()(uint8_t* buffer) const { compressor::free_buffer(buffer); }
};

class collector_held {
 public:
  collector_held() : was_(collector::active_p()) { collector::set_active(false); }
  ~collector_held() { collector::set_active(was_); }
  collector_held(const collector_held&) = delete;
  collector_held& operator=(const collector_held&) = delete;

 private:
  bool was_;
};

}  // namespace

cell* decode(const uint8_t* data, size_t length, cell& destination_given, bool codec, const cell* argument) {
  const cell destination = destination_given;
  if (length < header_size || std::memcmp(data, magic, sizeof magic) != 0)
    refuse(codec, "Error: Not a Tavbin file!", argument);
  const uint8_t flags = data[7];
  const uint8_t* payload = data + header_size;
  const uint8_t* end = data + length;
  std::unique_ptr<uint8_t, decompressed_free> unpacked;
  if (flags & flag::compressed) {
    uint32_t size = 0;
    unpacked.reset(decompress(payload, length - header_size, &size));
    if (!unpacked) refuse(codec, "Error: Tavbin compressed data corrupted!", argument);
    payload = unpacked.get();
    end = payload + size;
  }
  const uint32_t base_count = series::buffer(destination)->count();
  const bool fixed = (flags & flag::compact) == 0;
  // The fixed layout's root count and records size are one word each.
  if (fixed && end - payload < 8) fire(error_id::script_invalid_data, argument ? *argument : none::value);
  TavbinReader reader(payload, header_size, codec, fixed, base_count);
  reader.decode_records(payload, end, destination, (flags & flag::symbols) != 0);
  return series::buffer(destination)->cells() + base_count;
}

cell* boot_load(const uint8_t* data, size_t length) {
  collector_held held;
  cell root = context::root();
  return decode(data, length, root, false);
}

}  // namespace tav::tavbin
