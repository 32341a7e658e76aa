/*
 * Reads, stores and deletes secrets in the desktop's default keyring collection, turning
 * libsecret's asynchronous calls into blocking ones. Each public operation checks sizes, builds a
 * KeyringCall, opens the default collection and then works on items in it. Await runs the D-Bus
 * steps one at a time, and a single time limit and cancellable span them all. GLib errors pass
 * through FromGError, which picks the failure kind. The KeyringCall is declared before the
 * libsecret objects, so they are released while its main context still exists.
 */
#include "internal/platform/credentials/system_backend.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "base/wipe.hpp"

namespace kestrune::platform::credentials {

namespace {

using Kind = NativeFailureKind;
using Op = NativeOperation;
using Target = NativeTarget;

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* t) const {
    if (t != nullptr) g_hash_table_unref(t);
  }
};

// A search result owns both its cells and a reference on each item, so g_list_free alone would
// leak the items.
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Built once and kept for the life of the process, so asynchronous steps can hold its address.
// `s{}` zeroes the unused attribute slots, and the first one without a name ends the list. With
// SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it would hide items
// already stored.
const SecretSchema& Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.kestrune.launcher";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

// The item's attributes; the texts must outlive the table.
struct Attributes {
  // Service "com.kestrune.launcher" and user "a" give the target "com.kestrune.launcher:a". The
  // table has no free functions and borrows the strings' characters, so once filled the object
  // must stay in place: moving a short string moves its characters too.
  Attributes(std::string_view service, std::string_view user)
      : service(service),
        account(user),
        target(std::string(service) + ":" + std::string(user)),
        table(g_hash_table_new(g_str_hash, g_str_equal)) {}

  GHashTable* ForSearch() {
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        service.data());
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        account.data());
    return table.get();
  }
  // Adds target to the search attributes, so ForSearch still matches an item created with this
  // table.
  GHashTable* ForItem() {
    ForSearch();
    g_hash_table_insert(table.get(), const_cast<char*>("target"),
                        target.data());
    return table.get();
  }

  std::string service;
  std::string account;
  std::string target;
  std::unique_ptr<GHashTable, HashTableUnref> table;
};

using Starter =
    std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// One backend call: the asynchronous D-Bus steps run on a private main
