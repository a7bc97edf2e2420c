/*
 * Starts GStreamer, builds the audio sink, and carries bus messages from streaming threads over to
 * a QObject's thread. BusBridge installs HandOver as its bus's sync handler, with a heap
 * SyncContext that the bus frees through DeleteContext. HandOver wraps each message and queues it
 * with QueueWhileAlive, which runs the handler only while the bridge's shared flag exists. The
 * bridge's destructor drops that flag before anything else, so calls already queued do nothing.
 * ErrorText, PendingError and RunPipelineToEnd serve pipelines that no bridge watches.
 */
#include "platform/gstbridge.h"

#include <QPointer>
#include <cstdlib>

namespace {

struct SyncContext {
    // A QPointer becomes null once the receiver is deleted; QueueWhileAlive then queues nothing.
    QPointer<QObject> receiver;
    std::function<void(GstMessage*)> handler;
    std::weak_ptr<bool> alive;
};

// A sync handler that answers GST_BUS_DROP owns the bus's reference to the
// message: it is handed on with the message and released once the message has
// been handled. Taking a reference of our own here would keep every message,
// and with it the pipeline it names, alive for ever.
GstBusSyncReply HandOver(GstBus*, GstMessage* message, gpointer data) {
    auto* context = static_cast<SyncContext*>(data);
    // The shared pointer's copies travel inside the queued lambda, so the message is unreffed when
    // the last copy goes: after the handler has run, or when a dropped call is destroyed.
    GstMessagePtr owned(message, gst_message_unref);
    QueueWhileAlive(context->receiver.data(), context->alive,
                    [owned, handler = context->handler] { handler(owned.get()); });
    return GST_BUS_DROP;
}

void DeleteContext(gpointer data) { delete static_cast<SyncContext*>(data); }

}  // namespace

void QueueWhileAlive(QObject* receiver, std::weak_ptr<bool> alive, std::function<void()> call) {
    if (receiver == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        receiver,
        [alive = std::move(alive), call = std::move(call)] {
            // Expiry is checked when the call runs on the receiver's thread, not when it is
            // queued, so a bridge destroyed in between still stops it.
            if (!alive.expired()) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void EnsureGStreamer() {
    if (gst_is_initialized()) {
        return;
    }
    gst_init(nullptr, nullptr);
    // mpg123 decodes MP3 with about half the CPU of libav's decoder, which would
    // otherwise be picked as often as not (both have the same rank).
    if (GstPluginFeature* mpg123 = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec")) {
        gst_plugin_feature_set_rank(mpg123, GST_RANK_PRIMARY);
        gst_object_unref(mpg123);
    }
}

GstElement* MakeAudioSink() {
    if (GstElement* chosen = SinkFromEnvironment("ZUREZOZA_AUDIO_SINK")) {
        return chosen;
    }
    return gst_element_factory_make("autoaudiosink", nullptr);
}

GstElement* SinkFromEnvironment(const char* variable) {
    const char* description = std::getenv(variable);
    if (description == nullptr || *description == '\0') {
        return nullptr;
    }
    GError* error = nullptr;
    // TRUE exposes the description's unlinked pads as ghost pads of the bin, so a chain such as
    // "audioconvert ! fakesink" can be linked as one sink. A description may give an element
    // together with an error; both together count as failure.
    GstElement* sink = gst_parse_bin_from_description(description, TRUE, &error);
    if (error != nullptr) {
        g_error_free(error);
        if (sink != nullptr) {
            gst_object_unref(sink);
        }
        return nullptr;
    }
    return sink;
}

BusBridge::BusBridge(GstElement* pipeline, QObject* receiver,
                     std::function<void(GstMessage*)> handler)
    : bus_(gst_element_get_bus(pipeline)), alive_(std::make_shared<bool>(true)) {
    auto* context = new SyncContext{receiver, std::move(handler), alive_};
    // DeleteContext, the destroy notify, frees the context once this handler is replaced.
    gst_bus_set_sync_handler(bus_, HandOver, context, DeleteContext);
}

BusBridge::~BusBridge() {
    // Dropping the flag first makes any message already queued find it expired; clearing the
    // handler afterwards lets the bus free the context.
    alive_.reset();
    gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
    gst_object_unref(bus_);
}

std::string ErrorText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error != nullptr ? error->message : "Unknown media error";
    if (error != nullptr) {
        g_error_free(error);
    }
    g_free(debug);
    return text;
}

std::string PendingError(GstElement* pipeline) {
    std::string text;
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        text = ErrorText(message);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
}

bool RunPipelineToEnd(const std::string& description, int timeoutSeconds) {
    EnsureGStreamer();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        g_error_free(error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The cast comes before the multiplication: 60 seconds is 60 000 000 000 nanoseconds, far more
    // than an int holds. A timeout gives null, and so false.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(timeoutSeconds) * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // The pipeline is set to NULL before its last reference goes, so that its streaming threads
    // are stopped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}
