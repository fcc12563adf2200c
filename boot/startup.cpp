// Start-up sequence of the tav program: the runtime, the vocabulary, the hand-over to the
// console, the exit.
#include "boot/startup.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot/gui_startup.hpp"
#include "boot/system_object.hpp"
#include "boot/vocabulary.hpp"
#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/symbol.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/library_calls.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/parse.hpp"
#include "io/simple_io.hpp"
#include "runtime/collector.hpp"
#include "runtime/console_out.hpp"
#include "runtime/errors.hpp"
#include "runtime/externals.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"
#include "runtime/platform.hpp"
#include "runtime/random.hpp"
#include "runtime/start_snapshot.hpp"
#include "runtime/throw.hpp"

namespace tav::boot {
namespace {

bool switch_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

// The snapshot holds the state of a start-up from the built-in boot image; a test build given
// another image, or asked to start from source, builds it again.
bool snapshot_wanted() {
  return !switch_set("TAV_START_FROM_SOURCE") && !switch_set("TAV_BOOT_IMAGE") && !switch_set("TAV_WRITE_SNAPSHOT");
}

// What the snapshot's start-up took from the process that made it is taken again from this one.
void take_over_snapshot() {
  memory::read_test_modes();
  collector::read_test_modes();
  hashtable::read_test_mode();
  interpreter::read_test_modes();
  platform::init();
  system_object::refresh_process_fields();
  if (gui::process_taken_over) gui::process_taken_over();
}

#ifdef TAV_TEST_MODES
// A test build given TAV_SNAPSHOT_PLANT leaves here, as a start-up might, a pointer that no later
// start can follow, for the writer to refuse: into the C heap (heap), the environment on the
// machine stack (environment), or the C library's own data (stream, locale).
const void* volatile planted_pointer = nullptr;

void plant_foreign_pointer() {
  const char* kind = std::getenv("TAV_SNAPSHOT_PLANT");
  if (!kind) return;
  if (std::strcmp(kind, "heap") == 0) planted_pointer = std::malloc(64);
  if (std::strcmp(kind, "environment") == 0) planted_pointer = std::getenv("TAV_SNAPSHOT_PLANT");
  if (std::strcmp(kind, "stream") == 0) planted_pointer = stdout;
  if (std::strcmp(kind, "locale") == 0) planted_pointer = std::localeconv();
}
#endif

// A build step runs the program with TAV_WRITE_SNAPSHOT naming the file to make: the program
// with the state of a finished start-up appended.
int write_snapshot(const char* path) {
  const start_snapshot::data_copy before = start_snapshot::begin_making();
  {
    memory::startup_stress_hold held;
    init_runtime();
    define_vocabulary();
  }
  lexer::forget_cached_names();
#ifdef TAV_TEST_MODES
  plant_foreign_pointer();
#endif
  if (const char* failure = start_snapshot::write(before, path)) {
    std::fprintf(stderr, "tav: no start snapshot: %s\n", failure);
    return 1;
  }
  return 0;
}

// The console takes over once every definition is made; the program ends when it returns.
int run(void*) {
  if (const char* path = std::getenv("TAV_WRITE_SNAPSHOT"); path && *path) return write_snapshot(path);
  {
    memory::startup_stress_hold held;
    if (snapshot_wanted() && start_snapshot::map()) {
      take_over_snapshot();
    } else {
      init_runtime();
      define_vocabulary();
    }
  }
  cell* saved = stack::top;
  interpreter::library::call(interpreter::library::entry::launch, nullptr, 0);
  stack::top = saved;
  return 0;
}

// Every tracked heap block is freed and the output flushed on the way out.
[[noreturn]] void finish(int status) {
  platform::restore_terminal();
  console_out::flush();
  if (status == 0) runtime_error(fatal::none, nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  heap_free_all();
  platform::end_process(status);
}

}  // namespace

void init_runtime() {
  platform::init();
  rng::init();  // fixes the string-hash seed before the first table exists
  memory::init();
  externals::init();
  collector::init();
  hashtable::init();
  datatype::register_all();
  actions::init();
  stack::init();
  symbol::init_table();
  context::init_global();
  datatype::make_words();
  context::collecting_at_start = true;
  init_runtime_words();
  init_refinement_values();
  init_ooo_marker();
  system_object::init();
  context::collecting_at_start = false;
  ownership::init();
  natives::init();
  simple_io::init();
  parser::init();
  lexer::init();
  interpreter::init();
  // The arguments of the last raised error stay reachable until the catcher has read them.
  collector::add_root_range(last_fired.args, 3);
  collector::add_root(&last_fired.near);
  collector::add_root(&last_fired.where);
  collector::add_root(&last_fired.stack);
  collector::add_root(&last_fired.value);
  // Switched on last, once every root of the start-up is in place.
  collector::set_active(true);
}

int main(int argc, char** argv) {
  finish(platform::start_up(argc, argv, run, nullptr));
}

}  // namespace tav::boot