// context of the calling thread, under one cancellable that the caller's
// context and the call limit both cancel.
class KeyringCall {
 public:
  // The private context becomes the thread default before a step starts, so GLib delivers the
  // completions to it. Push and pop belong to one thread, so the object must be created and
  // destroyed on the same one.
  KeyringCall(const base::Context& ctx, base::Duration limit, Op op)
      : op_(op),
        main_(g_main_context_new()),
        cancellable_(g_cancellable_new()),
        limit_(limit) {
    g_main_context_push_thread_default(main_);
    // The limit starts here and covers the whole operation, not each step: with 25 seconds, a step
    // that starts after 20 has 5 left.
    timeout_ = g_timeout_source_new(static_cast<guint>(
        std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
    g_source_set_callback(timeout_, &KeyringCall::OnTimeout, this, nullptr);
    g_source_attach(timeout_, main_);
    GCancellable* cancellable = cancellable_;
    on_cancel_.emplace(ctx,
                       [cancellable] { g_cancellable_cancel(cancellable); });
  }

  KeyringCall(const KeyringCall&) = delete;
  KeyringCall& operator=(const KeyringCall&) = delete;

  ~KeyringCall() {
    // Order matters: both sources of cancellation go first, then callbacks still queued run while
    // the cancellable and the context exist, and the context is popped before its reference is
    // dropped.
    on_cancel_.reset();
    g_source_destroy(timeout_);
    g_source_unref(timeout_);
    while (g_main_context_pending(main_))
      g_main_context_iteration(main_, FALSE);
    g_main_context_pop_thread_default(main_);
    g_object_unref(cancellable_);
    g_main_context_unref(main_);
  }

  // Starts one step and runs the private context until it completes.
  GPtr<GAsyncResult> Await(const Starter& start) {
    // There is one result slot, so steps cannot overlap. A cancelled step still completes, with an
    // error, and the loop waits for that; returning early would let the callback arrive after the
    // data it uses has gone.
    result_ = nullptr;
    start(cancellable_, &KeyringCall::OnReady, this);
    while (result_ == nullptr) g_main_context_iteration(main_, TRUE);
    return GPtr<GAsyncResult>(std::exchange(result_, nullptr));
  }

  base::Error Failure(Kind kind, Target target, std::string text) const {
    return NativeFailure(kind, op_, target, base::Error(std::move(text)));
  }

  // A failed step; `fallback` is the kind for failures not recognised.
  base::Error FromGError(GError* raw, Target target, int fallback) const {
    // Takes ownership of the error. A step that failed without setting one gets the fallback kind
    // and an empty text.
    GErrorPtr err(raw);
    if (err == nullptr) return Failure(static_cast<Kind>(fallback), target, "");
    // The limit and the caller's context produce the same GLib error; timed_out_ tells them apart
    // for the text, while the kind is kUnavailable for both.
    if (g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      return Failure(Kind::kUnavailable, target,
                     timed_out_.load()
                         ? "the keyring did not answer within " +
                               base::FormatDuration(limit_)
                         : std::string("the keyring call was cancelled"));
    }
    std::string text = err->message != nullptr ? err->message : "";
    return NativeFailure(static_cast<Kind>(KindOf(err.get(), fallback)), op_,
                         target, base::Error(std::move(text)));
  }

 private:
  // The first match wins. The fallback depends on the step that failed: connecting to the bus
  // passes kDesktopSessionUnavailable, opening the service or collection kUnavailable, and item
  // steps kUnknownKind.
  static int KindOf(const GError* err, int fallback) {
    if (g_error_matches(err, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
      return static_cast<int>(Kind::kLocked);
    }
    if (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
      return static_cast<int>(Kind::kPermissionDenied);
    }
    if (err->message != nullptr && std::strstr(err->message, "dismissed")) {
      return static_cast<int>(Kind::kUnlockFailed);
    }
    if (g_error_matches(err, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
      return static_cast<int>(Kind::kNotFound);
    }
    if (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
      return static_cast<int>(Kind::kUnavailable);
    }
    return fallback;
  }

  // GLib drops its reference once the callback returns, so one is taken here for Await to adopt.
  // Setting result_ is also what ends Await's loop.
  static void OnReady(GObject* /*source*/, GAsyncResult* result,
                      gpointer self) {
    static_cast<KeyringCall*>(self)->result_ =
        G_ASYNC_RESULT(g_object_ref(result));
  }

  // The flag is set before the cancel, so FromGError sees it when the step reports back. The timer
  // fires once, but the cancellable stays cancelled, so later steps of the same call fail too.
  static gboolean OnTimeout(gpointer self) {
    auto* call = static_cast<KeyringCall*>(self);
    call->timed_out_ = true;
    g_cancellable_cancel(call->cancellable_);
    return G_SOURCE_REMOVE;
  }

  Op op_;
  GMainContext* main_;
  GCancellable* cancellable_;
  GSource* timeout_ = nullptr;
  base::Duration limit_;
  std::atomic<bool> timed_out_ = false;
  GAsyncResult* result_ = nullptr;
  // Last, so it is deregistered before anything it reaches goes away.
  std::optional<base::OnCancel> on_cancel_;
};

constexpr int kUnknownKind = 0;

// Members are destroyed in reverse order: the collection, then the service, then the bus
// connection they use.
struct DefaultCollection {
  GPtr<GDBusConnection> bus;
  GPtr<SecretService> service;
  GPtr<SecretCollection> collection;
};

// The session bus, the Secret Service and its unlocked default collection.
base::Result<DefaultCollection> OpenDefaultCollection(KeyringCall& call) {
  // A thread that owns the default main context is running the main loop; blocking it here could
  // freeze the desktop for the whole call limit.
  if (g_main_context_is_owner(g_main_context_default())) {
    return base::Fail(call.Failure(
        Kind::kUnavailable, Target::kBus,
        "the keyring is not called on the desktop's main-loop thread"));
  }
  DefaultCollection out;
  // One error variable serves all three steps: each failure returns at once, so it is still null
  // when the next step begins.
  GError* err = nullptr;
  GPtr<GAsyncResult> r =
      call.Await([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        g_bus_get(G_BUS_TYPE_SESSION, c, cb, data);
      });
  out.bus.reset(g_bus_get_finish(r.get(), &err));
  if (!out.bus) {
    return base::Fail(call.FromGError(
        err, Target::kBus, static_cast<int>(Kind::kDesktopSessionUnavailable)));
  }
  // secret_service_open makes a proxy for this call, whereas secret_service_get would return one
  // shared by the process. With no flags set, neither a session nor the collections are loaded at
  // this point.
  r = call.Await([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, c,
                        cb, data);
  });
  out.service.reset(secret_service_open_finish(r.get(), &err));
  if (!out.service) {
    return base::Fail(call.FromGError(err, Target::kService,
                                      static_cast<int>(Kind::kUnavailable)));
  }
  SecretService* service = out.service.get();
  r = call.Await(
      [service](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT,
                                    SECRET_COLLECTION_NONE, c, cb, data);
      });
  out.collection.reset(secret_collection_for_alias_finish(r.get(), &err));
  // A null collection has two meanings: with an error the lookup failed, without one nothing has
  // the default alias. The error is therefore tested first.
  if (err != nullptr) {
    out.collection.reset();
    return base::Fail(call.FromGError(err, Target::kCollection,
                                      static_cast<int>(Kind::kUnavailable)));
  }
  if (!out.collection) {
    return base::Fail(call.Failure(Kind::kUnavailable, Target::kCollection,
                                   "the keyring has no default collection"));
  }
  // A locked collection answers searches as if it were empty; reading it
  // as "not found" would make start-up drop a journal whose secret stays.
  if (secret_collection_get_locked(out.collection.get())) {
    return base::Fail(call.Failure(Kind::kLocked, Target::kCollection,
                                   "the default keyring collection is locked"));
  }
  return out;
}

// Every item of the account; kNotFound when there is none, kLocked when
// any of them is locked.
base::Result<ItemList> FindItems(KeyringCall& call,
                                 SecretCollection* collection,
                                 Attributes& attributes) {
  GHashTable* table = attributes.ForSearch();
  GPtr<GAsyncResult> r =
      call.Await([collection, table](GCancellable* c, GAsyncReadyCallback cb,
                                     gpointer data) {
        // SECRET_SEARCH_ALL returns all matches, not just the first. The unlock and load flags are
        // left out, so locked items come back locked and Get has to load the secret itself.
        secret_collection_search(collection, &Schema(), table,
                                 SECRET_SEARCH_ALL, c, cb, data);
      });
  GError* err = nullptr;
  ItemList items(secret_collection_search_finish(collection, r.get(), &err));
  if (err != nullptr) {
    return base::Fail(call.FromGError(err, Target::kItem, kUnknownKind));
  }
  // GLib represents an empty list as null, so this means "no match" only after err has been
  // checked.
  if (!items) {
    return base::Fail(call.Failure(Kind::kNotFound, Target::kItem,
                                   "no keyring item for the account"));
  }
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) {
      return base::Fail(call.Failure(Kind::kLocked, Target::kItem,
                                     "the account's keyring item is locked"));
    }
  }
  return items;
}

