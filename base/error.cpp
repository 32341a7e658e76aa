/*
 * Builds and searches immutable failure nodes held by shared pointers. Every constructor of a
 * non-empty error ends in a fresh node, so identity comparison tells apart two errors with equal
 * texts. Accessors on an empty error return references to shared static empties, which lets
 * callers walk a chain without null checks.
 */
#include "base/error.hpp"

namespace base {

namespace {
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}
const Error& EmptyError() {
  static const Error empty;
  return empty;
}
const std::vector<Error>& EmptyList() {
  static const std::vector<Error> empty;
  return empty;
}
}  // namespace

Error::Error(std::string text)
    : node_(std::make_shared<detail::ErrorNode>(
          detail::ErrorNode{std::move(text), {}, {}, nullptr})) {}

Error Error::Make(std::string text, Error cause, std::vector<Error> joined,
                  std::shared_ptr<const detail::PayloadBase> payload) {
  Error e;
  e.node_ = std::make_shared<detail::ErrorNode>(
      detail::ErrorNode{std::move(text), std::move(cause), std::move(joined),
                        std::move(payload)});
  return e;
}

const std::string& Error::Text() const {
  return node_ ? node_->text : EmptyText();
}

const Error& Error::Cause() const {
  return node_ ? node_->cause : EmptyError();
}

const std::vector<Error>& Error::Joined() const {
  return node_ ? node_->joined : EmptyList();
}

const detail::PayloadBase* Error::Payload() const {
  return node_ ? node_->payload.get() : nullptr;
}

Error Wrap(Error cause, std::string_view context) {
  std::string text(context);
  text += ": ";
  // The text is copied out before the cause is moved into the node below.
  text += cause.Text();
  return Error::Make(std::move(text), std::move(cause), {}, nullptr);
}

Error WrapText(Error cause, std::string text) {
  return Error::Make(std::move(text), std::move(cause), {}, nullptr);
}

Error Join(std::vector<Error> errors) {
  std::vector<Error> kept;
  for (Error& e : errors) {
    if (e) kept.push_back(std::move(e));
  }
  if (kept.empty()) return Error();
  // A lone survivor is returned as it is, not in a new node, so it still compares the same as the
  // error passed in.
  if (kept.size() == 1) return kept.front();
  std::string text;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) text += '\n';
    text += kept[i].Text();
  }
  return Error::Make(std::move(text), Error(), std::move(kept), nullptr);
}

bool Is(const Error& err, const Error& target) {
  // An empty target matches only an empty error. With a real target this also ends the recursion,
  // since the last cause in a chain is empty.
  if (!err || !target) return !err && !target;
  if (err.SameAs(target)) return true;
  // The payload is asked about its own node only; the recursion below covers causes and siblings.
  if (err.PayloadMatches(target)) return true;
  if (Is(err.Cause(), target)) return true;
  for (const Error& j : err.Joined()) {
    if (Is(j, target)) return true;
  }
  return false;
}

}  // namespace base
