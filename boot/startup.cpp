// Start-up sequence of the tav program: the runtime, the vocabulary, the hand-over to the
// console, the exit.
#include "boot/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
#include "runtime/process_state.hpp"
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
// another image, or asked to start from source, builds it again. Null when it is wanted, else why
// not.
const char* snapshot_unwanted() {
  if (switch_set("TAV_START_FROM_SOURCE")) return "TAV_START_FROM_SOURCE is set";
  if (switch_set("TAV_BOOT_IMAGE")) return "TAV_BOOT_IMAGE names another boot image";
  return nullptr;
}

// TAV_START_REPORT=steps has the start also name the steps it took from this process, in the
// order taken. Read from the environment each time: a flag in the program's data would be
// overwritten by the snapshot's. The list is kept there, not in the heap: a start that makes the
// snapshot lists nothing, so the list stays out of it.
bool listing_steps() {
  const char* report = std::getenv("TAV_START_REPORT");
  return report && std::strcmp(report, "steps") == 0;
}

char steps_taken[512];

void note_step_taken(const char* name) {
  const size_t length = std::strlen(steps_taken);
  std::snprintf(steps_taken + length, sizeof steps_taken - length, "%s%s", length ? ", " : "", name);
}

void take_steps(process_state::step first, process_state::step end) {
  process_state::take(first, end, listing_steps() ? note_step_taken : nullptr);
}

// What the snapshot's start-up took from the process that made it is taken again from this one.
void take_over_snapshot() { take_steps(process_state::step{}, process_state::step::count); }

// A start from source took the first steps before it built anything; the rest need the vocabulary.
void take_steps_needing_vocabulary() {
  take_steps(process_state::first_needing_vocabulary, process_state::step::count);
}

#ifdef TAV_TEST_MODES
// A test build given TAV_SNAPSHOT_PLANT leaves here, as a start-up might, a pointer that no later
// start can follow, for the writer to refuse: into the C heap (heap), the environment on the
// machine stack (environment), or the C library's own data (stream, locale); or one into the
// C library kept in a block of the zone (zone), which only the comparison of two start-ups finds.
const void* volatile planted_pointer = nullptr;

void plant_foreign_pointer(const char* kind, const char* environment_text) {
  if (!kind) return;
  if (std::strcmp(kind, "heap") == 0) planted_pointer = std::malloc(64);
  if (std::strcmp(kind, "environment") == 0) planted_pointer = environment_text;
  if (std::strcmp(kind, "stream") == 0) planted_pointer = stdout;
  if (std::strcmp(kind, "locale") == 0) planted_pointer = std::localeconv();
  if (std::strcmp(kind, "zone") == 0) planted_pointer = new const void*(stdout);
}
#endif

// The file a making writes, made new: an existing file, or a link, is never written through.
struct made_file {
  std::string path;
  int fd = -1;
  bool kept = false;
  ~made_file() {
    if (fd >= 0) ::close(fd);
    if (fd >= 0 && !kept) ::unlink(path.c_str());
  }
};

std::string absolute_path(const char* path) {
  if (path[0] == '/') return path;
  char here[4096];
  return std::string(::getcwd(here, sizeof here) ? here : ".") + "/" + path;
}

// The build makes the snapshot in two runs of the program with no arguments: the first, given
// TAV_WRITE_SNAPSHOT, writes its state to that file; the second, given TAV_WRITE_SNAPSHOT and the
// first's file in TAV_SNAPSHOT_FIRST, compares the two and writes the program with its snapshot.
// Each starts up with an empty environment in the root folder and without its arguments, so
// that none of the build's own values is saved.
int write_snapshot(const char* path) {
  const char* first_path = std::getenv("TAV_SNAPSHOT_FIRST");
  made_file out{absolute_path(path)};
  out.fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (out.fd < 0) {
    std::fprintf(stderr, "tav: no start snapshot: %s cannot be made: %s\n", path, std::strerror(errno));
    return 1;
  }
  int first = -1;
  if (first_path && *first_path && (first = ::open(first_path, O_RDONLY | O_CLOEXEC)) < 0) {
    std::fprintf(stderr, "tav: no start snapshot: %s cannot be read: %s\n", first_path, std::strerror(errno));
    return 1;
  }
#ifdef TAV_TEST_MODES
  const char* plant = std::getenv("TAV_SNAPSHOT_PLANT");
#endif
  ::clearenv();
  if (::chdir("/") != 0) return 1;
  const start_snapshot::data_copy before = start_snapshot::begin_making(first >= 0);
  const system_state_record given = system_state();
  char program_name[] = "tav";
  char* neutral_arguments[] = {program_name, nullptr};
  set_command_line(1, neutral_arguments);
  {
    memory::startup_stress_hold held;
    init_runtime();
    define_vocabulary();
  }
  lexer::forget_cached_names();
  set_command_line(given.argument_count, given.arguments);
#ifdef TAV_TEST_MODES
  plant_foreign_pointer(plant, plant);
#endif
  const char* failure = start_snapshot::write(before, out.fd, first);
  if (first >= 0) ::close(first);
  if (failure) {
    std::fprintf(stderr, "tav: no start snapshot: %s\n", failure);
    return 1;
  }
  out.kept = true;
  return 0;
}

// TAV_START_REPORT=1 has the program say on standard error where this start came from.
void report_start(const char* not_from_snapshot) {
  if (!switch_set("TAV_START_REPORT")) return;
  if (not_from_snapshot)
    std::fprintf(stderr, "tav: started from source: %s\n", not_from_snapshot);
  else
    std::fprintf(stderr, "tav: started from the start snapshot\n");
  if (listing_steps()) std::fprintf(stderr, "tav: taken from this process: %s\n", steps_taken);
}

// The console takes over once every definition is made; the program ends when it returns.
int run(void*) {
  // Only the build writes a snapshot: a program given a script or any other argument never does.
  if (const char* path = std::getenv("TAV_WRITE_SNAPSHOT"); path && *path && system_state().argument_count <= 1)
    return write_snapshot(path);
  {
    memory::startup_stress_hold held;
    const char* not_from_snapshot = snapshot_unwanted();
    if (!not_from_snapshot) not_from_snapshot = start_snapshot::map();
    if (!not_from_snapshot) {
      take_over_snapshot();
    } else {
      init_runtime();
      define_vocabulary();
      take_steps_needing_vocabulary();
    }
    report_start(not_from_snapshot);
  }
  cell* saved = stack::top();
  interpreter::library::call(interpreter::library::entry::launch, nullptr, 0);
  stack::top() = saved;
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
  take_steps(process_state::step{}, process_state::first_needing_vocabulary);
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
  context::collect_at_start(true);
  init_runtime_words();
  init_refinement_values();
  init_ooo_marker();
  system_object::init();
  context::collect_at_start(false);
  ownership::init();
  natives::init();
  simple_io::init();
  parser::init();
  lexer::init();
  interpreter::init();
  // The arguments of the last raised error stay reachable until the catcher has read them.
  collector::add_root_range(last_fired().args, 3);
  collector::add_root(&last_fired().near);
  collector::add_root(&last_fired().where);
  collector::add_root(&last_fired().stack);
  collector::add_root(&last_fired().value);
  // Switched on last, once every root of the start-up is in place.
  collector::set_active(true);
}

int main(int argc, char** argv) {
  finish(platform::start_up(argc, argv, run, nullptr));
}

}  // namespace tav::boot