// Runs before a KeyringCall exists, so oversized input fails without touching the bus. The limits
// are inclusive: 2560 secret bytes pass, 2561 fail. Operations that carry no secret pass 0.
base::Status CheckSizes(std::string_view service, size_t secret_bytes, Op op) {
  if (service.size() > kMaxServiceNameBytes) {
    return base::Fail(NativeFailure(Kind::kUnavailable, op, Target::kItem,
                                    base::Error("credential service name is "
                                                "too long")));
  }
  if (secret_bytes > kMaxBlobBytes) {
    return base::Fail(NativeFailure(
        Kind::kUnavailable, op, Target::kItem,
        base::Error(
            fmt::format("credential secret exceeds {} bytes", kMaxBlobBytes))));
  }
  return base::Ok();
}

// The account's items in the unlocked default collection, as FindItems
// gives them; `opened` keeps what they belong to alive.
base::Result<ItemList> OpenItems(KeyringCall& call, DefaultCollection& opened,
                                 std::string_view service,
                                 std::string_view user) {
  KST_ASSIGN(opened, OpenDefaultCollection(call));
  Attributes attributes(service, user);
  return FindItems(call, opened.collection.get(), attributes);
}

}  // namespace

SystemBackend::SystemBackend(base::Duration call_limit)
    : call_limit_(call_limit) {}

