// Process start-up: the runtime thread with its large stack, fault signals mapped to the
// numbered runtime errors, and the command line as UTF-8 arguments.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "runtime/console_out.hpp"
#include "runtime/heap.hpp"
#include "runtime/platform.hpp"
#include "runtime/throw.hpp"

namespace tav {

namespace {
system_state_record process_record{0, nullptr, 0};
}  // namespace

const system_state_record& system_state() { return process_record; }

void set_command_line(int argument_count, char** arguments) {
  process_record.argument_count = argument_count;
  process_record.arguments = arguments;
}

namespace platform {
namespace {

constexpr size_t runtime_stack_size = size_t{512} << 20;  // reserved, committed as touched
constexpr size_t minimum_stack_size = size_t{16} << 20;
constexpr size_t guard_size = size_t{1} << 20;
constexpr size_t signal_stack_size = size_t{256} << 10;

stack_bounds bounds{};
pthread_t runtime_thread{};
void (*terminal_restorer)() = nullptr;
volatile sig_atomic_t interrupt_asks = 0;

struct thread_start {
  int (*body)(void*);
  void* context;
  int status;
};

uint32_t fpe_number(int code) {
  switch (code) {
    case FPE_INTDIV: return fatal::integer_divide_by_zero;
    case FPE_INTOVF: return fatal::integer_overflow;
    case FPE_FLTDIV: return fatal::float_divide_by_zero;
    case FPE_FLTOVF: return fatal::float_overflow;
    case FPE_FLTUND: return fatal::float_underflow;
    case FPE_FLTRES: return fatal::float_inexact_result;
    case FPE_FLTINV: return fatal::float_invalid_operation;
    case FPE_FLTSUB: return fatal::bounds_exceeded;
    default: return fatal::fpu_error;
  }
}

uint32_t ill_number(int code) {
  switch (code) {
    case ILL_ILLOPC: return fatal::illegal_instruction;
    case ILL_ILLOPN: return fatal::illegal_operand;
    case ILL_ILLADR: return fatal::illegal_addressing_mode;
    case ILL_ILLTRP: return fatal::illegal_trap;
    case ILL_PRVOPC: return fatal::privileged_instruction;
    case ILL_PRVREG: return fatal::privileged_register;
    case ILL_COPROC: return fatal::coprocessor_error;
    case ILL_BADSTK: return fatal::stack_overflow;
    default: return fatal::unknown_error;
  }
}

uint32_t bus_number(int code) {
  switch (code) {
    case BUS_ADRALN: return fatal::invalid_alignment;
    case BUS_ADRERR: return fatal::no_physical_address;
    case BUS_OBJERR: return fatal::object_hardware_error;
#ifdef BUS_MCEERR_AR
    case BUS_MCEERR_AR: return fatal::memory_error_action_required;
    case BUS_MCEERR_AO: return fatal::memory_error_action_optional;
#endif
    default: return fatal::bus_error;
  }
}

bool in_guard_zone(const void* address) {
  auto* a = static_cast<const char*>(address);
  return bounds.guard_low && a >= bounds.guard_low && a < bounds.guard_high;
}

uint32_t signal_number(int signal, const siginfo_t* info) {
  switch (signal) {
    case SIGFPE: return fpe_number(info->si_code);
    case SIGILL: return ill_number(info->si_code);
    case SIGSEGV: return in_guard_zone(info->si_addr) ? fatal::stack_overflow : fatal::segmentation_fault;
    case SIGBUS: return bus_number(info->si_code);
    case SIGTRAP: return info->si_code == TRAP_TRACE ? fatal::single_step : fatal::breakpoint;
    default: return fatal::unknown_error;
  }
}

const void* fault_address(void* context) {
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
  return nullptr;
#endif
}

TAV_SIGNAL_SAFE void on_fault(int signal, siginfo_t* info, void* context) {
  runtime_error(signal_number(signal, info), fault_address(context));
}

// A script ends at once, as the shell expects of an interrupted job. The interactive console is
// asked instead, so that it can save its settings; a second Ctrl-C before it has answered ends it
// at once too.
TAV_SIGNAL_SAFE void on_interrupt(int) {
  if (ask_interrupt()) return;
  restore_terminal();
  end_process(interrupt_asks ? 0 : interrupted_script_status);
}

// The handlers run on this stack, so it is never memory that their way out frees: it comes from
// the system, not the tracked heap, and the process's end gives it back.
void install_alternate_stack() {
  stack_t alternate{};
  alternate.ss_sp = try_allocate_pages(signal_stack_size);
  if (!alternate.ss_sp) return;
  alternate.ss_size = signal_stack_size;
  ::sigaltstack(&alternate, nullptr);
}

void remove_alternate_stack() {
  stack_t disable{}, old{};
  disable.ss_flags = SS_DISABLE;
  if (::sigaltstack(&disable, &old) == 0 && old.ss_sp) free_pages(old.ss_sp, old.ss_size);
}

// A signal ignored when the program started stays ignored, as a background job expects.
bool ignored_at_start(int signal) {
  struct sigaction current{};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void install_handlers() {
  struct sigaction action{};
  action.sa_sigaction = on_fault;
  // Not deferred: a fault inside the report itself must reach the handler again rather
  // than have the kernel end the process without a status of ours.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGTRAP}) ::sigaction(signal, &action, nullptr);

  struct sigaction interrupt{};
  interrupt.sa_handler = on_interrupt;
  interrupt.sa_flags = SA_ONSTACK;
  sigemptyset(&interrupt.sa_mask);
  if (!ignored_at_start(SIGINT)) ::sigaction(SIGINT, &interrupt, nullptr);

  ::signal(SIGPIPE, SIG_IGN);
}

// Linux hands the program its arguments as bytes, which are UTF-8 on every supported
// locale; they are copied into the tracked heap so that they live as long as the runtime.
void build_arguments(int argc, char** argv) {
  auto** vector = static_cast<char**>(heap_alloc(sizeof(char*) * static_cast<size_t>(argc + 1)));
  for (int i = 0; i < argc; ++i) {
    size_t size = std::strlen(argv[i]) + 1;
    vector[i] = static_cast<char*>(heap_alloc(size));
    std::memcpy(vector[i], argv[i], size);
  }
  vector[argc] = nullptr;
  set_command_line(argc, vector);
}

// A standard descriptor the parent closed is held on /dev/null so that no file the script
// opens takes its number. Standard output is held read-only: printing still fails, and the
// failure is reported, instead of landing in the script's file or vanishing.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == 1 ? O_RDONLY : O_RDWR);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

void* run_runtime_thread(void* raw) {
  auto* start = static_cast<thread_start*>(raw);
  install_alternate_stack();
  start->status = run_with_top_level_catch(start->body, start->context);
  remove_alternate_stack();
  return nullptr;
}

}  // namespace

const stack_bounds& runtime_stack() { return bounds; }

bool on_runtime_thread() { return bounds.low && pthread_equal(pthread_self(), runtime_thread); }

void ask_on_interrupt() { interrupt_asks = 1; }

TAV_SIGNAL_SAFE bool ask_interrupt() {
  if (!interrupt_asks || signal_requests::interrupt_) return false;
  signal_requests::interrupt_ = 1;
  return true;
}

void clear_interrupt() { signal_requests::interrupt_ = 0; }

TAV_SIGNAL_SAFE bool ask_hangup() {
  if (!interrupt_asks || signal_requests::hangup_) return false;
  signal_requests::hangup_ = 1;
  signal_requests::interrupt_ = 1;
  return true;
}

TAV_SIGNAL_SAFE bool on_signal_stack() {
  stack_t current{};
  return ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0;
}

void set_terminal_restorer(void (*hook)()) { terminal_restorer = hook; }

TAV_SIGNAL_SAFE void restore_terminal() {
  if (terminal_restorer) terminal_restorer();
  console_out::release_held_at_exit();
}

ending_signals_held::ending_signals_held() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

ending_signals_held::~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int start_up(int argc, char** argv, int (*body)(void*), void* context) {
  // Every thread allocates from the one arena. glibc gives a new thread an arena of its own, a
  // 64 MB reservation that, under an address-space limit, takes what the heap needs whenever the
  // kernel happens to place it on a 64 MB boundary.
  mallopt(M_ARENA_MAX, 1);
  build_arguments(argc, argv);
  hold_standard_descriptors();
  install_handlers();
  install_alternate_stack();

  // The stack is reserved, not committed: pages arrive as the runtime touches them. The
  // lowest megabyte stays inaccessible so that runaway recursion faults in a known zone.
  // Under an address-space limit (ulimit -v) a smaller stack is taken rather than none.
  size_t stack_size = std::clamp(reservation_bound(), minimum_stack_size, runtime_stack_size), total = 0;
  void* region = MAP_FAILED;
  for (; region == MAP_FAILED && stack_size >= minimum_stack_size; stack_size /= 2) {
    total = stack_size + guard_size;
    region = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
  }
  if (region == MAP_FAILED) runtime_error(fatal::out_of_memory);
  ::mprotect(region, guard_size, PROT_NONE);
  char* low = static_cast<char*>(region);
  bounds = {low + guard_size, low + total, low, low + guard_size};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, bounds.low, total - guard_size);
  thread_start start{body, context, 0};
  if (pthread_create(&runtime_thread, &attributes, run_runtime_thread, &start) != 0) runtime_error(fatal::out_of_memory);
  pthread_attr_destroy(&attributes);
  // The signals a terminal sends go to the runtime thread, which handles them between its own
  // reads: a window change is seen before the key that follows it.
  sigset_t terminal_signals, old_mask;
  sigemptyset(&terminal_signals);
  for (int signal : {SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&terminal_signals, signal);
  pthread_sigmask(SIG_BLOCK, &terminal_signals, &old_mask);
  pthread_join(runtime_thread, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  bounds = {};
  return start.status;
}

}  // namespace platform
}  // namespace tav
