/*
 * Turns the news state into JSON text and back. Decoding starts from an empty state and fills each
 * list in turn, so a failed read returns the error and no partial state.
 */
#include "internal/news/state.hpp"

#include "base/json.hpp"

namespace kestrune::news {

std::string EncodeState(const State& state) {
  base::json::Json doc = {{"knownItemIds", state.known_item_ids},
                          {"seenItemIds", state.seen_item_ids}};
  return base::json::Dump(doc);
}

base::Result<State> DecodeState(std::string_view text) {
  KST_ASSIGN(base::json::Json doc, base::json::Parse(text));
  State state;
  // A stored JSON null is an empty state, not a failure.
  if (doc.is_null()) return state;
  if (!doc.is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(doc.type_name()) +
                      " into news state");
  }
  KST_TRY(base::json::Read(doc, "knownItemIds", state.known_item_ids));
  KST_TRY(base::json::Read(doc, "seenItemIds", state.seen_item_ids));
  return state;
}

}  // namespace kestrune::news
