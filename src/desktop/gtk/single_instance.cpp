#include "desktop/gtk/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace kestrom::desktop::gtk {

namespace {

void on_activated(GApplication*, gpointer data) {
    auto* show = static_cast<std::function<void()>*>(data);
    if (*show) (*show)();
}

// The name this process holds, for release_name.
GApplication* held = nullptr;

}  // namespace

SingleInstance* SingleInstance::claim(std::string_view identifier) {
    const std::string id(identifier);
    // An identifier that cannot be a bus name runs the application without the check.
    GApplication* app = g_application_new(
        g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr, G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(app, nullptr, &error)) {
        // The bus refused the name: run alone, as without a bus.
        std::fprintf(stderr, "[instance] %s\n", error->message);
        g_error_free(error);
        return new SingleInstance();
    }
    if (g_application_get_is_remote(app)) {
        g_application_activate(app);
        // The call is queued on the connection: send it before the process ends.
        g_dbus_connection_flush_sync(g_application_get_dbus_connection(app), nullptr, nullptr);
        g_object_unref(app);
        return nullptr;
    }
    held = app;
    auto* instance = new SingleInstance();
    // The application object and the handler stay for the life of the process.
    g_signal_connect(app, "activate", G_CALLBACK(on_activated), &instance->show_);
    return instance;
}

void SingleInstance::release_name() {
    if (held == nullptr) return;
    GDBusConnection* bus = g_application_get_dbus_connection(held);
    const char* id = g_application_get_application_id(held);
    if (bus == nullptr || id == nullptr) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

void SingleInstance::on_activate(std::function<void()> show) {
    show_ = std::move(show);
}

}  // namespace kestrom::desktop::gtk
