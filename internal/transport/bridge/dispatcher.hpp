// The dispatcher every transport shares: a call {controller, method, args}
// from the page runs the bound controller method and comes back as the JSON
// text of its result or the text of its error.
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "internal/transport/bridge/record.hpp"

namespace kestrune::bridge {

struct Call {
  std::string controller;
  std::string method;
  Json args = Json::array();  // positional, in the method's parameter order
};

// A settled call: `ok` with `body` the result's JSON text, or not `ok` with
// `body` the error's text ("CODE: message" for an application error).
struct Reply {
  bool ok = false;
  std::string body;
};

// The text the page receives for a failure: the error's own text, which
// starts with "CODE: " when an application error is the outermost failure.
// Always valid UTF-8.
std::string ErrorText(const base::Error& err);

// Argument decoding. Plain values decode through base::json::Decode, as
// "argument <n>", under the same limits and texts as a record's fields.
// Records provide `base::Status FromJson(const Json&, Record&)` found by
// argument-dependent lookup (unknown keys ignored, absent keys leave the
// field as it is); its failure is prefixed with "argument <n>: ". The
// FromJson overloads below decode a plain value named "value".
base::Status FromJson(const Json& value, std::string& out);
base::Status FromJson(const Json& value, bool& out);
base::Status FromJson(const Json& value, int64_t& out);
base::Status FromJson(const Json& value, int& out);
base::Status FromJson(const Json& value, double& out);
base::Status FromJson(const Json& value, std::vector<std::string>& out);
base::Status FromJson(const Json& value,
                      std::map<std::string, std::string>& out);
base::Status FromJson(const Json& value, Json& out);

// A request record's argument must be a JSON object.
base::Status ExpectObject(const Json& value);

// Reads member `key` of a request object where an absent or null member
// (no value) and a present empty one mean different things: absent leaves
// `out` as it is, null resets it, anything else decodes as base::json::Read
// does ("field <key>").
template <typename T>
base::Status ReadOptional(const Json& object, std::string_view key,
                          std::optional<T>& out) {
  const Json* value = base::json::Find(object, key);
  if (value == nullptr) return {};
  if (value->is_null()) {
    out.reset();
    return {};
  }
  T read{};
  if (auto st = base::json::Decode(*value, fmt::format("field {}", key), read);
      !st) {
    return st;
  }
  out = std::move(read);
  return {};
}

// What a bound method answers the page: "value-or-error" rejects or
// resolves with the value, "error" rejects or resolves with nothing,
// "value" always resolves with the value, "none" always with nothing.
enum class ResultKind { kValueOrError, kError, kValue, kNone };

std::string_view ResultKindName(ResultKind kind);

struct Signature {
  std::string name;
  std::size_t arity = 0;
  ResultKind result = ResultKind::kNone;
};

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<base::Result<T>> : std::true_type {};

template <typename R>
constexpr ResultKind KindOf() {
  if constexpr (std::is_void_v<R>) {
    return ResultKind::kNone;
  } else if constexpr (std::is_same_v<std::decay_t<R>, base::Status>) {
    return ResultKind::kError;
  } else if constexpr (IsResult<std::decay_t<R>>::value) {
    return ResultKind::kValueOrError;
  } else {
    return ResultKind::kValue;
  }
}

// The JSON text of a value: the dump of its `ToJson`, or, for a result that
// writes its own text in one pass (a `std::string ToJsonText(const T&)`
// found by argument-dependent lookup, for lists too large for the JSON
// tree), that text.
template <typename T>
std::string EncodeValue(const T& value) {
  if constexpr (requires {
                  { ToJsonText(value) } -> std::same_as<std::string>;
                }) {
    return ToJsonText(value);
  } else {
    return base::json::Dump(ToJson(value));
  }
}

template <typename R>
base::Result<std::string> EncodeReturn(R&& value) {
  using Plain = std::decay_t<R>;
  if constexpr (std::is_same_v<Plain, base::Status>) {
    if (!value) return base::Fail(value.error());
    return std::string("null");
  } else if constexpr (IsResult<Plain>::value) {
    if (!value) return base::Fail(value.error());
    return EncodeValue(*value);
  } else {
    return EncodeValue(value);
  }
}

template <typename Tuple, std::size_t... I>
base::Status DecodeArgs(const Json& args, Tuple& values,
                        std::index_sequence<I...>) {
  base::Status status;
  auto decode_one = [&](std::size_t index, auto& out) {
    if (!status) return;
    if constexpr (requires {
                    base::json::Decode(args[index], std::string_view(), out);
                  }) {
      status = base::json::Decode(args[index],
                                  fmt::format("argument {}", index + 1), out);
    } else {
      base::Status one = FromJson(args[index], out);
      if (!one) {
        status = base::Fail(base::Errorf(one.error(), "argument {}: {}",
                                         index + 1, one.error().Text()));
      }
    }
  };
  (decode_one(I, std::get<I>(values)), ...);
  (void)decode_one;  // unused for methods without parameters
  return status;
}

base::Error WrongArgumentCount(std::string_view label, std::size_t expected,
                               std::size_t got);

}  // namespace detail