base::Result<std::string> SystemBackend::Get(const base::Context& ctx,
                                             std::string_view service,
                                             std::string_view user) {
  KST_TRY(CheckSizes(service, 0, Op::kGet));
  KeyringCall call(ctx, call_limit_, Op::kGet);
  DefaultCollection opened;
  KST_ASSIGN(ItemList items, OpenItems(call, opened, service, user));
  // FindItems fails on an empty result, so a first cell exists here. If several items match, the
  // first is the one read.
  SecretItem* item = SECRET_ITEM(items->data);
  GPtr<GAsyncResult> r = call.Await(
      [item](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_item_load_secret(item, c, cb, data);
      });
  GError* err = nullptr;
  if (!secret_item_load_secret_finish(item, r.get(), &err)) {
    return base::Fail(call.FromGError(err, Target::kItem, kUnknownKind));
  }
  SecretValue* value = secret_item_get_secret(item);
  if (value == nullptr) {
    return base::Fail(call.Failure(Kind::kLocked, Target::kItem,
                                   "the keyring gave no secret for the item"));
  }
  // The bytes belong to the value, so they are copied before it is released. Using the length
  // keeps zero bytes inside a secret.
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string out(bytes, length);
  secret_value_unref(value);
  return out;
}

base::Status SystemBackend::Set(const base::Context& ctx,
                                std::string_view service, std::string_view user,
                                std::string_view secret) {
  KST_TRY(CheckSizes(service, secret.size(), Op::kSet));
  KeyringCall call(ctx, call_limit_, Op::kSet);
  KST_ASSIGN(DefaultCollection opened, OpenDefaultCollection(call));
  Attributes attributes(service, user);
  SecretCollection* collection = opened.collection.get();
  GHashTable* table = attributes.ForItem();
  const char* label = attributes.target.c_str();
  // The value keeps its own copy in memory that libsecret clears on free.
  SecretValue* value = secret_value_new(
      secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // The replace flag overwrites an item with the same attributes. Target follows from service and
  // account, so setting an account again yields the same three attributes and no second item.
  GPtr<GAsyncResult> r =
      call.Await([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_item_create(collection, &Schema(), table, label, value,
                           SECRET_ITEM_CREATE_REPLACE, c, cb, data);
      });
  secret_value_unref(value);
  GError* err = nullptr;
  GPtr<SecretItem> item(secret_item_create_finish(r.get(), &err));
  if (!item)
    return base::Fail(call.FromGError(err, Target::kItem, kUnknownKind));
  return base::Ok();
}

base::Status SystemBackend::Delete(const base::Context& ctx,
                                   std::string_view service,
                                   std::string_view user) {
  KST_TRY(CheckSizes(service, 0, Op::kDelete));
  KeyringCall call(ctx, call_limit_, Op::kDelete);
  DefaultCollection opened;
  KST_ASSIGN(ItemList items, OpenItems(call, opened, service, user));
  // Duplicates are removed too, all under the one call limit. The first failure ends the loop, and
  // items deleted before it stay deleted.
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    GPtr<GAsyncResult> r = call.Await(
        [item](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          secret_item_delete(item, c, cb, data);
        });
    GError* err = nullptr;
    if (!secret_item_delete_finish(item, r.get(), &err)) {
      return base::Fail(call.FromGError(err, Target::kItem, kUnknownKind));
    }
  }
  return base::Ok();
}

}  // namespace kestrune::platform::credentials
