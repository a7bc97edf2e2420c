/*
 * Finds and starts the desktop's default applications through GIO, and shows a file's properties
 * through the file manager's D-Bus service or through a small dialog of its own. DefaultAppFor
 * turns an extension into a content type and then into that type's default application;
 * DefaultProgramForExtension and OpenWithDefaultProgram both go through it. A target that
 * LooksLikeLink reaches GIO as a URI, anything else as a GFile. GIO objects and strings are held
 * by unique_ptr with unref and free deleters, so every early return releases them.
 */
#include "platform/desktopshell.h"

#include <gio/gio.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "platform/textcodec.h"
#include "platform/windowlist.h"

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// The content type is guessed from a file name alone, with no data: ".flac" becomes the name
// "x.flac". Anything shorter than two characters or without a leading dot gives null, as does a
// type GIO cannot tell. The returned reference belongs to the caller.
AppInfoPtr DefaultAppFor(std::string_view ext) {
    if (ext.size() < 2 || ext.front() != '.') {
        return nullptr;
    }
    const std::string sample = "x" + std::string(ext);
    gboolean uncertain = FALSE;
    const GCharPtr type(g_content_type_guess(sample.c_str(), nullptr, 0, &uncertain));
    if (!type || g_content_type_is_unknown(type.get())) {
        return nullptr;
    }
    return AppInfoPtr(g_app_info_get_default_for_type(type.get(), FALSE));
}

// A file path as GIO wants it; links stay as written.
GFile* FileFor(const std::string& target) { return g_file_new_for_commandline_arg(target.c_str()); }

bool LooksLikeLink(const std::string& target) {
    return target.find("://") != std::string::npos || target.rfind("www.", 0) == 0;
}

}  // namespace

// A desktop entry may name its program without a directory; g_find_program_in_path looks it up in
// PATH and gives null, and so an empty result, when it is not there.
std::string DefaultProgramForExtension(std::string_view ext) {
    const AppInfoPtr app = DefaultAppFor(ext);
    if (!app) {
        return std::string();
    }
    const char* executable = g_app_info_get_executable(app.get());
    if (executable == nullptr) {
        return std::string();
    }
    const GCharPtr full(g_find_program_in_path(executable));
    return full ? std::string(full.get()) : std::string();
}

bool OpenWithDefaultProgram(std::string_view ext, const std::string& target) {
    const AppInfoPtr app = DefaultAppFor(ext);
    if (!app) {
        return false;
    }
    GError* error = nullptr;
    gboolean started = FALSE;
    if (LooksLikeLink(target)) {
        // A one-element list on the stack that lasts only for this call. GList data is not const,
        // hence the cast; the text is passed on as written.
        GList uris = {const_cast<char*>(target.c_str()), nullptr, nullptr};
        started = g_app_info_launch_uris(app.get(), &uris, nullptr, &error);
    } else {
        GFile* file = FileFor(target);
        GList files = {file, nullptr, nullptr};
        started = g_app_info_launch(app.get(), &files, nullptr, &error);
        // The GFile is released whether or not the program started.
        g_object_unref(file);
    }
    // Any GIO error text is dropped; callers see only the boolean result.
    g_clear_error(&error);
    return started != FALSE;
}

bool OpenWithDesktop(const std::string& target) {
    std::string uri;
    if (LooksLikeLink(target)) {
        uri = target.rfind("www.", 0) == 0 ? "http://" + target : target;
    } else {
        GFile* file = FileFor(target);
        const GCharPtr fileUri(g_file_get_uri(file));
        g_object_unref(file);
        uri = fileUri.get();
    }
    GError* error = nullptr;
    const gboolean opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    g_clear_error(&error);
    return opened != FALSE;
}

bool ShowItemPropertiesInFileManager(const std::string& path) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    const bool running = bus.interface()->isServiceRegistered(service);
    bool activatable = false;
    if (!running) {
        // Not running yet, but D-Bus may be able to start it on demand. An empty reply, as after a
        // failed call, counts as not activatable.
        const QDBusMessage names = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
        activatable = !names.arguments().isEmpty() &&
                      names.arguments().front().toStringList().contains(service);
    }
    if (!running && !activatable) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItemProperties"));
    // The method takes a list of URIs and a startup id; the empty string passes no startup id. A
    // true result means the message was sent, not that any window appeared.
    call << QStringList{QUrl::fromLocalFile(DisplayText(path)).toString()} << QString();
    return bus.send(call);
}

void ShowPropertiesWindow(const std::string& path, const std::string& details) {
    // Parented to the main window; WA_DeleteOnClose frees the dialog, and with it the layout,
    // label and buttons it owns, once it is closed. show() rather than exec() keeps the caller
    // from waiting.
    auto* window = new QDialog(ApplicationMainWindow());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(DisplayText(path) + QStringLiteral(" - Properties"));
    auto* layout = new QVBoxLayout(window);
    auto* text = new QLabel(DisplayText(details), window);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    layout->addWidget(buttons);
    window->show();
}
