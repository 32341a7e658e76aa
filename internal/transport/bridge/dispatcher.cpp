#include "internal/transport/bridge/dispatcher.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>

#include "base/text.hpp"

namespace kestrune::bridge {

namespace {

std::string MethodKey(std::string_view controller, std::string_view method) {
  std::string key;
  key.reserve(controller.size() + method.size() + 1);
  key.append(controller).append(".").append(method);
  return key;
}

base::Error WrongType(const Json& value, std::string_view want) {
  return base::Error(
      fmt::format("cannot use {} as {}", value.type_name(), want));
}

}  // namespace

std::string ErrorText(const base::Error& err) {
  if (!err) return "unknown error";
  return base::ToValidUtf8(err.Text());
}

base::Status FromJson(const Json& value, std::string& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return base::Fail(WrongType(value, "a text"));
  out = value.get<std::string>();
  return {};
}

base::Status FromJson(const Json& value, bool& out) {
  if (value.is_null()) return {};
  if (!value.is_boolean()) return base::Fail(WrongType(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

base::Status FromJson(const Json& value, int64_t& out) {
  if (value.is_null()) return {};
  if (value.is_number_unsigned()) {
    // Above the signed range it would wrap around to a negative number.
    if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return base::Fail(base::Error("integer out of range"));
    }
    out = static_cast<int64_t>(value.get<uint64_t>());
    return {};
  }
  if (value.is_number_integer()) {
    out = value.get<int64_t>();
    return {};
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Only a whole number inside the range converts; anything else (1e300,
    // NaN) would make the conversion undefined.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (d >= -kLimit && d < kLimit && d == std::trunc(d)) {
      out = static_cast<int64_t>(d);
      return {};
    }
  }
  return base::Fail(WrongType(value, "an integer"));
}

base::Status FromJson(const Json& value, int& out) {
  int64_t wide = out;
  if (auto st = FromJson(value, wide); !st) return st;
  if (wide < INT32_MIN || wide > INT32_MAX) {
    return base::Fail(base::Error("integer out of range"));
  }
  out = static_cast<int>(wide);
  return {};
}

base::Status FromJson(const Json& value, double& out) {
  if (value.is_null()) return {};
  if (!value.is_number()) return base::Fail(WrongType(value, "a number"));
  out = value.get<double>();
  return {};
}

base::Status FromJson(const Json& value, std::vector<std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_array()) return base::Fail(WrongType(value, "a list of texts"));
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const Json& item : value) {
    std::string text;
    if (auto st = FromJson(item, text); !st) return st;
    items.push_back(std::move(text));
  }
  out = std::move(items);
  return {};
}

base::Status FromJson(const Json& value,
                      std::map<std::string, std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_object()) return base::Fail(WrongType(value, "a map of texts"));
  std::map<std::string, std::string> items;
  for (const auto& [key, item] : value.items()) {
    std::string text;
    if (auto st = FromJson(item, text); !st) return st;
    items.emplace(key, std::move(text));
  }
  out = std::move(items);
  return {};
}

base::Status FromJson(const Json& value, Json& out) {
  out = value;
  return {};
}

namespace detail {

base::Error WrongArgumentCount(std::string_view label, std::size_t expected,
                               std::size_t got) {
  return base::Error(
      fmt::format("{}: expects {} argument(s), got {}", label, expected, got));
}

}  // namespace detail

ControllerBinding& ControllerBinding::Handler(std::string method,
                                              MethodHandler handler) {
  dispatcher_.Add(controller_, std::move(method), std::move(handler));
  return *this;
}

void Dispatcher::Add(const std::string& controller, std::string method,
                     MethodHandler handler) {
  if (bound_.empty() || bound_.back().controller != controller) {
    bound_.push_back(Bound{controller, {}});
  }
  bound_.back().methods.push_back(method);
  handlers_[MethodKey(controller, method)] = std::move(handler);
}

void Dispatcher::Include(const Dispatcher& other) {
  for (const Bound& bound : other.bound_) {
    for (const std::string& method : bound.methods) {
      Add(bound.controller, method,
          other.handlers_.at(MethodKey(bound.controller, method)));
    }
  }
}

Reply Dispatcher::Dispatch(const Call& call) const {
  auto it = handlers_.find(MethodKey(call.controller, call.method));
  if (it == handlers_.end()) {
    return Reply{false,
                 base::ToValidUtf8(fmt::format("unknown method {}.{}",
                                               call.controller, call.method))};
  }
  try {
    base::Result<Json> result = it->second(call.args);
    if (!result) return Reply{false, ErrorText(result.error())};
    return Reply{true, base::json::Dump(*result)};
  } catch (const std::exception& e) {
    return Reply{false, base::ToValidUtf8(fmt::format("{}.{} failed: {}",
                                                      call.controller,
                                                      call.method, e.what()))};
  } catch (...) {
    return Reply{false,
                 fmt::format("{}.{} failed", call.controller, call.method)};
  }
}

base::Result<Call> ParseCall(const Json& message) {
  if (!message.is_object()) {
    return base::Fail(base::Error("a call must be a JSON object"));
  }
  Call call;
  const Json* controller = base::json::Find(message, "controller");
  const Json* method = base::json::Find(message, "method");
  if (controller == nullptr || !controller->is_string() || method == nullptr ||
      !method->is_string()) {
    return base::Fail(
        base::Error("a call needs the texts \"controller\" and \"method\""));
  }
  call.controller = controller->get<std::string>();
  call.method = method->get<std::string>();
  if (const Json* args = base::json::Find(message, "args");
      args != nullptr && !args->is_null()) {
    if (!args->is_array()) {
      return base::Fail(base::Error("a call's \"args\" must be a list"));
    }
    call.args = *args;
  }
  return call;
}

}  // namespace kestrune::bridge
