// The tray against a fake tray host: a StatusNotifierWatcher on the test's
// own session bus, and clicks sent to the item's menu the way a host sends
// them. Run inside dbus-run-session and an X server (CTest does both).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

#include "internal/platform/tray/tray.hpp"

namespace kestrune::platform::tray {
namespace {

// GDBus takes the member names and signatures it accepts from this description, so it must agree
// with what OnWatcherCall unpacks and OnWatcherProperty returns.
constexpr char kWatcherXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Filled when the tray registers its item. An empty item_owner means that no registration has
// arrived yet, which is what the test waits on.
struct Watcher {
  std::string item_owner;
  std::string item_path;
};

void OnWatcherCall(GDBusConnection*, const gchar* sender, const gchar*,
                   const gchar*, const gchar* method, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* item = nullptr;
    // The & borrows the string from the parameters; the assignments below copy it before they are
    // released.
    g_variant_get(parameters, "(&s)", &item);
    watcher->item_owner = sender;
    // An item may register with an object path or with a bus name. A value such as
    // "/org/example/Item" is kept as the path; anything without a leading slash falls back to the
    // conventional path. In both cases the sender is the address to call.
    watcher->item_path = item[0] == '/' ? item : "/StatusNotifierItem";
  }
  // Both methods return nothing, but the reply must still be sent, or the caller would wait until
  // its call times out.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Reporting a registered host is what lets the indicator regard itself as shown. The remaining
// property, the list of items, is answered with an empty array.
GVariant* OnWatcherProperty(GDBusConnection*, const gchar*, const gchar*,
                            const gchar*, const gchar* name, GError**,
                            gpointer) {
  const std::string property = name;
  if (property == "IsStatusNotifierHostRegistered") {
    return g_variant_new_boolean(TRUE);
  }
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// Runs the main loop until `done` holds or ten seconds pass.
bool SpinUntil(const std::function<bool()>& done) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // FALSE keeps the iteration from blocking when no event is pending, so the deadline is checked
    // again; the one-millisecond sleep below keeps the loop from using a full core.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// An asynchronous call (the item answers on this very main loop).
GVariant* Call(GDBusConnection* bus, const std::string& owner,
               const std::string& path, const char* interface,
               const char* method, GVariant* args) {
  // Stays null if the call fails, since the callback drops the error. A non-null result belongs to
  // the caller, who must unref it.
  GVariant* result = nullptr;
  bool finished = false;
  // The callback writes through these pointers into this stack frame, so Call must not return
  // before it has run. The 5000 ms call timeout is shorter than the ten seconds of SpinUntil, so a
  // missing answer also ends in the callback first.
  struct Pending {
    GVariant** result;
    bool* finished;
  } pending{&result, &finished};
  g_dbus_connection_call(
      bus, owner.c_str(), path.c_str(), interface, method, args, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        *p->result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source),
                                                   res, nullptr);
        *p->finished = true;
      },
      &pending);
  SpinUntil([&] { return finished; });
  return result;
}

// The id of the menu item labelled `label` in a dbusmenu layout.
int FindItem(GVariant* layout, const std::string& label) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // A layout node is its id, its properties and its children. The @ forms hand out new references,
  // released at the end of the function.
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  int found = -1;
  const gchar* text = nullptr;
  // text points into properties, so it is compared before the unref. A node without a label, such
  // as a separator, is simply passed over.
  if (g_variant_lookup(properties, "label", "&s", &text) && label == text) {
    found = id;
  }
  // Searches depth first and stops at the first match, as found then is no longer negative. Each
  // child comes wrapped in a variant and has to be unboxed before the recursion. With no match the
  // result stays -1.
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = FindItem(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

TEST(TrayHostTest, RegistersWithTheHostAndRunsTheMenuActions) {
  // GTK must be initialised before tray::Run, and without a display or a bus there is nothing to
  // test, so the test is skipped, not failed.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) GTEST_SKIP() << "no session bus";

  Watcher watcher;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  const GDBusInterfaceVTable vtable{
      OnWatcherCall, OnWatcherProperty, nullptr, {}};
  // The object is exported before the name is claimed, so whoever sees the name appear can already
  // call the watcher.
  ASSERT_GT(g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                              node->interfaces[0], &vtable,
                                              &watcher, nullptr, nullptr),
            0u);
  bool owned = false;
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        *static_cast<bool*>(data) = true;
      },
      nullptr, &owned, nullptr);
  // The name is granted asynchronously; the loop has to turn before the callback sets owned.
  ASSERT_TRUE(SpinUntil([&] { return owned; }));

  int opened = 0;
  int quit = 0;
  // Run acts only once per process, so this test has the single start to itself. The icon's folder
  // does not exist, which sends NewIndicator down its branch without an icon path.
  tray::Run(Config{.labels = LabelsFor("ru"),
                   .on_open = [&] { ++opened; },
                   .on_quit = [&] { ++quit; },
                   .icon_png = "/nonexistent/kestrune.png"});
  // Connection and registration arrive as separate events on this loop, so each is waited for. The
  // calls below need item_owner.
  ASSERT_TRUE(SpinUntil([] { return HostConnected(); }));
  ASSERT_TRUE(SpinUntil([&] { return !watcher.item_owner.empty(); }));

  // The menu lives at an object path of its own, which the item publishes as its Menu property.
  // Get wraps the value in a variant, hence the unboxing.
  GVariant* menu_path =
      Call(bus, watcher.item_owner, watcher.item_path,
           "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  ASSERT_NE(menu_path, nullptr);
  GVariant* boxed = nullptr;
  g_variant_get(menu_path, "(v)", &boxed);
  const std::string menu = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(menu_path);

  GVariant* layout_reply =
      Call(bus, watcher.item_owner, menu, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout_reply, nullptr);
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &layout);
  // These are the texts of the "ru" row, so the lookup also shows that the configured labels
  // reached the menu.
  const int open_id = FindItem(layout, "Открыть Kestrune");
  const int quit_id = FindItem(layout, "Выход");
  g_variant_unref(layout);
  g_variant_unref(layout_reply);
  ASSERT_GE(open_id, 0);
  ASSERT_GE(quit_id, 0);

  // One click on Open and two on Quit give different totals, so swapped or doubled actions would
  // show up in the counts.
  for (int id : {open_id, quit_id, quit_id}) {
    GVariant* reply = Call(
        bus, watcher.item_owner, menu, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
  }
  EXPECT_TRUE(SpinUntil([&] { return opened == 1 && quit == 2; }));

  // On the main thread Stop does its work before it returns, so the flag can be checked without
  // turning the loop. It also deletes the config, whose callbacks refer to this test's local
  // counters.
  tray::Stop();
  EXPECT_FALSE(HostConnected());
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
}

}  // namespace
}  // namespace kestrune::platform::tray
