// Datatype registry: the type-name table, the action table with one row of handlers per
// type id, and the registration through which every datatype module installs its row.
#pragma once
#include <cstdint>

#include "datatypes/action_list.hpp"
#include "datatypes/types.hpp"
#include "runtime/cell.hpp"

namespace tav {

// What a row names for an action the type refuses although its parent has a handler for it.
struct unsupported_t {};
inline constexpr unsupported_t unsupported{};

namespace datatype {

// One word of a registration buffer: a type id, a name pointer, or a handler entry
// (a handler pointer, 0 unsupported, -1 inherit).
using registration_word = intptr_t;
inline constexpr registration_word inherit_entry = -1;
inline constexpr uint32_t registration_header = 3;  // type id, parent id, name
inline constexpr uint32_t registration_words = registration_header + action_count;

// Row of the action table: slot k (1-based) of type t is at t * row_stride + k - 1. The rows are
// as long as the actions need and no longer: every start writes the whole table, and its pages
// are each process's own.
inline constexpr uint32_t row_stride = 64;
static_assert(row_stride >= action_count);

struct type_name_entry {
  const char* name;  // with its "!"
  uint32_t length;   // without the "!"
  cell word;         // the global word of the name (with its "!"), unset until words exist
};

void register_buffer(uint32_t word_count, const registration_word* buffer);
void make_words();

// The type names and the action rows: every action dispatch reads them, only registration
// writes them.
class tables {
 public:
  static const type_name_entry& name(uint32_t type) { return names_[type]; }
  static erased_handler handler(uint32_t type, uint32_t slot) { return handlers_[type * row_stride + slot - 1]; }
  static uint32_t max_type_id() { return max_type_id_; }

 private:
  friend void register_buffer(uint32_t word_count, const registration_word* buffer);
  friend void make_words();
  friend struct tables_under_test;  // a test registers a type late and puts the tables back
  static inline constinit type_name_entry names_[type_table_size]{};
  static inline constinit erased_handler handlers_[type_table_size * row_stride]{};
  static inline constinit uint32_t max_type_id_ = 0;
};

inline const type_name_entry& type_name(uint32_t type) { return tables::name(type); }
// The handler of action slot `slot` (1-based) of `type`, null when it has none.
inline erased_handler handler_at(uint32_t type, uint32_t slot) { return tables::handler(type, slot); }
inline uint32_t max_type_id() { return tables::max_type_id(); }

namespace detail {
template <class>
inline constexpr bool signature_mismatch = false;
}  // namespace detail

// One slot of a row: a handler of the slot's signature, `unsupported`, or left out to take the
// parent's handler (none for a type without a parent).
template <action_slot Slot>
struct action_entry {
  registration_word value = inherit_entry;

  constexpr action_entry() = default;
  constexpr action_entry(unsupported_t) : value(0) {}
  action_entry(handler_pointer<Slot> handler) : value(reinterpret_cast<registration_word>(handler)) {}
  template <class Other>
  action_entry(Other) {
    static_assert(detail::signature_mismatch<Other>, "a handler's signature must be the one of its action slot");
  }
};

// A type's handlers by action name, in slot order: `actions_row{.make = &make, .mold = &mold}`.
struct actions_row {
#define TAV_ROW_MEMBER(slot, name, word, first, dispatch, signature) action_entry<action_slot::name> name{};
  TAV_ACTIONS(TAV_ROW_MEMBER)
#undef TAV_ROW_MEMBER
};

// The row's entries in slot order, as a registration buffer holds them after its header.
void write_entries(const actions_row& row, registration_word* entries);

// Installs one type from a registration buffer of `word_count` words: type id, parent id,
// name, then the handler entries. A count other than 3 + 62 prints the datatype error and
// ends the process as a failed assertion. Inheritance copies the parent's handler as it is now.
void register_buffer(uint32_t word_count, const registration_word* buffer);
// The same from a checked row; the name and parent come from the type table.
void register_type(uint8_t id, const actions_row& row);

// Interns the names of types 1..max_type_id as words (once the symbol table exists; later
// registrations intern their own name).
void make_words();

// Writes a datatype! naming the type into the cell.
void make_at(cell& target, uint8_t id);
// The type id a datatype! names.
inline uint8_t id_of(const cell& datatype) { return static_cast<uint8_t>(datatype.payload1); }
inline void set_id(cell& datatype, uint8_t id) { datatype.payload1 = id; }
cell* make_in(cell& block, uint8_t id);

// Every datatype module's registration, parents before children.
void register_all();

// event!, the last datatype, belongs to the GUI backend: the backend installs its registration
// here before start-up, which runs it when it defines the GUI layer. Null without a backend.
inline void (*last_type_registration)() = nullptr;

// The datatype! handlers.
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
int32_t compare(cell* value1, cell* value2, int32_t op);
void init();

}  // namespace datatype

}  // namespace tav
