// The dispatcher every transport shares: a call {controller, method, args}
// from the page runs the bound controller method and comes back as the JSON
// text of its result or the text of its error.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<base::Result<T>> : std::true_type {};

template <typename R>
base::Result<Json> EncodeReturn(R&& value) {
  using Plain = std::decay_t<R>;
  if constexpr (std::is_same_v<Plain, base::Status>) {
    if (!value) return base::Fail(value.error());
    return Json(nullptr);
  } else if constexpr (IsResult<Plain>::value) {
    if (!value) return base::Fail(value.error());
    return ToJson(*value);
  } else {
    return ToJson(value);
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

using MethodHandler = std::function<base::Result<Json>(const Json& args)>;

class Dispatcher;

// Adds the methods of one controller to a dispatcher, in binding order.
class ControllerBinding {
 public:
  ControllerBinding(Dispatcher& dispatcher, std::string controller)
      : dispatcher_(dispatcher), controller_(std::move(controller)) {}

  ControllerBinding& Handler(std::string method, MethodHandler handler);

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
    return Handler(std::move(method), std::move(handler));
  }
  template <typename T, typename C, typename R, typename... A>
  ControllerBinding& Method(std::string method, std::shared_ptr<T> target,
                            R (C::*fn)(A...)) {
    MethodHandler handler =
        MakeHandler<R, A...>(method, [target, fn](A... args) {
          return ((*target).*fn)(std::forward<A>(args)...);
        });
    return Handler(std::move(method), std::move(handler));
  }

 private:
  template <typename R, typename... A, typename F>
  MethodHandler MakeHandler(const std::string& method, F call) {
    std::string label = controller_ + "." + method;
    return [label, call](const Json& args) -> base::Result<Json> {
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
        return Json(nullptr);
      } else {
        return detail::EncodeReturn(std::apply(
            [&](auto&... v) { return call(std::move(v)...); }, values));
      }
    };
  }

  Dispatcher& dispatcher_;
  std::string controller_;
};

// Bound controllers and their methods. Binding happens once, before any
// transport starts; afterwards the dispatcher is read-only and Dispatch may
// run on any number of threads at once.
class Dispatcher {
 public:
  struct Bound {
    std::string controller;
    std::vector<std::string> methods;  // in binding order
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
  void Add(const std::string& controller, std::string method,
           MethodHandler handler);

  std::vector<Bound> bound_;
  std::map<std::string, MethodHandler, std::less<>> handlers_;
};

// Reads a call from its wire form {"controller", "method", "args"}.
base::Result<Call> ParseCall(const Json& message);

}  // namespace kestrune::bridge
