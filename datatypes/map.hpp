// map!: an associative table of key/value pairs kept in insertion order in a block, with the
// keys indexed by a hash table of the map kind.
//
// A map cell holds the head index (0), the node of the key/value block and the node of its
// table. A pair whose value cell has a header of 0 is deleted: its key stays indexed so that
// putting the key again revives the same pair in its first place.
#pragma once
#include <cstdint>

#include "datatypes/action_list.hpp"
#include "datatypes/actions.hpp"
#include "datatypes/values.hpp"
#include "runtime/cell.hpp"
#include "runtime/hashtable.hpp"

namespace tav::map {

// The map cell's key/value block and its table.
inline node_id block_of(const cell& map) { return map.payload2; }
inline node_id table_of(const cell& map) { return map.payload3; }
// The datatypes a key may have (what a `#[...]` literal accepts).
bool valid_key_type_p(uint8_t type);
// Live keys.
uint32_t key_count(const cell& map);
// Turns the cell into a map over `block` (0: a new block of `size` cells), indexing the pairs
// already in it; a key met again keeps the later value in the first pair.
void make_at(cell& target, node_id block, uint32_t size);
// Adds or updates the pairs of a block of even length (from its index); keys compared
// case-sensitively with `case_sensitive`. Answers the map.
cell* extend(cell* map, const cell& pairs, bool case_sensitive);
// The foreach step: from the map's index, deleted pairs are passed (the index moves by 2 for
// each) and the words take the next key and value, a set-word! key given as word!. Answers
// whether a pair was there.
bool set_many(const cell& words, cell& map, int32_t count);

cell* make(cell* prototype, cell* spec, int32_t type);
cell* reflect(cell* value, int32_t field);
cell* to(cell* prototype, cell* spec, int32_t type);
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell* container, cell* previous,
                int32_t index, path_step_options options);
int32_t compare(cell* value1, cell* value2, int32_t op);
cell* clear(cell* series);
cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types);
cell* find(cell* series, cell* value, const find_options& options);
int32_t length_p(cell* series);
cell* put(cell* series, cell* key, cell* value, bool case_sensitive);
cell* remove(cell* series, cell* part, cell* key);
cell* select(cell* series, cell* value, const find_options& options);
// put without /case for a caller that must not raise: a key found takes the value (a removed
// pair revived); a new key of a type put stores without raising is added, what it allocates
// made before anything changes, when `may_allocate`. False, with nothing changed, otherwise or
// when that allocation fails.
bool put_quietly(const cell& map, const cell& key, const cell& value, bool may_allocate);
// The value under a key (a cell of the map's block), or the none value: select's lookup.
const cell* select_key(const cell& map, const cell& key, bool case_sensitive, bool same);
// select_key without /case or /same, inline for the callers that look up most.
inline const cell* select_equal_key(const cell& map, const cell& key) {
  const cell* found = hashtable::find_map(table_of(map), key, actions::op::equal);
  return found && found[1].header != 0 ? found + 1 : none::shared();
}

void init();

}  // namespace tav::map