// Runs one bound method: the page's arguments in, the JSON text of its
// result or its error out.
using MethodHandler =
    std::function<base::Result<std::string>(const Json& args)>;

class Dispatcher;

// Adds the methods of one controller to a dispatcher.
class ControllerBinding {
 public:
  ControllerBinding(Dispatcher& dispatcher, std::string controller)
      : dispatcher_(dispatcher), controller_(std::move(controller)) {}

  // Binds a member function: the page's arguments are decoded into its
  // parameters in order and its return value encoded under the record
  // rules; a Result or Status failure becomes the rejection.
  template <typename T, typename C, typename R, typename... A>
  ControllerBinding& Method(std::string method, std::shared_ptr<T> target,
                            R (C::*fn)(A...) const) {
    MethodHandler handler =
        MakeHandler<R, A...>(method, [target, fn](A... args) {
          return ((*target).*fn)(std::forward<A>(args)...);
        });
    return Handler(
        Signature{std::move(method), sizeof...(A), detail::KindOf<R>()},
        std::move(handler));
  }
  template <typename T, typename C, typename R, typename... A>
  ControllerBinding& Method(std::string method, std::shared_ptr<T> target,
                            R (C::*fn)(A...)) {
    MethodHandler handler =
        MakeHandler<R, A...>(method, [target, fn](A... args) {
          return ((*target).*fn)(std::forward<A>(args)...);
        });
    return Handler(
        Signature{std::move(method), sizeof...(A), detail::KindOf<R>()},
        std::move(handler));
  }

 private:
  ControllerBinding& Handler(Signature signature, MethodHandler handler);

  template <typename R, typename... A, typename F>
  MethodHandler MakeHandler(const std::string& method, F call) {
    std::string label = controller_ + "." + method;
    return [label, call](const Json& args) -> base::Result<std::string> {
      constexpr std::size_t kCount = sizeof...(A);
      const std::size_t given = args.is_array() ? args.size() : 0;
      if (!args.is_array() || given != kCount) {
        return base::Fail(detail::WrongArgumentCount(label, kCount, given));
      }
      std::tuple<std::decay_t<A>...> values;
      base::Status decoded =
          detail::DecodeArgs(args, values, std::index_sequence_for<A...>{});
      if (!decoded) return base::Fail(base::Wrap(decoded.error(), label));
      if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&... v) { call(std::move(v)...); }, values);
        return std::string("null");
      } else {
        return detail::EncodeReturn(std::apply(
            [&](auto&... v) { return call(std::move(v)...); }, values));
      }
    };
  }

  Dispatcher& dispatcher_;
  std::string controller_;
};

// Bound controllers and their methods. Controllers keep the order of their
// first binding; each one's methods are kept in byte-wise order of their
// names, however they were bound. Binding happens once, before any
// transport starts; afterwards the dispatcher is read-only and Dispatch may
// run on any number of threads at once, each call on the caller's thread
// with no lock held, so a long call never holds up another.
class Dispatcher {
 public:
  struct Bound {
    std::string controller;
    std::vector<std::string> methods;   // byte-wise by name
    std::vector<Signature> signatures;  // in the order of `methods`
  };

  ControllerBinding Bind(std::string controller) {
    return ControllerBinding(*this, std::move(controller));
  }

  // Binds every method of `other` after those bound here, in its order; the
  // handlers share other's controllers.
  void Include(const Dispatcher& other);

  // Runs the call. Never throws: a method that throws is reported as a
  // failed call.
  Reply Dispatch(const Call& call) const;

  // The controllers in binding order, for the transports' page scripts.
  const std::vector<Bound>& Controllers() const { return bound_; }

 private:
  friend class ControllerBinding;
  void Add(const std::string& controller, Signature signature,
           MethodHandler handler);

  std::vector<Bound> bound_;
  std::map<std::string, MethodHandler, std::less<>> handlers_;
};

// Reads a call from its wire form {"controller", "method", "args"}.
base::Result<Call> ParseCall(const Json& message);

}  // namespace kestrune::bridge
