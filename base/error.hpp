// Failure values in the style of Go's errors: an immutable chain of texts,
// causes, joined siblings and typed payloads, cheap to copy and safe to
// share between threads.
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace base {

class Error;

namespace log {
struct Attr;
}  // namespace log

namespace detail {

struct PayloadBase {
  virtual ~PayloadBase() = default;
  virtual const std::type_info& Type() const = 0;
  virtual const void* Get() const = 0;
  virtual bool Matches(const Error& target) const = 0;
  // False when the payload describes nothing of its own in log records.
  virtual bool AppendLogAttrs(std::vector<log::Attr>& attrs) const = 0;
};

template <typename T>
struct PayloadOf final : PayloadBase {
  explicit PayloadOf(T v) : value(std::move(v)) {}
  const std::type_info& Type() const override { return typeid(T); }
  const void* Get() const override { return &value; }
  bool Matches(const Error& target) const override;
  bool AppendLogAttrs(std::vector<log::Attr>& attrs) const override;
  T value;
};

struct ErrorNode;

}  // namespace detail

// A type that can travel as the payload of an Error: it renders its own text
// and may name a cause (like a Go type with Error() and Unwrap()).
template <typename T>
concept ErrorPayload = requires(const T& t) {
  { t.Text() } -> std::convertible_to<std::string>;
  { t.Unwrap() } -> std::convertible_to<Error>;
};

// A payload that may also declare itself equal to other failure values (like
// a Go type with an Is(error) bool method); Is consults it at its node.
template <typename T>
concept MatchingPayload = requires(const T& t, const Error& target) {
  { t.Is(target) } -> std::convertible_to<bool>;
};

// A payload that describes itself in log records (a web-service failure's
// endpoint and status), so that a logger shows what it knows without
// knowing its type; base::log::FailureAttrs collects them.
template <typename T>
concept LoggedPayload = requires(const T& t, std::vector<log::Attr>& attrs) {
  t.AppendLogAttrs(attrs);
};

class Error {
 public:
  // The empty error: "no failure". Most APIs never hand out an empty error
  // inside a Result; it exists for optional causes.
  Error() = default;

  // A plain failure with a text.
  explicit Error(std::string text);

  // A failure carrying a typed payload; the text and cause come from it.
  template <ErrorPayload T>
  Error(T payload)  // NOLINT(google-explicit-constructor): like returning a Go
                    // error value
      : Error(MakeWithPayload(std::move(payload))) {}

  explicit operator bool() const { return node_ != nullptr; }

  const std::string& Text() const;
  // The wrapped cause, empty when there is none.
  const Error& Cause() const;
  // The joined siblings of an error built by Join.
  const std::vector<Error>& Joined() const;

  // True when both name the very same failure value (sentinel comparison).
  bool SameAs(const Error& other) const { return node_ == other.node_; }

  // True when this node's payload declares itself equal to target.
  bool PayloadMatches(const Error& target) const {
    const detail::PayloadBase* p = Payload();
    return p != nullptr && p->Matches(target);
  }

  // Appends what this very node's payload says of itself in log records;
  // false when it has no payload or the payload says nothing.
  bool AppendPayloadLogAttrs(std::vector<log::Attr>& attrs) const {
    const detail::PayloadBase* p = Payload();
    return p != nullptr && p->AppendLogAttrs(attrs);
  }

  // The payload of this very node (not the chain), or null.
  template <typename T>
  const T* PayloadHere() const {
    const detail::PayloadBase* p = Payload();
    if (p == nullptr || p->Type() != typeid(T)) return nullptr;
    return static_cast<const T*>(p->Get());
  }

  static Error Make(std::string text, Error cause, std::vector<Error> joined,
                    std::shared_ptr<const detail::PayloadBase> payload);

 private:
  template <ErrorPayload T>
  static Error MakeWithPayload(T payload) {
    std::string text = payload.Text();
    Error cause = payload.Unwrap();
    return Make(std::move(text), std::move(cause), {},
                std::make_shared<detail::PayloadOf<T>>(std::move(payload)));
  }

  const detail::PayloadBase* Payload() const;

  std::shared_ptr<const detail::ErrorNode> node_;
};

// Declares a sentinel: a named failure compared by identity, never by text.
inline Error Sentinel(std::string text) { return Error(std::move(text)); }

// "context: cause", keeping the cause for Is and As.
Error Wrap(Error cause, std::string_view context);

// A failure with the given full text and the given cause; the equivalent of
// Go's fmt.Errorf("... %w ...", cause) where the caller formats the text.
Error WrapText(Error cause, std::string text);

// Formats the text; each "{}" is filled like fmt::format. The cause (when not
// empty) is kept so that Is and As still find it.
template <typename... Args>
Error Errorf(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return WrapText(std::move(cause),
                  fmt::format(format, std::forward<Args>(args)...));
}

// The errors that are not empty, joined; their texts are joined by line
// feeds. Empty when every error is empty; the one error when only one is set.
Error Join(std::vector<Error> errors);

// Searches err's chain depth first (the error, its cause, then each joined
// error in order) for the very failure value `target`, or a payload that
// declares itself equal to it.
bool Is(const Error& err, const Error& target);

// Searches err's chain in the same order for the first payload of type T.
template <typename T>
const T* As(const Error& err);

namespace detail {
template <typename T>
bool PayloadOf<T>::Matches(const Error& target) const {
  if constexpr (MatchingPayload<T>) {
    return value.Is(target);
  } else {
    return false;
  }
}

template <typename T>
bool PayloadOf<T>::AppendLogAttrs(std::vector<log::Attr>& attrs) const {
  if constexpr (LoggedPayload<T>) {
    value.AppendLogAttrs(attrs);
    return true;
  } else {
    (void)attrs;
    return false;
  }
}

struct ErrorNode {
  std::string text;
  Error cause;
  std::vector<Error> joined;
  std::shared_ptr<const PayloadBase> payload;
};
}  // namespace detail

template <typename T>
const T* As(const Error& err) {
  if (!err) return nullptr;
  if (const T* here = err.PayloadHere<T>()) return here;
  if (const T* found = As<T>(err.Cause())) return found;
  for (const Error& j : err.Joined()) {
    if (const T* found = As<T>(j)) return found;
  }
  return nullptr;
}

// A value or the failure that stands in its place: a std::expected, but a
// class of its own rather than an alias so that it can be [[nodiscard]] and
// a failure is never dropped by forgetting to look at it. Where a result
// really may go unread, say why beside a static_cast<void>.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Expected = std::expected<T, Error>;
  using Expected::Expected;
  using Expected::operator=;

  Result() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a plain std::expected, as
  // the standard algorithms on it return, is a Result too.
  Result(const Expected& e) : Expected(e) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Expected&& e) : Expected(std::move(e)) {}
};
using Status = Result<void>;

// `return base::Fail(err);` from a function returning any Result.
inline std::unexpected<Error> Fail(Error err) {
  return std::unexpected<Error>(std::move(err));
}
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

// The success value of a Status.
inline Status Ok() { return {}; }

}  // namespace base

// Propagates a failure: `KST_TRY(Foo());` for a Status, and
// `KST_ASSIGN(auto x, Foo());` for a Result<T>.
#define KST_TRY(expr)                                          \
  do {                                                         \
    auto kst_try_result_ = (expr);                             \
    if (!kst_try_result_) {                                    \
      return ::base::Fail(std::move(kst_try_result_).error()); \
    }                                                          \
  } while (false)

#define KST_CONCAT_INNER(a, b) a##b
#define KST_CONCAT(a, b) KST_CONCAT_INNER(a, b)
#define KST_ASSIGN(decl, expr) \
  KST_ASSIGN_IMPL(KST_CONCAT(kst_assign_result_, __LINE__), decl, expr)
#define KST_ASSIGN_IMPL(tmp, decl, expr)                 \
  auto tmp = (expr);                                     \
  if (!tmp) return ::base::Fail(std::move(tmp).error()); \
  decl = std::move(*tmp)
