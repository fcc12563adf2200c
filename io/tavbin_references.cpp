// TAVBIN references: the writer's record of where each shared series or context was first
// written, and the reader's walk along a path through the values already decoded.
#include <algorithm>

#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/native.hpp"
#include "datatypes/series.hpp"
#include "datatypes/types.hpp"
#include "io/tavbin_internal.hpp"

namespace tav::tavbin {

// Types that hold the same kind of storage map to one kind, so a reference may cross types within
// a kind. Every string type counts as text, and anything unlisted maps to none.
share share_of(uint8_t type) {
  switch (type) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_PATH:
    case TYPE_LIT_PATH:
    case TYPE_SET_PATH:
    case TYPE_GET_PATH: return share::cells;
    case TYPE_HASH: return share::hash;
    case TYPE_MAP: return share::map;
    case TYPE_BINARY: return share::bytes;
    case TYPE_VECTOR: return share::vector;
    case TYPE_BITSET: return share::bitset;
    case TYPE_IMAGE: return share::image;
    case TYPE_WORD:
    case TYPE_SET_WORD:
    case TYPE_LIT_WORD:
    case TYPE_GET_WORD:
    case TYPE_REFINEMENT:
    case TYPE_OBJECT:
    case TYPE_FUNCTION:
    case TYPE_ERROR: return share::context;
    default: return series::any_string_p(type) ? share::text : share::none;
  }
}

// ---- Writing ------------------------------------------------------------------------------

void reference_paths::reset() {
  current_ = recorded_ = 0;
  open_.clear();
  places_.clear();
  path_.clear();
  // Buffers that grew past their usual room are swapped for empty ones, so one large write does
  // not keep its memory; the others are only cleared.
  if (open_.capacity() > stack_room) std::vector<open_container>().swap(open_);
  if (places_.capacity() > places_room) std::vector<place_link>().swap(places_);
  if (path_.capacity() > stack_room) std::vector<uint32_t>().swap(path_);
  // The key map is treated the same way, judged by its bucket count.
  if (keys_.bucket_count() > places_room) {
    std::unordered_map<node_id, entry>().swap(keys_);
  } else {
    keys_.clear();
  }
  open_.reserve(stack_room);
  places_.reserve(places_room);
}

// places_ forms a tree of links. Each link records the enclosing open container's place and the
// position current_ within it. Place ids are one-based (the size after the push), so 0 marks the
// root.
uint32_t reference_paths::new_place() {
  places_.push_back({open_.empty() ? 0 : open_.back().place, current_});
  return static_cast<uint32_t>(places_.size());
}

void reference_paths::record(node_id key, share kind) {
  recorded_ = 0;
  // A key already seen, or one that would sit deeper than max_path_depth, gets no place, and
  // recorded_ stays 0.
  if (open_.size() + 1 > max_path_depth || keys_.count(key)) return;
  recorded_ = new_place();
  keys_.emplace(key, entry{recorded_, kind});
}

void reference_paths::enter() {
  // A container reuses the place just recorded for it, or gets a new one. The saved current_ lets
  // the parent's position resume afterwards, and the children count from 0.
  const uint32_t place = recorded_ ? recorded_ : new_place();
  open_.push_back({current_, place});
  current_ = recorded_ = 0;
}

const std::vector<uint32_t>& reference_paths::path_of(uint32_t place) {
  path_.clear();
  // Parent links run from the leaf up, so the indices are reversed into root-first order. For
  // example, a place at index 0 inside a place at index 2 yields 2, 0. The returned vector is
  // reused by the next call.
  for (; place; place = places_[place - 1].parent) path_.push_back(places_[place - 1].index);
  std::reverse(path_.begin(), path_.end());
  return path_;
}

// ---- Reading ------------------------------------------------------------------------------

namespace {

// The cells of a series node, or null.
series_buffer* cells_of(node_id node) { return node ? buffer_of(node) : nullptr; }

}  // namespace

// The depth must be 1 to max_path_depth, and small enough for the remaining bytes to hold that
// many numbers. Each step picks one cell of the current value by index, starting from root_.
cell TavbinReader::read_path(const uint8_t*& p, const uint8_t* limit) {
  const uint8_t* depth_at = p;
  const uint32_t depth = read_number(p, limit);
  if (depth < 1 || depth > max_path_depth || depth > static_cast<size_t>(limit - p) / number_size())
    throw_error(depth_at);
  cell current = root_;
  for (uint32_t left = depth; left > 0; --left) {
    const uint8_t* index_at = p;
    const uint32_t index = read_number(p, limit);
    series_buffer* cells = nullptr;
    uint32_t first = 0;  // of the selected cell within `cells`
    switch (current.type()) {
      case TYPE_BLOCK:
      case TYPE_PAREN:
      case TYPE_PATH:
      case TYPE_LIT_PATH:
      case TYPE_SET_PATH:
      case TYPE_GET_PATH:
      case TYPE_HASH:
      // Block-family series, hashes and maps are walked through the cells of their shared node.
      case TYPE_MAP: cells = cells_of(shared_node_of(current)); break;
      case TYPE_NATIVE:
      // Natives and actions lead into their spec block.
      case TYPE_ACTION: cells = cells_of(native::spec_of(current)); break;
      case TYPE_OBJECT:
      case TYPE_ERROR:
      case TYPE_WORD:
      case TYPE_SET_WORD:
      case TYPE_LIT_WORD:
      case TYPE_GET_WORD:
      case TYPE_REFINEMENT: {
        const node_id context = carried_context(current);
        if (!context) throw_error(index_at);
        const cell& record = *context::cell_of(context);
        if (record.header & cell_flag::stack_values) {
          // A frame has no values of its own: a word bound to it leads into its function.
          const cell owner = *context::self_of(context);
          if (owner.type() != TYPE_FUNCTION || !any_word_p(current.type())) throw_error(index_at);
          current = owner;
          // Following a frame's owner consumes no step: the same index is read again against the
          // function.
          ++left;
          p = index_at;
          continue;
        }
        cells = cells_of(context::values_node_of(record));
        // An error's fields are walked from arg1, so index 0 means arg1.
        if (current.type() == TYPE_ERROR) first = error::field::arg1;
        break;
      }
      case TYPE_FUNCTION:
      case TYPE_OP: {
        // For a function or op, index 0 leads into the spec block and index 1 into a function's
        // body block.
        if (index == 0) {
          const node_id spec_node = spec_node_of(current);
          if (!spec_node) throw_error(index_at);
          const cell spec = series::make_cell(TYPE_BLOCK, spec_node);
          if (left == 1) return spec;
          current = spec;
          continue;
        }
        if (index != 1 || current.type() != TYPE_FUNCTION) throw_error(index_at);
        // A system function's body is the code that runs: no stream reaches into it.
        if (function::more_cell(current, function::more_code)->type() == TYPE_BLOCK) throw_error(index_at);
        const cell body = *function::more_cell(current, function::more_body);
        if (body.type() != TYPE_BLOCK) throw_error(index_at);
        current = body;
        continue;
      }
      default: throw_error(index_at);
    }
    // The second test also stops index + first from going past the end when first is nonzero.
    if (!cells || index >= cells->count() || index + first >= cells->count()) throw_error(index_at);
    current = cells->cells()[index + first];
  }
  return current;
}

// In the fixed layout, a reference marker word comes before the path.
cell TavbinReader::read_reference(const uint8_t*& p, const uint8_t* limit) {
  if (fixed_) {
    const uint8_t* at = p;
    if (read_u32(p, limit) != word_bit::reference) throw_error(at);
  }
  return read_path(p, limit);
}

}  // namespace tav::tavbin
